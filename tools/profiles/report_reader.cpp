/*
 * Streams a JSON run report through the nlohmann SAX parser and fills a ReportSummary on the way,
 * without building a document tree. Bytes supplies the input, ByteIterator hands it to the parser,
 * and Summary turns the parser's events into path records, the database kind and key values.
 * Summary also looks at Bytes to place its messages. Once the parser has stopped, parse() decides
 * which cause of failure goes into why.
 */
#include "report_reader.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <nlohmann/json.hpp>

namespace profiles {

namespace {

// Bytes from a file or from a text, buffered, with the count of those read,
// the last few of them (for the place of a fault) and the error that stopped
// a file. A NUL byte ends them: the parser would take it for the end.
class Bytes {
 public:
  explicit Bytes(std::FILE* f) : f_(f) {}
  explicit Bytes(const std::string& text) : data_(text.data()), len_(text.size()) {}

  // Refills an empty buffer, so it has to return false before current() or advance() is used. A
  // NUL is not stepped over, so later calls give true again; nul_at_ counts from 1.
  bool at_end() {
    if (pos_ == len_ && !fill()) return true;
    if (data_[pos_] != '\0') return false;
    nul_at_ = offset_ + 1;
    return true;
  }
  char current() const { return data_[pos_]; }
  // Byte n, counted from 1, goes to slot (n - 1) % 512, where byte() finds it; byte 513 replaces
  // byte 1.
  void advance() {
    last_[offset_ % kKept] = data_[pos_];
    ++pos_;
    ++offset_;
  }
  long long offset() const { return offset_; }
  int error() const { return error_; }
  long long nul_at() const { return nul_at_; }
  // Byte n (from 1) when it is among the last ones read, else 0.
  char byte(long long n) const { return n >= 1 && n <= offset_ && offset_ - n < kKept ? last_[(n - 1) % kKept] : 0; }

 private:
  static constexpr long long kKept = 512;

  // To the parser a failed read looks like an ordinary end, so parse() has to ask error()
  // afterwards. Once error_ is set, no further read is tried.
  bool fill() {
    if (f_ == nullptr || error_ != 0) return false;
    len_ = std::fread(buf_, 1, sizeof buf_, f_);
    pos_ = 0;
    data_ = buf_;
    if (len_ == 0 && std::ferror(f_)) error_ = errno != 0 ? errno : EIO;
    return len_ > 0;
  }

  std::FILE* f_ = nullptr;
  const char* data_ = nullptr;
  std::size_t pos_ = 0, len_ = 0;
  long long offset_ = 0, nul_at_ = 0;
  int error_ = 0;
  char last_[kKept] = {};
  char buf_[65536];
};

// The bytes as the input iterator the JSON parser reads from; the default
// one is the end.
class ByteIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  ByteIterator() = default;
  explicit ByteIterator(Bytes& in) : in_(&in) {}
  char operator*() const { return in_->current(); }
  ByteIterator& operator++() {
    in_->advance();
    return *this;
  }
  ByteIterator operator++(int) {
    ByteIterator was = *this;
    ++*this;
    return was;
  }
  // Equal means both at the end or both not, enough for a loop against the default iterator. This
  // test also loads the buffer that operator* then reads.
  bool operator==(const ByteIterator& o) const { return done() == o.done(); }
  bool operator!=(const ByteIterator& o) const { return !(*this == o); }

 private:
  bool done() const { return in_ == nullptr || in_->at_end(); }
  Bytes* in_ = nullptr;
};

// Deeper than this no report goes; a deeper text is refused, not followed.
constexpr int kMaxDepth = 256;

using Json = nlohmann::json;

// Takes the parser's events and keeps only the three members of each
// object of the top-level "paths" list; everything else is checked by the
// parser and passed over.
class Summary : public nlohmann::json_sax<Json> {
 public:
  Summary(Bytes& in, ReportSummary& out) : in_(in), out_(out) {}

  bool found() const { return found_; }
  const std::string& fault() const { return fault_; }

  bool null() override { return scalar(Kind::Null); }
  bool boolean(bool v) override {
    truth_ = v;
    return scalar(Kind::Bool);
  }
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(v); }
  bool string(string_t& v) override {
    text_ = v.substr(0, 256);  // faces are short; the rest is not needed
    return scalar(Kind::String);
  }
  bool binary(binary_t&) override { return scalar(Kind::Other); }

  // depth_ is still that of the enclosing container here, since open() comes last. An object
  // directly in paths starts a fresh Pending; an object with no role uses up the waiting member as
  // kind Other.
  bool start_object(std::size_t) override {
    if (member_ == Database && depth_ == 1) {
      db_open_ = db_seen_ = true;
      member_ = None;
    } else if (member_ == Keys && db_open_ && depth_ == 2) {
      keys_open_ = keys_seen_ = true;
      member_ = None;
    } else if (in_path_list() && depth_ == 2) {
      path_ = Pending{};
      in_path_ = true;
    } else {
      scalar(Kind::Other);
    }
    return open();
  }
  // Notes which wanted member the next value belongs to; depth_ and the open flags keep equal
  // names elsewhere apart. For paths, database, keys and values the first one with the right kind
  // of container counts, so "paths": 3 followed by "paths": [] takes the second. For the others
  // the first one counts, whatever its kind.
  bool key(string_t& k) override {
    member_ = None;
    if (depth_ == 1 && !found_ && k == "paths") member_ = Paths;
    if (depth_ == 1 && !db_seen_ && k == "database") member_ = Database;
    if (db_open_ && depth_ == 2 && k == "kind" && !kind_seen_) member_ = DbKind;
    if (db_open_ && depth_ == 2 && k == "keys" && !keys_seen_) member_ = Keys;
    if (keys_open_ && depth_ == 3 && k == "values" && !out_.has_key_values) member_ = Values;
    if (in_path_ && depth_ == 3) {
      if (k == "number" && !path_.have_number) member_ = Number;
      if (k == "id" && !path_.have_id) member_ = Id;
      if (k == "located" && !path_.have_located) member_ = Located;
      if (k == "face" && !path_.have_face) member_ = Face;
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    if (db_open_ && depth_ == 1) db_open_ = false;
    if (keys_open_ && depth_ == 2) keys_open_ = false;
    if (in_path_ && depth_ == 2) {
      in_path_ = false;
      keep_path();
    }
    return true;
  }
  bool start_array(std::size_t) override {
    if (member_ == Paths && depth_ == 1) {
      found_ = true;
      paths_open_ = true;
      member_ = None;
    } else if (member_ == Values && keys_open_ && depth_ == 3) {
      out_.has_key_values = values_open_ = true;
      member_ = None;
    } else {
      scalar(Kind::Other);
    }
    return open();
  }
  bool end_array() override {
    --depth_;
    if (values_open_ && depth_ == 3) values_open_ = false;
    if (paths_open_ && depth_ == 1) paths_open_ = false;
    return true;
  }

  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) override;

 private:
  enum class Kind { Null, Bool, Number, String, Other };
  enum Member { None, Paths, Number, Id, Located, Face, Database, DbKind, Keys, Values };
  struct Pending {
    bool have_number = false, have_located = false, have_face = false, number_ok = false, located_ok = false;
    bool have_id = false, id_ok = false;
    bool known = false, truth = false;
    double number = 0.0, id = 0.0;
    std::string face;
  };

  bool in_path_list() const { return paths_open_; }

  // A false return stops the parser without a call to parse_error(), so the fault is set here. The
  // 256th open container passes, the 257th is refused.
  bool open() {
    ++depth_;
    if (depth_ <= kMaxDepth) return true;
    fault_ = "nesting too deep at byte " + std::to_string(in_.offset());
    return false;
  }

  bool number(double v) {
    number_ = v;
    return scalar(Kind::Number);
  }

  // A value (or the start of a container) where one is due: given to the
  // path member it belongs to, if any.
  bool scalar(Kind k) {
    const Member m = member_;
    member_ = None;
    // Direct items of values sit at depth 4. Anything but a number is dropped without leaving a
    // gap: [10, null, 20] gives 10 and 20.
    if (values_open_ && depth_ == 4) {
      if (k == Kind::Number) out_.key_values.push_back(number_);
      return true;
    }
    if (m == DbKind && db_open_ && depth_ == 2) {
      kind_seen_ = true;
      if (k == Kind::String) out_.database_kind = text_;
      return true;
    }
    if (!in_path_ || depth_ != 3) return true;
    if (m == Number) {
      path_.have_number = true;
      path_.number_ok = k == Kind::Number;
      path_.number = number_;
    } else if (m == Id) {
      path_.have_id = true;
      // The bound is 2 to the 53rd, past which a double cannot hold every whole number. 12.0
      // passes as 12; 12.5 does not, and the path is then kept without an id.
      path_.id_ok = k == Kind::Number && std::floor(number_) == number_ && std::fabs(number_) <= 9007199254740992.0;
      path_.id = number_;
    } else if (m == Located) {
      path_.have_located = true;
      path_.located_ok = k == Kind::Bool || k == Kind::Null;
      path_.known = k == Kind::Bool;
      path_.truth = truth_;
    } else if (m == Face) {
      path_.have_face = true;
      if (k == Kind::String) path_.face = text_;
    }
    return true;
  }

  // Runs when a path's object closes, as its members may come in any order. {"number": 7,
  // "located": null} gives path 7 with known false, located true, no id and an empty face. Without
  // "located", or with number 0 or 2.5, the path is left out and parsing goes on. The upper limit
  // fits a 32-bit long.
  void keep_path() {
    const Pending& p = path_;
    if (!p.number_ok || !p.located_ok) return;
    if (!(p.number >= 1 && p.number <= 2147483647.0) || std::floor(p.number) != p.number) return;
    out_.paths.push_back(ReportedPath{static_cast<long>(p.number), p.id_ok ? static_cast<long long>(p.id) : 0, p.id_ok,
                                      p.known, p.known ? p.truth : true, p.face});
  }

  Bytes& in_;
  ReportSummary& out_;
  // Containers now open. Names in the outermost object arrive at depth 1, those of database and
  // the items of paths at 2, those of a path or of keys at 3, and the items of values at 4.
  int depth_ = 0;
  bool found_ = false, paths_open_ = false, in_path_ = false;
  bool db_open_ = false, db_seen_ = false, kind_seen_ = false, keys_open_ = false, keys_seen_ = false;
  bool values_open_ = false;
  Member member_ = None;
  Pending path_;
  bool truth_ = false;
  double number_ = 0.0;
  std::string text_;
  std::string fault_;
};

// The parser's fault in the words of the tools' messages (told from the
// library's own message; one it words otherwise is "an unexpected
// character"), at the byte where the word or number it stopped in began
// (the parser tells where it stopped).
bool Summary::parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
  const std::string what = ex.what();
  auto says = [&](const char* s) { return what.find(s) != std::string::npos; };
  const char* fault = "an unexpected character";
  bool in_string = true, utf8 = false;
  // The parser counts the end of the input as one more character read, so position exceeds
  // offset() when the text ended right after the backslash. With a wrong escape letter they are
  // equal, and a later test takes it.
  if (says("missing closing quote") || (says("after backslash") && position > static_cast<std::size_t>(in_.offset()))) {
    fault = "an unterminated string";  // also one that ends in a backslash
  } else if (says("control character")) {
    fault = "a control character in a string";
  } else if (says("after backslash")) {
    fault = "an unknown escape in a string";
  } else if (says("'\\u'") || says("surrogate")) {
    fault = "a malformed \\u escape";
  } else if (says("UTF-8")) {
    fault = "ill-formed UTF-8 in a string";
    utf8 = true;
  } else {
    // The order of these tests matters. A text that breaks off between the members of an object is
    // named by the object, not by the end of the file. And "unexpected end of input" contains
    // "expected end of input", so the longer one comes first.
    in_string = false;
    if (says("invalid number")) {
      fault = "a malformed number";
    } else if (says("parsing object key")) {
      fault = "no member name";
    } else if (says("parsing object separator")) {
      fault = "no ':' after a member name";
    } else if (says("parsing object - unexpected")) {
      fault = "no ',' or '}' in an object";
    } else if (says("parsing array")) {
      fault = "no ',' or ']' in an array";
    } else if (says("unexpected end of input")) {
      fault = "the end of the file where a value was expected";
    } else if (says("expected end of input")) {
      fault = "text after the JSON value";
    }
  }
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-'; };
  auto at = static_cast<long long>(position);
  // The parser may have stopped one byte after the word. For [tru] position is 5, the bracket: one
  // step back gives the u at 4, and the loop goes on to the t at 2. byte() gives 0 before the
  // start of the text and for bytes no longer kept, which ends the loop.
  if (!in_string && !says("unexpected end of input")) {
    if (!word(in_.byte(at)) && word(in_.byte(at - 1))) --at;
    while (word(in_.byte(at)) && word(in_.byte(at - 1))) --at;
  }
  // Broken UTF-8 is found at the byte that breaks it: named from the first
  // byte of the sequence.
  auto high = [&](long long n) { return (static_cast<unsigned char>(in_.byte(n)) & 0x80) != 0; };
  auto follows = [&](long long n) { return (static_cast<unsigned char>(in_.byte(n)) & 0xC0) == 0x80; };
  // With a quote, E2, 82 and 41 as bytes 1 to 4, the fault shows at 4. 41 has no high bit, so at
  // moves to 3, then from the continuation byte 82 to the lead byte E2 at 2.
  if (utf8) {
    if (!high(at) && high(at - 1)) --at;
    while (follows(at) && high(at - 1)) --at;
  }
  fault_ = std::string(fault) + " at byte " + std::to_string(at < 1 ? 1 : at);
  return false;
}

bool parse(Bytes& in, ReportSummary& summary, std::string& why) {
  summary = ReportSummary{};
  Summary sax(in, summary);
  const bool parsed = Json::sax_parse(ByteIterator(in), ByteIterator(), &sax);
  // A read error or a NUL ends the input early, and the parser then reports a mere consequence, or
  // nothing if the JSON value was already complete. So these two are asked before its own verdict.
  if (in.error() != 0) {
    why = std::string("cannot be read: ") + std::strerror(in.error());
  } else if (in.nul_at() != 0) {
    why = "is not a JSON file: an unexpected character at byte " + std::to_string(in.nul_at());
  } else if (!parsed) {
    why = "is not a JSON file: " + sax.fault();
  } else if (!sax.found()) {
    why = "is not a run report: it has no \"paths\" list";
  } else {
    return true;
  }
  summary = ReportSummary{};
  return false;
}

}  // namespace

bool parse_report_summary(const std::string& text, ReportSummary& summary, std::string& why) {
  Bytes in(text);
  return parse(in, summary, why);
}

bool read_report_summary(const std::string& path, ReportSummary& summary, std::string& why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  Bytes in(f);
  const bool ok = parse(in, summary, why);
  std::fclose(f);
  return ok;
}

}  // namespace profiles
