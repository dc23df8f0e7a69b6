/*
 * Reads a profile library in one forward pass and fails on the first line that departs from the
 * expected layout. Parser fetches lines one at a time into line_, and each reading step checks
 * that line and stores what it found in the caller's Library. The title, the path count and path 1
 * settle facts that later paths are held against, so the steps must run in file order. A mismatch
 * is thrown as Damage, which read_library turns into a line number and a message. Whether keys are
 * wind angles or times is decided last, once the entries have been seen.
 */
#include "profile_library.h"

#include <cstdlib>
#include <string_view>

#include "text_lines.h"

namespace profiles {

namespace {

// Titles, section lines and the end mark are compared whole and case-sensitively after trimming,
// so one changed letter rejects the library.
const char kVexaTitle[] = "Wind profiles created from TALVORN";
const char kVexaSection[] = "wind profiles:";
const char kPyxTitle[] = "Wind and Species profiles created from PYX TALVORN";
const char kPyxSection[] = "wind and species profiles:";
const char kEndMark[] = "-999 end library";
// Both labels end in a blank that belongs to the match: a line holding the bare label with no
// range after it is not taken for a range line.
const char kWindLabel[] = "Wind angle ";
const char kTimeLabel[] = "Time(s) ";

// Integer keys are what the "%d" entry formats print: digits with an
// optional sign, no point and no exponent.
bool integer_form(std::string_view tok) {
  std::size_t i = (!tok.empty() && (tok[0] == '-' || tok[0] == '+')) ? 1 : 0;
  // Catches the empty token and a lone sign, which the digit loop would otherwise let through.
  if (i == tok.size()) return false;
  for (; i < tok.size(); ++i) {
    if (tok[i] < '0' || tok[i] > '9') return false;
  }
  return true;
}

class Parser {
 public:
  // Keeps references to opt and lib, so both must outlive the parser.
  Parser(std::FILE* f, const ReadOptions& opt, Library& lib) : in_(f, "a profile library"), opt_(opt), lib_(lib) {}

  void run() {
    read_titles();
    read_count();
    for (long n = 1; n <= lib_.npaths; ++n) read_path(n);
    read_end();
    decide_keys();
  }

 private:
  // The next line, or a Damage naming what was expected at the end of the file.
  const std::string& need(const std::string& expected) {
    if (!in_.next(line_)) {
      // Adds one because the missing line is the one after the last line read.
      throw Damage{in_.number() + 1, "expected " + expected + ", found the end of the file"};
    }
    if (has_nul(line_)) fail(expected, "found a NUL byte; this is not a profile library");
    // The result refers to line_, which the next call overwrites: string_views cut from it, such
    // as the fields from split_blanks, must be used up before then.
    return line_;
  }

  [[noreturn]] void fail(const std::string& expected, const std::string& detail) {
    throw Damage{in_.number(), "expected " + expected + ": " + detail};
  }

  [[noreturn]] void fail_found(const std::string& expected) {
    throw Damage{in_.number(), "expected " + expected + ", found " + excerpt(line_)};
  }

  void read_titles() {
    const std::string title = std::string("the title \"") + kVexaTitle + "\" or \"" + kPyxTitle + "\"";
    // The mark has to go before the comparison, since the title must match from its first byte.
    std::string_view first = need(title);
    // A byte order mark from an editor is not damage.
    if (first.substr(0, 3) == "\xEF\xBB\xBF") first.remove_prefix(3);
    first = trim(first);
    if (first == kVexaTitle) {
      lib_.pyx = false;
    } else if (first == kPyxTitle) {
      lib_.pyx = true;
    } else {
      fail_found(title);
    }
    const char* section = lib_.pyx ? kPyxSection : kVexaSection;
    const std::string expected = std::string("the section line \"") + section + "\"";
    if (trim(need(expected)) != section) fail_found(expected);
  }

  void read_count() {
    const std::string expected = "the number of paths";
    long long n = 0;
    if (!to_integer(trim(need(expected)), n)) fail_found(expected);
    // The limit is the largest 32-bit signed value, so the cast below cannot lose digits even
    // where long has 32 bits. Zero is accepted; the end mark must then follow directly.
    if (n < 0 || n > 2147483647LL) fail(expected, std::to_string(n) + " is not a count of paths");
    lib_.npaths = static_cast<long>(n);
  }

  // A head such as "3 120 2 Path_17" gives number 3, 120 announced entries and id 17. Paths must
  // be numbered 1, 2, 3 and so on without gaps.
  void read_path(long n) {
    PathProfile path;
    path.number = n;
    const std::string sn = std::to_string(n);
    const std::string head = "the head of path " + sn + " (\"" + sn + " ENTRIES 2 Path_ID\")";
    auto tok = split_blanks(need(head));
    if (tok.size() != 4) fail_found(head);
    long long v = 0;
    if (!to_integer(tok[0], v)) fail_found(head);
    if (v != n) fail(head, "it is numbered " + std::string(tok[0]) + " instead of " + sn);
    if (!to_integer(tok[1], v) || v < 0 || v > 2147483647LL) {
      fail(head, excerpt(tok[1]) + " is not a number of entries");
    }
    path.announced = static_cast<long>(v);
    if (tok[2] != "2") fail(head, "the third field is " + excerpt(tok[2]) + " instead of 2");
    // The prefix test must come first: substr(5) throws std::out_of_range on a field shorter than
    // five characters.
    if (tok[3].substr(0, 5) != "Path_" || !to_integer(tok[3].substr(5), path.id)) {
      fail(head, excerpt(tok[3]) + " is not \"Path_\" followed by the path's id");
    }

    read_position_and_range(path, sn);
    read_entries(path, sn);
    // The callback runs before the path is moved into the library, and for paths beyond keep_paths
    // too. lib_.keys is not decided yet at this point.
    if (opt_.on_path) opt_.on_path(path);
    if (lib_.paths.size() < opt_.keep_paths) lib_.paths.push_back(std::move(path));
  }

  static bool is_range_line(std::string_view s) {
    s = trim(s);
    return s.substr(0, sizeof kWindLabel - 1) == kWindLabel || s.substr(0, sizeof kTimeLabel - 1) == kTimeLabel;
  }

  void read_position_and_range(PathProfile& path, const std::string& sn) {
    const std::string position = "the position line \"X Y Z\" of path " + sn;
    const std::string range = "the key range line (\"Wind angle A-B\" or \"Time(s) A-B\") of path " + sn;
    const std::string either = position + " or " + range;
    const bool first = path.number == 1;
    // Path 1 shows whether the library carries positions; every path then
    // has to agree, since one run writes them all alike.
    const std::string& expected = first ? (lib_.pyx ? position : either) : (lib_.has_position ? position : range);
    need(expected);
    bool position_here = !is_range_line(line_);
    if (first) {
      if (lib_.pyx && !position_here) fail_found(position + " (every path of a PYX library has one)");
      lib_.has_position = position_here;
    } else if (position_here != lib_.has_position) {
      if (lib_.has_position) fail_found(position + " (path 1 has one)");
      fail_found(range + " (path 1 has no position line)");
    }
    if (position_here) {
      auto tok = split_blanks(line_);
      if (tok.size() != 3) fail_found(expected);
      for (std::size_t c = 0; c < 3; ++c) {
        if (!to_double(tok[c], path.position[c])) {
          fail(expected, excerpt(tok[c]) + " is not a number");
        }
      }
      path.has_position = true;
      // Moves line_ on to the range line, so that read_range finds it there with or without a
      // position line before it.
      need(range);
      if (!is_range_line(line_)) fail_found(range);
    }
    read_range(path, range);
  }

  // Expects line_ to have passed is_range_line: whatever does not start with the wind label is cut
  // as if it had the time label.
  void read_range(PathProfile& path, const std::string& expected) {
    std::string_view s = trim(line_);
    const bool wind = s.substr(0, sizeof kWindLabel - 1) == kWindLabel;
    s.remove_prefix(wind ? sizeof kWindLabel - 1 : sizeof kTimeLabel - 1);
    s = trim(s);
    if (path.number == 1) {
      lib_.wind_label = wind;
    } else if (wind != lib_.wind_label) {
      fail(expected, std::string("path 1 is labelled \"") + (lib_.wind_label ? "Wind angle" : "Time(s)") +
                         "\", this path \"" + (wind ? "Wind angle" : "Time(s)") + "\"");
    }
    // "A-B": both may carry a sign, so the separator is the first '-' that
    // follows the first number.
    std::string text(s);
    // strtod needs a terminated string, hence the copy. It takes a leading sign as part of the
    // number: "-10--5" yields -10, stops at the second '-', and then reads -5. A blank before the
    // separator is rejected, because *end is then not '-'.
    char* end = nullptr;
    path.range_lo = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '-') fail(expected, excerpt(s) + " is not a range \"A-B\"");
    const char* second = end + 1;
    path.range_hi = std::strtod(second, &end);
    if (end == second || *end != '\0') fail(expected, excerpt(s) + " is not a range \"A-B\"");
  }

  void read_entries(PathProfile& path, const std::string& sn) {
    // Same size test as in read_path, which adds the path only after its entries are read. When
    // neither the library nor a callback wants the entries they are still checked and counted, but
    // take no memory.
    const bool keep = lib_.paths.size() < opt_.keep_paths || opt_.on_path;
    const std::string of = " of " + std::to_string(path.announced) + " of path " + sn;
    for (long k = 1; k <= path.announced; ++k) {
      const std::string expected = "entry " + std::to_string(k) + of + " (\" KEY VALUE\")";
      need(expected);
      if (trim(line_) == kEndMark) fail_found(expected);
      auto tok = split_blanks(line_);
      if (tok.size() != 2) fail_found(expected);
      Entry e;
      if (!to_double(tok[0], e.key)) fail(expected, "the key " + excerpt(tok[0]) + " is not a number");
      if (!to_double(tok[1], e.value)) fail(expected, "the value " + excerpt(tok[1]) + " is not a number");
      ++lib_.nentries;
      // One key such as "10.0", "-5" or "370" clears the flag for the whole library, and nothing
      // sets it again. The token is tested as well as the value because "10" and "10.0" are equal
      // as doubles.
      if (!integer_form(tok[0]) || e.key < 0.0 || e.key > 360.0) all_angle_like_ = false;
      if (keep) path.entries.push_back(e);
    }
  }

  void read_end() {
    const std::string expected =
        std::string("the end mark \"") + kEndMark + "\" after path " + std::to_string(lib_.npaths);
    // Also catches a last path with more entries than announced, since the surplus entry stands
    // where the mark should be.
    if (trim(need(expected)) != kEndMark) fail_found(expected);
    // The mark ends the file; blank lines after it are harmless.
    while (in_.next(line_)) {
      if (!trim(line_).empty()) {
        throw Damage{in_.number(), "expected nothing after the end mark, found " + excerpt(line_)};
      }
    }
  }

  // A wind database library is labelled "Time(s)" although its keys are
  // wind angles: its entries carry integer keys within 0..360. Time
  // libraries print keys with decimals ("%f"). So: "Wind angle" means wind
  // angles; "Time(s)" with at least one entry and every key an integer in
  // 0..360 means wind angles too; anything else is time.
  void decide_keys() {
    // The count is tested because the flag starts out true and would stay so in a library without
    // entries. Under "Time(s)", keys 0, 10 and 350 give wind angles; a further key "0.5" makes
    // them all times.
    const bool angles = lib_.wind_label || (lib_.nentries > 0 && all_angle_like_);
    lib_.keys = angles ? KeyKind::WindAngle : KeyKind::Time;
  }

  LineReader in_;
  const ReadOptions& opt_;
  Library& lib_;
  std::string line_;
  bool all_angle_like_ = true;
};

}  // namespace

// Leaves f open for the caller to close. On failure lib keeps what was read before the damage, so
// use it only after a true result; err is written only on failure.
bool read_library(std::FILE* f, const ReadOptions& opt, Library& lib, LibraryError& err) {
  lib = Library{};
  try {
    Parser(f, opt, lib).run();
  } catch (const Damage& d) {
    err.line = d.line;
    err.message = d.message;
    return false;
  }
  return true;
}

bool read_library_file(const std::string& path, const ReadOptions& opt, Library& lib, LibraryError& err) {
  std::FILE* f = open_for_reading(path, "a profile library", err.message);
  if (f == nullptr) {
    err.line = 0;
    return false;
  }
  bool ok = read_library(f, opt, lib, err);
  std::fclose(f);
  return ok;
}

}  // namespace profiles
