/*
 * Turns the JSON text of a run report into path numbers with a located state. read_run_report
 * loads the file's bytes and hands them to parse_run_report, which has a Reader build the complete
 * Value tree before it looks up "paths" and filters the objects in that list. A syntax error at
 * any depth is thrown as Bad and caught in parse_run_report, so callers get false and a reason
 * instead of an exception. The reasons are worded to follow a file name, as in "is not a JSON
 * file: ...".
 */
#include "run_report.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace plot {

namespace {

// A small JSON reader: the whole grammar, values kept as a tree.
struct Member;

struct Value {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool b = false;
  double number = 0.0;
  std::string text;
  std::vector<Value> items;
  std::vector<Member> members;  // a pair would need Value complete first

  // Searches in file order, so the first of two members with the same name wins. On a Value that
  // is not an object the list is empty and the result is null.
  const Value* member(const char* name) const;
};

struct Member {
  std::string key;
  Value value;
};

const Value* Value::member(const char* name) const {
  for (const auto& [k, v] : members) {
    if (k == name) return &v;
  }
  return nullptr;
}

struct Bad {
  std::string why;
};

// One cursor, i_, runs through the text: each parsing method starts at it and leaves it just past
// what it consumed. The text is held by reference, so it must outlive the Reader.
class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}

  Value document() {
    Value v = value(0);
    blanks();
    // Blanks may follow the value, anything else may not: "{} x" fails at byte 4.
    if (i_ != s_.size()) fail("text after the JSON value");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw Bad{what + " at byte " + std::to_string(i_ + 1)};
  }

  void blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  // Compares at the cursor and moves it only on a match. What follows the word is not looked at:
  // in "truex" the word is taken and the x fails in whoever reads on.
  bool word(const char* w) {
    std::size_t n = std::strlen(w);
    if (s_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }

  Value value(int depth) {
    // value() calls itself for nested arrays and objects, so the limit turns absurdly deep input
    // into an error before it can exhaust the stack.
    if (depth > 256) fail("nesting too deep");
    blanks();
    if (i_ >= s_.size()) fail("the end of the file where a value was expected");
    Value v;
    const char c = s_[i_];
    if (c == '{') {
      v.type = Value::Type::Object;
      ++i_;
      blanks();
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return v;
      }
      for (;;) {
        // After a comma the loop insists on another name, so {"a":1,} fails with "no member name".
        blanks();
        if (i_ >= s_.size() || s_[i_] != '"') fail("no member name");
        std::string key = string();
        blanks();
        if (i_ >= s_.size() || s_[i_] != ':') fail("no ':' after a member name");
        ++i_;
        v.members.push_back(Member{std::move(key), value(depth + 1)});
        blanks();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
        } else if (i_ < s_.size() && s_[i_] == '}') {
          ++i_;
          return v;
        } else {
          fail("no ',' or '}' in an object");
        }
      }
    }
    if (c == '[') {
      v.type = Value::Type::Array;
      ++i_;
      blanks();
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return v;
      }
      for (;;) {
        v.items.push_back(value(depth + 1));
        blanks();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
        } else if (i_ < s_.size() && s_[i_] == ']') {
          ++i_;
          return v;
        } else {
          fail("no ',' or ']' in an array");
        }
      }
    }
    if (c == '"') {
      v.type = Value::Type::String;
      v.text = string();
      return v;
    }
    if (word("true")) {
      v.type = Value::Type::Bool;
      v.b = true;
      return v;
    }
    if (word("false")) {
      v.type = Value::Type::Bool;
      return v;
    }
    // A fresh Value already has type Null.
    if (word("null")) return v;
    if (c == '-' || (c >= '0' && c <= '9')) {
      // Takes the longest stretch of number characters and then demands that strtod use all of it.
      // "1-2" is gathered whole, strtod stops after the 1, and the token is refused.
      std::size_t j = i_;
      if (s_[j] == '-') ++j;
      while (j < s_.size() && (std::strchr("0123456789.eE+-", s_[j]) != nullptr)) ++j;
      std::string tok = s_.substr(i_, j - i_);
      char* end = nullptr;
      v.number = std::strtod(tok.c_str(), &end);
      if (end != tok.c_str() + tok.size()) fail("a malformed number");
      v.type = Value::Type::Number;
      i_ = j;
      return v;
    }
    fail("an unexpected character");
  }

  // Appends one code point as UTF-8. 0xE9 takes the two-byte branch: 0xC0 | 3 gives C3 and 0x80 |
  // 0x29 gives A9.
  static void utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::string string() {
    ++i_;  // the opening quote
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) fail("an unterminated string");
      // Unsigned, so that UTF-8 bytes from 0x80 up do not count as negative and fall under the
      // control character test.
      const unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return out;
      if (c < 0x20) fail("a control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) fail("an unterminated string");
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // This test keeps the four reads below inside the text. The cursor moves only once the
          // digits are accepted, so an error names the first of them.
          if (i_ + 4 > s_.size()) fail("a short \\u escape");
          char hex[5] = {s_[i_], s_[i_ + 1], s_[i_ + 2], s_[i_ + 3], 0};
          char* end = nullptr;
          unsigned long cp = std::strtoul(hex, &end, 16);
          if (end != hex + 4) fail("a malformed \\u escape");
          i_ += 4;
          utf8(out, cp);
          break;
        }
        default: fail("an unknown escape in a string");
      }
    }
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

}  // namespace

bool parse_run_report(const std::string& text, std::vector<ReportedPath>& paths, std::string& why) {
  // Cleared before parsing, so a failure here leaves no paths from an earlier call.
  paths.clear();
  Value doc;
  try {
    doc = Reader(text).document();
  } catch (const Bad& b) {
    why = "is not a JSON file: " + b.why;
    return false;
  }
  const Value* list = doc.type == Value::Type::Object ? doc.member("paths") : nullptr;
  if (list == nullptr || list->type != Value::Type::Array) {
    why = "is not a run report: it has no \"paths\" list";
    return false;
  }
  for (const Value& p : list->items) {
    if (p.type != Value::Type::Object) continue;
    const Value* n = p.member("number");
    const Value* located = p.member("located");
    if (n == nullptr || n->type != Value::Type::Number || located == nullptr ||
        (located->type != Value::Type::Bool && located->type != Value::Type::Null)) {
      continue;
    }
    // The range is tested before the cast to long, and the upper bound fits a 32-bit long. 1e999
    // reads as infinity and is dropped here, as is 7.5 by the floor test.
    if (!(n->number >= 1 && n->number <= 2147483647.0) || std::floor(n->number) != n->number) continue;
    // A null gives known = false with located = true.
    const bool known = located->type == Value::Type::Bool;
    paths.push_back(ReportedPath{static_cast<long>(n->number), known, known ? located->b : true});
  }
  return true;
}

bool read_run_report(const std::string& path, std::vector<ReportedPath>& paths, std::string& why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // fread returns 0 both at the end and on an error; ferror tells them apart. errno is saved next
  // because fclose may overwrite it.
  const bool failed = std::ferror(f) != 0;
  const int saved = errno;
  std::fclose(f);
  if (failed) {
    why = std::string("cannot be read: ") + std::strerror(saved == 0 ? EIO : saved);
    return false;
  }
  return parse_run_report(text, paths, why);
}

}  // namespace plot
