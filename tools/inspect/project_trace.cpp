/*
 * Reads a project file's text with cfdlink's own reader, notes which line each field came from,
 * and explains lines that do not look like the field read there. The results gather in one
 * ProjectTrace: trace_once splits the lines and fills in the fields, check_fields adds findings,
 * and explain_shift, which depends on those findings, looks for a single change that mends the
 * layout. For that it runs edited copies through reads_clean, which repeats the first two steps
 * but not the third, so the search does not recurse. Line numbers count from 1, and 0 stands for a
 * field not reached or a finding tied to no line. fields_as_read turns a finished trace into the
 * lines of the report.
 */
#include "project_trace.h"

#include "project_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace inspect {

namespace {

// ---- the shape of a line ----

std::vector<std::string> tokens(const std::string& line) {
  // Splits at white space. The casts to unsigned char are needed because isspace is undefined for
  // negative values, which bytes above 127 can be.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    // After trailing blanks j equals i, and no empty token is stored.
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// The whole token has to be consumed: 1.5 passes, 1.5m does not. The empty token is refused first,
// as strtod would stop at its end and make it look like a number.
bool is_number(const std::string& t) {
  if (t.empty()) return false;
  char* e = nullptr;
  std::strtod(t.c_str(), &e);
  return *e == '\0';
}

// Tests the shape only: 3.0 fails because the parse stops at the point, while a number too large
// for long long still passes.
bool is_integer(const std::string& t) {
  if (t.empty()) return false;
  char* e = nullptr;
  std::strtoll(t.c_str(), &e, 10);
  return *e == '\0';
}

// Numbers at the start of the line, before anything else.
int leading_numbers(const std::vector<std::string>& tok) {
  int n = 0;
  while (n < static_cast<int>(tok.size()) && is_number(tok[static_cast<std::size_t>(n)])) ++n;
  return n;
}

// Exactly four numbers, the first of them whole: "7 1.5 2 3" passes, while "7.5 1 2 3" and a line
// with a fifth word do not.
bool path_shaped(const std::string& line) {
  auto t = tokens(line);
  return t.size() == 4 && leading_numbers(t) == 4 && is_integer(t[0]);
}

// Makes a line fit for a message: cut after 60 characters with "..." added, carriage returns
// dropped, and other control characters, tabs included, shown as a question mark. Bytes above 127
// pass through unchanged.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  std::size_t n = 0;
  for (char sc : s) {
    const auto c = static_cast<unsigned char>(sc);
    if (n++ == 60) {
      out += "...";
      break;
    }
    if (c == '\r') continue;
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  return out + "\"";
}

// Describes a line in words. A number outside the file is allowed, since a field may be looked for
// after the last line.
std::string holds(const ProjectTrace& t, long line) {
  if (line < 1 || line > static_cast<long>(t.lines.size())) return "nothing (the file has ended)";
  const std::string& s = t.lines[static_cast<std::size_t>(line - 1)];
  if (tokens(s).empty()) return "a blank line";
  return quoted(s);
}

std::string plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What a line shaped otherwise looks like, to name what it most likely is.
std::string looks_like(const std::string& line) {
  // The result starts with a blank so that it can follow holds() directly, and is empty when
  // nothing fits. Two whole numbers are tested before a whole number and any number, as the second
  // test would accept both: "0 12" is taken for the section line, "12 0.01" for the count and
  // tolerance.
  auto t = tokens(line);
  const int n = leading_numbers(t);
  if (t.empty()) return "";
  if (n == 0) return " (words: a comment or title line)";
  if (n == 4 && is_integer(t[0])) return " (a flow path line \"id x y z\")";
  if (n == 3) return " (three numbers, like the reference point X Y Z)";
  if (n == 2 && is_integer(t[0]) && is_integer(t[1])) return " (two whole numbers, like the section line)";
  if (n == 2 && is_integer(t[0])) return " (a count and a number, like the path count and tolerance)";
  return "";
}

// ---- the trace itself ----

void check_fields(ProjectTrace& t) {
  // Gives an empty text for a line past the end of the file, so the shape tests below need no
  // bounds check of their own.
  auto field_line = [&](long line) -> std::string {
    return line >= 1 && line <= static_cast<long>(t.lines.size()) ? t.lines[static_cast<std::size_t>(line - 1)]
                                                                  : std::string();
  };
  auto add = [&](long line, std::string text) { t.findings.push_back(Finding{line, std::move(text)}); };

  // Without a database name trace_once leaves the other fields unfilled, so there is nothing
  // further to check.
  if (t.end == ProjectTrace::End::NotAProject) {
    add(0, "no \"!\" ends a database name within the first 1023 characters: this is not a project file");
    return;
  }

  // Reference point.
  if (t.ref.line != 0) {
    const std::string& l = field_line(t.ref.line);
    auto tok = tokens(l);
    // Three cases in order: fewer than three numbers, three numbers gathered from several lines,
    // and a single line that does not start with exactly three. Words after the numbers are
    // accepted, so "1 2 3 origin" gives no finding.
    if (t.ref.got < 3) {
      add(t.ref.line, "the reference point X Y Z is read on line " + std::to_string(t.ref.line) + ", which holds " +
                          holds(t, t.ref.line) + looks_like(l));
    } else if (t.ref.last_line != t.ref.line) {
      add(t.ref.line, "the reference point is read across " + line_span(t.ref.line, t.ref.last_line) + ": line " +
                          std::to_string(t.ref.line) + " holds " + holds(t, t.ref.line) + looks_like(l));
    } else if (leading_numbers(tok) != 3) {
      add(t.ref.line, "the reference point is read on line " + std::to_string(t.ref.line) + ", which holds " +
                          holds(t, t.ref.line) + looks_like(l));
    }
  }
  // Section line: two whole numbers.
  if (t.section.line != 0) {
    const std::string& l = field_line(t.section.line);
    auto tok = tokens(l);
    // Words may follow the two numbers but a third number may not: "0 12 note" passes, while "0 12
    // 5" suggests that some other line stands here.
    const bool shaped =
        tok.size() >= 2 && is_integer(tok[0]) && is_integer(tok[1]) && (tok.size() == 2 || !is_number(tok[2]));
    if (!t.section.ok() || t.section.last_line != t.section.line || !shaped) {
      add(t.section.line,
          "the section length (two whole numbers, the second the section's length) is read on "
          "line " +
              std::to_string(t.section.line) + ", which holds " + holds(t, t.section.line) + looks_like(l));
    }
  }
  // Path count and tolerance.
  if (t.count.line != 0) {
    const std::string& l = field_line(t.count.line);
    auto tok = tokens(l);
    const bool shaped =
        tok.size() >= 2 && is_integer(tok[0]) && is_number(tok[1]) && (tok.size() == 2 || !is_number(tok[2]));
    // A count below 1 is reported even when the line is well shaped, because the run stops on it.
    if (!t.count.ok() || t.count.last_line != t.count.line || !shaped || t.npaths < 1) {
      std::string what = "the number of flow paths and the tolerance are read on line " + std::to_string(t.count.line) +
                         ", which holds " + holds(t, t.count.line) + looks_like(l);
      if (t.npaths < 1) what += "; the count read is " + std::to_string(t.npaths) + ", and cfdlink stops on it";
      add(t.count.line, what);
    }
  }
  // Path lines.
  for (std::size_t i = 0; i < t.paths.size(); ++i) {
    const PathRead& p = t.paths[i];
    const std::string n = std::to_string(i + 1);
    const std::string& l = field_line(p.read.line);
    auto tok = tokens(l);
    const int nums = leading_numbers(tok);
    std::string what;
    // The order of the tests matters: an incomplete path first, then lines by how many numbers
    // they hold. By the last test the line holds four numbers and nothing else, which leaves just
    // the form of its id to look at.
    if (p.read.got < 4) {
      what = "flow path " + n + " (\"id x y z\") is read on line " + std::to_string(p.read.line) + ", which holds " +
             holds(t, p.read.line) + looks_like(l);
      // The reader ran past the end of the file; i is the number of paths before this one.
      if (p.read.line > static_cast<long>(t.lines.size())) {
        what += " (" + std::to_string(i) + " of " + std::to_string(t.npaths) + " flow paths read)";
      }
    } else if (nums == 3 && p.read.last_line == p.read.line) {
      what = "line " + std::to_string(p.read.line) + " (flow path " + n + ") holds " + holds(t, p.read.line) +
             ", 3 numbers where a flow path has 4 (id x y z): it most likely lost its id or a coordinate";
    } else if (p.read.last_line != p.read.line) {
      what = "flow path " + n + " is read across " + line_span(p.read.line, p.read.last_line) + ": line " +
             std::to_string(p.read.line) + " holds " + holds(t, p.read.line) + ", " +
             plural(nums, "number", "numbers") +
             " where a flow path has 4: it most likely lost its id or a "
             "coordinate";
    } else if (nums > 4) {
      what = "line " + std::to_string(p.read.line) + " holds " + plural(nums, "number", "numbers") +
             " where a flow path has 4 (id x y z): the extra ones are read as the next path's";
    } else if (static_cast<int>(tok.size()) > nums) {
      what = "line " + std::to_string(p.read.line) + " (flow path " + n + ") holds " + holds(t, p.read.line) +
             ": the words after its numbers are read where the next path's id is expected";
    } else if (!is_integer(tok.empty() ? std::string() : tok[0])) {
      what = "line " + std::to_string(p.read.line) + " (flow path " + n + ") starts with " + quoted(tok[0]) +
             ", which is not a whole number: its id is read up to the point and the rest as its x";
    }
    if (!what.empty()) add(p.read.line, what);
  }
  if (t.end == ProjectTrace::End::TooManyPaths) {
    add(t.count.line, "line " + std::to_string(t.count.line) + " announces " + std::to_string(t.npaths) +
                          " flow paths, more than the rest of the file can hold (" +
                          plural(t.path_lines_following, "path line follows", "path lines follow") +
                          "), and cfdlink stops on it");
  }
  // Announced against present.
  if (t.end == ProjectTrace::End::Complete || t.end == ProjectTrace::End::PathUnreadable) {
    const long first = t.caption_line + 1;
    // Reported only if there is no finding yet, since an earlier one, such as a misshapen path
    // line, already accounts for the shortage.
    if (t.path_lines_following < t.npaths && t.findings.empty()) {
      // The count is a long long and is held to LONG_MAX before the cast, as long may be narrower.
      add(t.count.line,
          "line " + std::to_string(t.count.line) + " announces " +
              plural(static_cast<long>(std::min<long long>(t.npaths, LONG_MAX)), "flow path", "flow paths") + ", but " +
              plural(t.path_lines_following, "path line follows", "path lines follow") + " from line " +
              std::to_string(first) + ": a path line is missing, or the count is too high");
    } else if (t.path_lines_following > t.npaths && t.npaths >= 1) {
      add(first + static_cast<long>(t.npaths), "line " + std::to_string(first + static_cast<long>(t.npaths)) +
                                                   " holds one more flow path than the count on line " +
                                                   std::to_string(t.count.line) + " announces (" +
                                                   std::to_string(t.npaths) + "): cfdlink reads no further");
    }
  }
}

// The paths as cfdlink's reader takes them, complete or not.
class TracePaths : public project_file::Sink {
 public:
  // Keeps a reference to the caller's vector, which therefore has to outlive the sink.
  explicit TracePaths(std::vector<PathRead>& paths) : paths_(paths) {}
  // Nothing to do: trace_once copies the header fields itself after the read.
  void begin(const project_file::Fields&) override {}
  // Stores the values alone; trace_once adds where each path was read once the reader has
  // returned.
  void path(long, long long id, double x, double y, double z, bool) override {
    PathRead p;
    p.id = id;
    p.x = x;
    p.y = y;
    p.z = z;
    paths_.push_back(p);
  }

 private:
  std::vector<PathRead>& paths_;
};

// One reading of the text without any judgement. How far it fills the trace depends on how the
// read ended, and fields past that point keep their defaults.
ProjectTrace trace_once(const std::string& text, long long section_n_override) {
  ProjectTrace t;
  {
    std::size_t a = 0;
    while (a <= text.size()) {
      std::size_t nl = text.find('\n', a);
      if (nl == std::string::npos) {
        // A last line without a line break is kept, but a text ending in a line break gets no
        // extra empty line after it.
        if (a < text.size()) t.lines.push_back(text.substr(a));
        break;
      }
      std::string l = text.substr(a, nl - a);
      if (!l.empty() && l.back() == '\r') l.pop_back();
      t.lines.push_back(std::move(l));
      a = nl + 1;
    }
  }
  project_file::TextSource in(text);
  project_file::Fields f;
  project_file::Lines lines;
  TracePaths sink(t.paths);
  t.end = project_file::read(in, f, sink, &lines, section_n_override);
  t.db_name = f.db_name;
  // The name is copied before this return, the rest is not: no further field was reached.
  if (t.end == ProjectTrace::End::NotAProject) return t;
  t.name_line = lines.name_line;
  t.ref = lines.ref;
  for (int k = 0; k < 3; ++k) t.ref_v[k] = f.ref[k];
  t.section = lines.section;
  t.section_first = f.section_first;
  t.section_n = f.section_n;
  t.count = lines.count;
  t.npaths = f.npaths;
  t.tolerance = f.tolerance;
  if (t.end == ProjectTrace::End::NoPaths) return t;
  const std::size_t pos = static_cast<std::size_t>(lines.paths_at);
  // paths_at is the offset at which the reading of paths begins. The character before it is
  // normally the line break that ends the caption, so its line is the caption's.
  t.caption_line = in.line_of(pos == 0 ? 0 : static_cast<std::int64_t>(pos - 1));
  // If no line break stands just before that offset, reading begins in the middle of a line, and
  // the line at the offset itself is taken.
  if (pos > 0 && text[pos - 1] != '\n') t.caption_line = in.line_of(static_cast<std::int64_t>(pos));
  // Lines shaped like a flow path, from the first line after the caption on.
  for (std::size_t l = static_cast<std::size_t>(t.caption_line); l < t.lines.size() && path_shaped(t.lines[l]); ++l) {
    // caption_line counts from 1, so used as an index it is already the line after the caption.
    // The count ends at the first line of another shape: three paths, a comment and two more paths
    // give 3.
    ++t.path_lines_following;
  }
  // The values and their positions come from two lists in the same order; the loop stops at the
  // shorter one.
  for (std::size_t i = 0; i < t.paths.size() && i < lines.paths.size(); ++i) t.paths[i].read = lines.paths[i];
  return t;
}

// Whether a text reads with every field where it belongs.
bool reads_clean(const std::string& text, long long section_n_override = -1) {
  // Strict on purpose, as it decides whether an edit mends the file: the read must be complete,
  // without findings, and followed by exactly as many path lines as announced.
  ProjectTrace t = trace_once(text, section_n_override);
  check_fields(t);
  return t.end == ProjectTrace::End::Complete && t.findings.empty() && t.path_lines_following == t.npaths;
}

// Ends each line with a bare line break, so an edited copy can be read again with its lines in the
// same order.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) {
    s += l;
    s += '\n';
  }
  return s;
}

// One line too many, one too few, or a section length that does not count
// its section: the single change that puts every field where it is read.
void explain_shift(ProjectTrace& t) {
  long last = 0;
  for (const Finding& f : t.findings) last = std::max(last, f.line);
  last = std::min<long>(last + 1, static_cast<long>(t.lines.size()) + 1);
  std::vector<long> removed, added;
  for (long k = 2; k <= last; ++k) {
    std::vector<std::string> fewer = t.lines;
    // The last step may stand one past the end of the file, where a line can be added but none
    // removed.
    if (k <= static_cast<long>(fewer.size())) {
      fewer.erase(fewer.begin() + (k - 1));
      if (reads_clean(join_lines(fewer))) removed.push_back(k);
    }
    std::vector<std::string> more = t.lines;
    more.insert(more.begin() + std::min<long>(k - 1, static_cast<long>(more.size())), std::string());
    if (reads_clean(join_lines(more))) added.push_back(k);
  }
  const std::string text = join_lines(t.lines);
  auto span = [](const std::vector<long>& v) { return line_span(v.front(), v.back()); };
  if (!removed.empty()) {
    // Several candidates are normal: with neighbouring comment lines, removing any one of them
    // gives the same layout, so the message names the span instead of picking one.
    std::string which = removed.size() == 1
                            ? "line " + std::to_string(removed.front()) + " (" + holds(t, removed.front()) + ")"
                            : "one of " + span(removed);
    t.findings.push_back(Finding{0, "most likely the file gained a line: with " + which +
                                        " removed, every field stands where cfdlink reads it"});
    return;
  }
  if (!added.empty()) {
    const std::string where =
        added.size() == 1 ? "before line " + std::to_string(added.front()) : "before one of " + span(added);
    t.findings.push_back(Finding{0,
                                 "most likely the file lost a line (a deleted blank or comment line): with a "
                                 "line added " +
                                     where + ", every field stands where cfdlink reads it"});
    return;
  }
  // Tried last, when neither removing nor adding a line helped. The nearest lengths come first,
  // the shorter before the longer: for 12 the order is 11, 13, 10, 14, 9, 15.
  if (t.section.ok()) {
    for (long long d = 1; d <= 3; ++d) {
      // Saturated: a length at the ends of the range has no neighbour beyond them.
      const long long below = t.section_n >= LLONG_MIN + d ? t.section_n - d : -1;
      const long long above = t.section_n <= LLONG_MAX - d ? t.section_n + d : -1;
      for (long long n : {below, above}) {
        // Negative lengths are skipped, which also covers the -1 that stands for a missing
        // neighbour above.
        if (n < 0 || !reads_clean(text, n)) continue;
        t.findings.push_back(
            Finding{t.section.line, "most likely the section length is off: line " + std::to_string(t.section.line) +
                                        " says " + std::to_string(t.section_n) + ", but with " + std::to_string(n) +
                                        " every field stands where cfdlink "
                                        "reads it"});
        return;
      }
    }
  }
}

}  // namespace

namespace {

// The lines of a section of length n, N + 1, exact up to the largest length.
std::string section_lines(long long n) {
  // The sum is formed unsigned because adding 1 to the largest long long would overflow; a length
  // of 12 gives 13.
  if (n >= 0) return std::to_string(static_cast<unsigned long long>(n) + 1);
  return std::to_string(n + 1);
}

}  // namespace

std::string line_span(long first, long last) {
  if (first == last) return "line " + std::to_string(first);
  if (last == first + 1) return "lines " + std::to_string(first) + " and " + std::to_string(last);
  return "lines " + std::to_string(first) + " to " + std::to_string(last);
}

// Lists the fields in the order they are read and returns at the first one not reached, so the
// list also shows how far the reading got.
std::vector<FieldLine> fields_as_read(const ProjectTrace& t) {
  std::vector<FieldLine> out;
  if (t.name_line == 0) return out;
  char buf[160];
  // The buffer is reused by each call, which is harmless because the text is copied into a string
  // before returning.
  auto g = [&](double v) {
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return std::string(buf);
  };
  // The last line is raised to the first where it is smaller, so that the span never runs
  // backwards.
  auto where = [&](const FieldRead& f) { return line_span(f.line, std::max(f.line, f.last_line)); };
  out.push_back({"line " + std::to_string(t.name_line), "database name " + quoted(t.db_name) + " (before the \"!\")"});
  if (t.ref.line == 0) return out;
  std::string ref = "reference point";
  // Prints just the numbers that were actually read; the others would be defaults.
  for (int k = 0; k < t.ref.got; ++k) ref += " " + g(t.ref_v[k]);
  if (t.ref.got < 3) ref += t.ref.got == 0 ? ": no number" : " and no more numbers";
  out.push_back({where(t.ref), ref});
  if (t.section.line == 0) return out;
  out.push_back({where(t.section), t.section.got == 2
                                       ? "section length " + std::to_string(t.section_n) + " (the section's " +
                                             section_lines(t.section_n) + " lines follow)"
                                       : "section length: no whole numbers"});
  if (t.count.line == 0) return out;
  std::string count =
      t.count.got >= 1 ? plural(static_cast<long>(t.npaths), "flow path", "flow paths") : "no path count";
  if (t.count.got == 2) count += ", tolerance " + g(t.tolerance);
  out.push_back({where(t.count), count});
  if (t.paths.empty()) return out;
  const long first = t.paths.front().read.line;
  long last = first;
  long read = 0;
  for (const PathRead& p : t.paths) {
    // A path that broke off is left out of both the number and the span of lines.
    if (p.read.got == 4) {
      ++read;
      last = std::max(last, p.read.last_line);
    }
  }
  if (read > 0) {
    out.push_back({line_span(first, last), read == 1 ? "flow path 1" : "flow paths 1 to " + std::to_string(read)});
  }
  return out;
}

// The public entry: read, check, then look for a cause if the findings call for it. The checks
// have to run first, as both conditions and explain_shift build on them.
ProjectTrace trace_project(const std::string& text, long long section_n_override) {
  ProjectTrace t = trace_once(text, section_n_override);
  check_fields(t);
  const bool header_off = std::any_of(t.findings.begin(), t.findings.end(), [&](const Finding& f) {
    return f.line != 0 && (f.line == t.ref.line || f.line == t.section.line || f.line == t.count.line);
  });
  // A line among the paths that is no path (a comment added there); a path
  // line that is missing altogether no added or removed line mends.
  const bool stray_line = t.end == ProjectTrace::End::PathUnreadable && !t.paths.empty() &&
                          t.paths.back().read.line <= static_cast<long>(t.lines.size());
  // The search is skipped when no shifted line is suspected, for example if only the count
  // disagrees with the paths and that finding is not on a header line, since it rereads the file
  // many times.
  if (t.end != ProjectTrace::End::NotAProject && (header_off || stray_line)) explain_shift(t);
  return t;
}

// False when the file cannot be opened or a read fails; in the second case text holds what was
// read before the failure.
bool read_project_text(const std::string& path, std::string& text) {
  // Opened as binary so that the text keeps its carriage returns, and offsets into it match the
  // file's bytes on every platform.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  text.clear();
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // Asked before the stream is closed, as a short read alone does not tell an error from the end
  // of the file.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace inspect
