/*
 * Reads a statistics file line by line in a fixed order: head line, path lines, then the lowest
 * average, the highest average and their mean, each behind its caption. Parser writes straight
 * into the caller's Statistics and throws Damage at the first line that does not fit, which
 * read_statistics() turns into a LibraryError.
 */
#include "statistics_file.h"

#include "text_lines.h"

namespace profiles {

const char kStatisticsHead[] = "Path Min Max Ave";

namespace {

const char kLowestCaption[] = "min_id min_all";
const char kHighestCaption[] = "max_id max_all";
const char kMeanCaption[] = "averag_all";

class Parser {
 public:
  Parser(std::FILE* f, Statistics& st) : in_(f, "a statistics file"), st_(st) {}

  void run() {
    const std::string head = std::string("the head line \"") + kStatisticsHead + "\"";
    std::string_view first = need(head);
    // A UTF-8 byte order mark in front of the head line is accepted and dropped before the
    // comparison.
    if (first.substr(0, 3) == "\xEF\xBB\xBF") first.remove_prefix(3);
    if (trim(first) != kStatisticsHead) fail_found(head);
    // Path lines run up to the caption of the lowest average.
    for (long n = 1;; ++n) {
      const std::string expected =
          "the line of path " + std::to_string(n) + " (\"ID MIN MAX AVE\") or \"" + kLowestCaption + "\"";
      // The caption ends the list, so a file without path lines is accepted and leaves paths
      // empty. Otherwise the line must hold four fields; its place comes from n, so the third line
      // after the head gets number 3.
      if (trim(need(expected)) == kLowestCaption) break;
      auto tok = split_blanks(line_);
      PathStatistics p;
      p.number = n;
      if (tok.size() != 4 || !to_integer(tok[0], p.id) || !to_double(tok[1], p.minimum) ||
          !to_double(tok[2], p.maximum) || !to_double(tok[3], p.average)) {
        fail_found(expected);
      }
      st_.paths.push_back(p);
    }
    id_and_value("the lowest average (\"ID VALUE\")", st_.lowest_id, st_.lowest);
    caption(kHighestCaption);
    id_and_value("the highest average (\"ID VALUE\")", st_.highest_id, st_.highest);
    caption(kMeanCaption);
    const std::string mean = "the mean of the averages";
    if (!to_double(trim(need(mean)), st_.mean)) fail_found(mean);
    // Blank lines may follow the mean; other text is damage.
    while (in_.next(line_)) {
      if (!trim(line_).empty()) {
        throw Damage{in_.number(), "expected nothing after the mean of the averages, found " + excerpt(line_)};
      }
    }
  }

 private:
  const std::string& need(const std::string& expected) {
    if (!in_.next(line_)) {
      throw Damage{in_.number() + 1, "expected " + expected + ", found the end of the file"};
    }
    if (has_nul(line_)) {
      throw Damage{in_.number(), "expected " + expected + ": found a NUL byte; this is not a statistics file"};
    }
    return line_;
  }

  [[noreturn]] void fail_found(const std::string& expected) {
    throw Damage{in_.number(), "expected " + expected + ", found " + excerpt(line_)};
  }

  void caption(const char* text) {
    const std::string expected = std::string("the caption \"") + text + "\"";
    if (trim(need(expected)) != text) fail_found(expected);
  }

  void id_and_value(const std::string& expected, long long& id, double& value) {
    auto tok = split_blanks(need(expected));
    if (tok.size() != 2 || !to_integer(tok[0], id) || !to_double(tok[1], value)) fail_found(expected);
  }

  LineReader in_;
  Statistics& st_;
  std::string line_;
};

}  // namespace

bool read_statistics(std::FILE* f, Statistics& st, LibraryError& err) {
  // Clears results of an earlier read. After damage st holds what was read up to that point, and
  // on success err is left as it was.
  st = Statistics{};
  try {
    Parser(f, st).run();
  } catch (const Damage& d) {
    err.line = d.line;
    err.message = d.message;
    return false;
  }
  return true;
}

bool read_statistics_file(const std::string& path, Statistics& st, LibraryError& err) {
  std::FILE* f = open_for_reading(path, "a statistics file", err.message);
  if (f == nullptr) {
    // open_for_reading() was given err.message to fill, so just the line is set here.
    err.line = 0;
    return false;
  }
  bool ok = read_statistics(f, st, err);
  std::fclose(f);
  return ok;
}

}  // namespace profiles
