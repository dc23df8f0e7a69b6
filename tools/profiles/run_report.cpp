/*
 * Reads a run report with a hand-written recursive descent JSON parser and collects the objects of
 * its top-level paths list. Bytes serves one character of lookahead; Reader walks the grammar on
 * it, with object() and array() handing their elements to a callback and value() checking what no
 * callback takes. Faults leave the recursion as exceptions, Bad for the text and Unreadable for
 * the file, and parse() turns both into a false return with why filled.
 */
#include "run_report.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plot {

namespace {

struct Bad {
  std::string why;
};

// The file cannot be read, told apart from a text that is not JSON.
struct Unreadable {
  std::string why;
};

// Bytes from a file or from a text, one at a time, with the place of the
// next one for messages.
class Bytes {
 public:
  explicit Bytes(std::FILE* f) : f_(f) {}
  explicit Bytes(const std::string& text) : text_(&text) {}

  // Gives the next byte as 0 to 255, or EOF, without consuming it; the unsigned cast keeps a byte
  // FF from passing for the end. Throws Unreadable when reading the file fails.
  int peek() {
    if (pos_ == len_ && !fill()) return EOF;
    return static_cast<unsigned char>(data_[pos_]);
  }
  int get() {
    const int c = peek();
    if (c != EOF) {
      ++pos_;
      ++offset_;
    }
    return c;
  }
  long long offset() const { return offset_; }

 private:
  bool fill() {
    // A text is handed over whole on the first call. data_ being set marks that as done, so the
    // next call, when the text is used up, reports the end.
    if (text_ != nullptr) {
      if (data_ != nullptr) return false;
      data_ = text_->data();
      len_ = text_->size();
      pos_ = 0;
      return len_ > 0;
    }
    len_ = std::fread(buf_, 1, sizeof buf_, f_);
    pos_ = 0;
    data_ = buf_;
    if (len_ == 0 && std::ferror(f_)) {
      const int e = errno;
      throw Unreadable{std::string("cannot be read: ") + std::strerror(e != 0 ? e : EIO)};
    }
    return len_ > 0;
  }

  std::FILE* f_ = nullptr;
  const std::string* text_ = nullptr;
  const char* data_ = nullptr;
  char buf_[65536];
  std::size_t pos_ = 0, len_ = 0;
  long long offset_ = 0;
};

// A JSON reader over the whole grammar that keeps nothing but what the
// caller asks for: values are checked and passed over.
class Reader {
 public:
  explicit Reader(Bytes& in) : in_(in) {}

  // The document: its top-level "paths" list, when it is an object with one.
  // Returns false when there is no such list.
  bool document(std::vector<ReportedPath>& paths) {
    blanks();
    bool found = false;
    if (in_.peek() == '{') {
      // Returning false leaves the value to skip(), so nothing but blanks may have been read by
      // then. A "paths" that is no list is passed over this way, and so is a second list after the
      // first.
      object(0, [&](const std::string& key) {
        if (key != "paths" || found) return false;
        blanks();
        if (in_.peek() != '[') return false;
        found = true;
        path_list(paths);
        return true;
      });
    } else {
      skip(0);
    }
    blanks();
    if (in_.peek() != EOF) fail("text after the JSON value");
    return found;
  }

 private:
  enum class Kind { Null, Bool, Number, String, Other };

  [[noreturn]] void fail(const std::string& what) { fail_at(what, in_.offset()); }
  // offset counts the bytes before the fault, hence the + 1: a fault in the very first byte is "at
  // byte 1".
  [[noreturn]] void fail_at(const std::string& what, long long offset) {
    throw Bad{what + " at byte " + std::to_string(offset + 1)};
  }

  void blanks() {
    for (int c = in_.peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = in_.peek()) in_.get();
  }

  void word(const char* w) {
    // Kept so that trux is reported at its t, not at the x.
    const long long start = in_.offset();
    for (const char* p = w; *p != '\0'; ++p) {
      if (in_.peek() != static_cast<unsigned char>(*p)) fail_at("an unexpected character", start);
      in_.get();
    }
  }

  // The members of an object; member(key) reads the value itself and says
  // so by returning true, else the value is passed over.
  template <class Member>
  void object(int depth, Member member) {
    // Bounds the recursion, since object(), array() and value() call each other level by level.
    // The opening brace must be the next byte; it is consumed below without a test.
    if (depth > 256) fail("nesting too deep");
    in_.get();  // '{'
    blanks();
    if (in_.peek() == '}') {
      in_.get();
      return;
    }
    for (;;) {
      blanks();
      // Also reached after a comma, so {"a":1,} fails here.
      if (in_.peek() != '"') fail("no member name");
      std::string key;
      // A name is cut at 64 bytes, which cannot make it equal to one asked for, as those are far
      // shorter.
      string(&key, 64);
      blanks();
      if (in_.peek() != ':') fail("no ':' after a member name");
      in_.get();
      if (!member(key)) skip(depth + 1);
      blanks();
      const int c = in_.peek();
      if (c != ',' && c != '}') fail("no ',' or '}' in an object");
      in_.get();
      if (c == '}') return;
    }
  }

  template <class Item>
  void array(int depth, Item item) {
    if (depth > 256) fail("nesting too deep");
    in_.get();  // '['
    blanks();
    if (in_.peek() == ']') {
      in_.get();
      return;
    }
    for (;;) {
      item();
      blanks();
      const int c = in_.peek();
      if (c != ',' && c != ']') fail("no ',' or ']' in an array");
      in_.get();
      if (c == ']') return;
    }
  }

  // Any value, passed over; with a scalar its kind and, asked for, its
  // number, truth or text.
  Kind value(int depth, double* number = nullptr, bool* truth = nullptr, std::string* text = nullptr) {
    if (depth > 256) fail("nesting too deep");
    blanks();
    const int c = in_.peek();
    if (c == EOF) fail("the end of the file where a value was expected");
    if (c == '{') {
      object(depth, [](const std::string&) { return false; });
      return Kind::Other;
    }
    if (c == '[') {
      array(depth, [&] { skip(depth + 1); });
      return Kind::Other;
    }
    if (c == '"') {
      string(text, 256);
      return Kind::String;
    }
    if (c == 't' || c == 'f') {
      word(c == 't' ? "true" : "false");
      if (truth != nullptr) *truth = c == 't';
      return Kind::Bool;
    }
    if (c == 'n') {
      word("null");
      return Kind::Null;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      const long long start = in_.offset();
      std::string tok;
      for (int d = in_.peek(); d != EOF && std::strchr("0123456789.eE+-", d) != nullptr; d = in_.peek()) {
        if (tok.size() > 400) fail_at("a malformed number", start);
        tok += static_cast<char>(in_.get());
      }
      // strtod has to use up the whole token: for 1-2 it stops at the minus, and the token is
      // refused. A number too large for a double, such as 1e999, comes back as infinity and passes
      // here; path_list() then drops the path by its range test.
      char* end = nullptr;
      const double v = std::strtod(tok.c_str(), &end);
      if (end != tok.c_str() + tok.size()) fail_at("a malformed number", start);
      if (number != nullptr) *number = v;
      return Kind::Number;
    }
    fail("an unexpected character");
  }

  void skip(int depth) { value(depth); }

  void path_list(std::vector<ReportedPath>& paths) {
    array(1, [&] {
      blanks();
      if (in_.peek() != '{') {
        skip(2);
        return;
      }
      // Fresh for each object, so nothing carries over from the one before. The have_ flags make
      // the first of equal names count, even when its value is of the wrong kind; later ones are
      // skipped.
      bool have_number = false, have_located = false, have_face = false, number_ok = false, located_ok = false;
      double number = 0.0;
      bool truth = false, known = false;
      std::string face;
      object(2, [&](const std::string& key) {
        if (key == "number" && !have_number) {
          have_number = true;
          number_ok = value(3, &number) == Kind::Number;
          return true;
        }
        if (key == "located" && !have_located) {
          have_located = true;
          const Kind k = value(3, nullptr, &truth);
          located_ok = k == Kind::Bool || k == Kind::Null;
          known = k == Kind::Bool;
          return true;
        }
        if (key == "face" && !have_face) {
          have_face = true;
          if (value(3, nullptr, nullptr, &face) != Kind::String) face.clear();
          return true;
        }
        return false;
      });
      // {"number": 3, "located": null} gives path 3 with known false and located true. A number of
      // 2.5 or a missing "located" drops the object without an error, and the list goes on. The
      // upper limit keeps the cast within a 32-bit long.
      if (!number_ok || !located_ok) return;
      if (!(number >= 1 && number <= 2147483647.0) || std::floor(number) != number) return;
      paths.push_back(ReportedPath{static_cast<long>(number), known, known ? truth : true, face});
    });
  }

  static void utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A string; its first `keep` bytes go to out when out is given (the
  // names and faces asked for are short, the rest is not needed).
  void string(std::string* out, std::size_t keep) {
    in_.get();  // the opening quote
    if (out != nullptr) out->clear();
    // Past keep bytes, or without out, characters are dropped, but the loop still checks the
    // string up to its closing quote.
    auto put = [&](char c) {
      if (out != nullptr && out->size() < keep) *out += c;
    };
    for (;;) {
      const int c = in_.get();
      if (c == EOF) fail("an unterminated string");
      if (c == '"') return;
      if (c < 0x20) fail("a control character in a string");
      if (c != '\\') {
        put(static_cast<char>(c));
        continue;
      }
      const int e = in_.get();
      switch (e) {
        // fail() does not return, so this cannot run into the next case.
        case EOF: fail("an unterminated string");
        case '"': put('"'); break;
        case '\\': put('\\'); break;
        case '/': put('/'); break;
        case 'b': put('\b'); break;
        case 'f': put('\f'); break;
        case 'n': put('\n'); break;
        case 'r': put('\r'); break;
        case 't': put('\t'); break;
        case 'u': {
          const long long start = in_.offset();
          // The fifth zero ends the text for strtoul, which has to stop right after the fourth
          // character: with 12g4 it stops at the g, and the escape is refused.
          char hex[5] = {0, 0, 0, 0, 0};
          for (int i = 0; i < 4; ++i) {
            const int h = in_.get();
            if (h == EOF) fail_at("a short \\u escape", start);
            hex[i] = static_cast<char>(h);
          }
          char* end = nullptr;
          const unsigned long cp = std::strtoul(hex, &end, 16);
          if (end != hex + 4) fail_at("a malformed \\u escape", start);
          std::string u;
          utf8(u, cp);
          for (char b : u) put(b);
          break;
        }
        default: fail("an unknown escape in a string");
      }
    }
  }

  Bytes& in_;
};

bool parse(Bytes& in, std::vector<ReportedPath>& paths, std::string& why) {
  paths.clear();
  bool found = false;
  try {
    found = Reader(in).document(paths);
  } catch (const Unreadable& u) {
    // A fault of the file keeps its own wording; the prefix about JSON is for faults of the text.
    why = u.why;
    return false;
  } catch (const Bad& b) {
    why = "is not a JSON file: " + b.why;
    paths.clear();
    return false;
  }
  if (!found) {
    why = "is not a run report: it has no \"paths\" list";
    paths.clear();
    return false;
  }
  return true;
}

}  // namespace

bool parse_run_report(const std::string& text, std::vector<ReportedPath>& paths, std::string& why) {
  Bytes in(text);
  return parse(in, paths, why);
}

bool read_run_report(const std::string& path, std::vector<ReportedPath>& paths, std::string& why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  Bytes in(f);
  // Bad and Unreadable are caught inside parse(), so the file is closed after a damaged report
  // too.
  const bool ok = parse(in, paths, why);
  std::fclose(f);
  return ok;
}

}  // namespace plot
