/*
 * Checks the command line, then reads a profile library and, on request, a run report, and writes
 * the picture that render_svg makes of them. plot_main settles the options and the output name
 * before draw opens anything, so wrong use is mostly refused without a long read; draw itself
 * refuses what depends on the library's contents. draw takes the report first, then the library,
 * then renders and writes. Messages go to err and every failure returns an exit status from
 * plot_cli.h, while out carries the picture or a one-line result.
 */
#include "plot_cli.h"
#include "output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "profile_library.h"
#include "report_reader.h"
#include "svg_plot.h"
#include "tool_cli.h"
#include "tool_output.h"

namespace plot {

using profiles::KeyKind;
using profiles::Library;
using profiles::LibraryError;
using profiles::PathProfile;
using profiles::read_library_file;
using profiles::ReadOptions;

namespace {

const char kUsageText[] =
    "Usage: cfdlink-plot LIBRARY [-o FILE.svg] [--polar] [--max-panels N]\n"
    "                    [--paths LIST] [--report REPORT]\n"
    "\n"
    "Draws the profiles of a profile library (.lb2, .cfdlb2) as a self-contained\n"
    "SVG picture: one panel per path, value against wind angle (relative to the\n"
    "face the path lies on) or time, all panels on the same axes. The window\n"
    "average that closes each path of a PYX library is marked apart (a hollow\n"
    "diamond): it is no sample.\n"
    "\n"
    "  -o FILE.svg      write the picture here (default: LIBRARY with the\n"
    "                   extension .svg; - writes to standard output); never the\n"
    "                   library or the report, and an earlier picture is\n"
    "                   replaced only by a complete one\n"
    "  --polar          polar panels, for wind-angle libraries only\n"
    "  --max-panels N   draw at most the first N paths (default 120, 0: all)\n"
    "  --paths LIST     draw these paths only: numbers and ranges, 1,5,7-9\n"
    "  --report REPORT  the run report (JSON) of the run that wrote LIBRARY:\n"
    "                   paths it located nowhere are drawn grey as \"not\n"
    "                   located\" instead of as data\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 drawn, 1 unreadable or damaged library or report, unwritable\n"
    "picture or not enough memory, 2 wrong use.\n";

// Returns the status as well as printing the message, so a caller can report and leave in one
// statement.
int usage_error(std::FILE* err, const std::string& text) {
  std::fprintf(err, "cfdlink-plot: %s\nTry 'cfdlink-plot --help'.\n", text.c_str());
  return kUsage;
}

// The picture replaces an earlier one only once it is whole.
bool write_whole(const std::string& path, const std::string& text, std::string& why) {
  OutputFile file;
  std::FILE* f = toolcli::open_output(file, path);
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  // Holds 0 while all is well and an errno value after a failure. EIO stands in when a short write
  // leaves errno at 0, because a saved value of 0 would read as success.
  int saved = 0;
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) saved = errno != 0 ? errno : EIO;
  // Commit is reached only after a full write, so a short one cannot take the place of the earlier
  // picture.
  if (saved == 0) saved = file.commit();
  // Runs after success and failure alike; the error is already kept in saved, so the clean-up
  // cannot change what is reported.
  file.discard();  // no half picture left behind
  if (saved != 0) why = std::strerror(saved);
  return saved == 0;
}

// Declared here because plot_main calls it and the definition comes after plot_main, in the same
// unnamed namespace opened again.
int draw(const std::string& library, const std::string& output, const std::string& selection,
         const std::vector<PathRange>& ranges, const std::string& report, bool polar, long max_panels, std::FILE* out,
         std::FILE* err);

}  // namespace

// The dot counts only past the first character of the last name. "runs/a.lb2" gives "runs/a.svg";
// in "runs.d/a" the dot at 4 lies before the name's start at 7, so the result is "runs.d/a.svg";
// ".lb2" becomes ".lb2.svg". A backslash separates directories on every platform here.
std::string default_output(const std::string& library) {
  std::size_t base = library.find_last_of("/\\");
  base = base == std::string::npos ? 0 : base + 1;
  std::size_t dot = library.find_last_of('.');
  if (dot != std::string::npos && dot > base) return library.substr(0, dot) + ".svg";
  return library + ".svg";
}

int plot_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
  enum { kOutput = 1, kPolar, kMaxPanels, kPaths, kReport, kHelp, kVersion };
  // The last member of each row tells whether the option takes a value; the ids are what the loop
  // below compares with a.id.
  static constexpr toolcli::Option kOptions[] = {
      {kOutput, nullptr, 'o', true},   {kPolar, "polar", 0, false},  {kMaxPanels, "max-panels", 0, true},
      {kPaths, "paths", 0, true},      {kReport, "report", 0, true}, {kHelp, "help", 0, false},
      {kVersion, "version", 0, false},
  };
  // A request for help or the version is answered before a LIBRARY is demanded, so it works alone.
  // Any other result falls through to the full parse.
  switch (toolcli::answer_first(argc, argv, kOptions, kHelp, kVersion)) {
    case kHelp: std::fputs(kUsageText, out); return kDrawn;
    case kVersion: std::fprintf(out, "cfdlink-plot %s\n", CFDLINK_VERSION); return kDrawn;
  }

  std::string library, output, selection, report;
  std::vector<PathRange> ranges;
  // Flags rather than tests for empty strings: an empty operand still counts as given, so a second
  // one after it is refused.
  bool have_library = false, have_output = false, polar = false;
  long max_panels = kDefaultMaxPanels;
  toolcli::Args args(argc, argv, kOptions);
  for (toolcli::Arg a; args.next(a);) {
    using Kind = toolcli::Arg::Kind;
    if (a.kind == Kind::Operand) {
      if (have_library) return usage_error(err, "only one LIBRARY can be drawn at a time");
      library = a.value;
      have_library = true;
    } else if (a.kind == Kind::Unknown || a.kind == Kind::UnwantedValue) {
      return usage_error(err, "unknown option '" + a.text + "'");
    } else if (a.id == kOutput) {
      if (a.kind == Kind::MissingValue) return usage_error(err, "-o needs a file name");
      if (have_output) return usage_error(err, "-o is given twice");
      output = a.value;
      have_output = true;
      if (output.empty()) return usage_error(err, "-o needs a file name");
    } else if (a.id == kPolar) {
      polar = true;
    } else if (a.id == kPaths) {
      if (a.kind == Kind::MissingValue) return usage_error(err, "--paths needs a list such as 1,5,7-9");
      if (!selection.empty()) return usage_error(err, "--paths is given twice");
      if (!parse_path_list(a.value, ranges)) {
        return usage_error(err, "--paths needs path numbers from 1 and ranges such as 1,5,7-9, not '" + a.value + "'");
      }
      // The list is kept twice: ranges chooses the paths, and the text as typed goes into the
      // picture's note.
      selection = a.value;
    } else if (a.id == kReport) {
      if (a.kind == Kind::MissingValue || a.value.empty()) return usage_error(err, "--report needs a file name");
      if (!report.empty()) return usage_error(err, "--report is given twice");
      report = a.value;
    } else if (a.id == kMaxPanels) {
      if (a.kind == Kind::MissingValue) return usage_error(err, "--max-panels needs a number");
      // 0 is a valid number here and means no limit; draw turns it into one.
      if (!toolcli::whole_number(a.value, 0, LONG_MAX, max_panels)) {
        return usage_error(err, "--max-panels needs a whole number of 0 or more, not '" + a.value + "'");
      }
    }
  }
  if (!have_library || library.empty()) return usage_error(err, "no LIBRARY given");
  if (!have_output) output = default_output(library);
  // Tested after the default name is set, since that name can be the library itself: for a LIBRARY
  // called "a.svg" default_output returns "a.svg". "-" is standard output and cannot replace a
  // file.
  if (output != "-" && same_file(library, output)) {
    return usage_error(err, "the picture '" + output + "' would replace the library; name another with -o");
  }
  if (output != "-" && !report.empty() && same_file(report, output)) {
    return usage_error(err,
                       "the picture '" + output + "' would replace the report " + report + "; name another with -o");
  }
  // The picture is built whole in memory, and so are the kept paths, so a large library can
  // exhaust it. Other exceptions are not caught here, which is why draw must refuse a polar plot
  // of time keys before render_svg throws.
  try {
    return draw(library, output, selection, ranges, report, polar, max_panels, out, err);
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "cfdlink-plot: out of memory; --max-panels or --paths draws fewer paths\n");
    return kBadInput;
  }
}

namespace {

// Everything after the command line: read, draw, write.
int draw(const std::string& library, const std::string& output, const std::string& selection,
         const std::vector<PathRange>& ranges, const std::string& report, bool polar, long max_panels, std::FILE* out,
         std::FILE* err) {
  profiles::ReportSummary summary;
  // Bound to the summary before it is filled; being a reference, it shows the paths once the
  // report has been read, and stays empty without a report.
  const std::vector<profiles::ReportedPath>& reported = summary.paths;
  if (!report.empty()) {
    std::string why;
    if (!profiles::read_report_summary(report, summary, why)) {
      std::fprintf(err, "cfdlink-plot: the report %s %s\n", report.c_str(), why.c_str());
      return kBadInput;
    }
  }

  // The largest size_t stands for no limit, so the comparisons with cap need no special case for
  // 0.
  const std::size_t cap = max_panels > 0 ? static_cast<std::size_t>(max_panels) : static_cast<std::size_t>(-1);
  // Both ends of a range belong to it, and a path named twice, as 3 is in "1-5,3", is still picked
  // once.
  auto chosen = [&](long n) {
    for (const PathRange& r : ranges) {
      if (n >= r.first && n <= r.last) return true;
    }
    return false;
  };
  ReadOptions ro;
  std::vector<PathProfile> picked;
  std::size_t wanted = 0;  // paths the list chose, drawn or not
  // Without a list the reader itself keeps the first cap paths. With a list it keeps none and
  // hands each path to on_path, so "--paths 500 --max-panels 1" can still draw path 500. The
  // panels follow the order of the reader, not that of the list.
  if (ranges.empty()) {
    ro.keep_paths = cap;
  } else {
    ro.keep_paths = 0;
    ro.on_path = [&](const PathProfile& p) {
      if (!chosen(p.number)) return;
      // Counted before the limit is applied: "--paths 1-10 --max-panels 4" ends with wanted at 10
      // and four paths picked, which the closing message reports.
      ++wanted;
      if (picked.size() < cap) picked.push_back(p);
    };
  }
  Library lib;
  LibraryError e;
  if (!read_library_file(library, ro, lib, e)) {
    if (e.line > 0) {
      std::fprintf(err, "cfdlink-plot: %s:%ld: %s\n", library.c_str(), e.line, e.message.c_str());
    } else {
      std::fprintf(err, "cfdlink-plot: %s %s\n", library.c_str(), e.message.c_str());
    }
    return kBadInput;
  }
  if (!ranges.empty()) {
    long highest = 0;
    // The number of paths is known only after the read. A range that runs past it is refused, not
    // trimmed: 5-9 in a library of 7 paths gives highest 9 and exit status 2.
    for (const PathRange& r : ranges) highest = std::max(highest, r.last);
    if (highest > lib.npaths) {
      std::fprintf(err, "cfdlink-plot: --paths names path %ld, but %s has %ld path%s\n", highest, library.c_str(),
                   lib.npaths, lib.npaths == 1 ? "" : "s");
      return kUsage;
    }
    lib.paths = std::move(picked);
  } else {
    wanted = static_cast<std::size_t>(lib.npaths);
  }
  if (polar && lib.keys != KeyKind::WindAngle) {
    std::fprintf(err, "cfdlink-plot: --polar needs a wind-angle library; %s is keyed by time\n", library.c_str());
    return kUsage;
  }

  PlotOptions po;
  po.polar = polar;
  po.caption = library;
  po.selection = selection;
  if (!report.empty()) {
    long beyond = 0;
    for (const profiles::ReportedPath& r : reported) {
      if (r.number > lib.npaths) beyond = std::max(beyond, r.number);
      // A path goes grey only if the report says it was not located; one the report leaves open is
      // drawn as data.
      if (r.known && !r.located) po.not_located.insert(r.number);
    }
    // A report that does not match draws a warning and no more, and the picture is still made. For
    // a library of 10 paths and a report numbering 1 to 12, beyond becomes 12 and the message adds
    // "up to path 12".
    if (beyond > 0 || reported.size() != static_cast<std::size_t>(lib.npaths)) {
      std::fprintf(err,
                   "cfdlink-plot: the report %s names %zu paths%s, %s holds %ld; is it the report of the run "
                   "that wrote it?\n",
                   report.c_str(), reported.size(), beyond > 0 ? (" up to path " + std::to_string(beyond)).c_str() : "",
                   library.c_str(), lib.npaths);
    }
  }
  std::string svg = render_svg(lib, po);
  if (output == "-") {
    // The flush is checked too, because buffered output may meet a full disk only then.
    if (std::fwrite(svg.data(), 1, svg.size(), out) != svg.size() || std::fflush(out) != 0) {
      std::fprintf(err, "cfdlink-plot: standard output cannot be written: %s\n", std::strerror(errno));
      return kBadInput;
    }
  } else {
    std::string why;
    if (!write_whole(output, svg, why)) {
      std::fprintf(err, "cfdlink-plot: %s cannot be written: %s\n", output.c_str(), why.c_str());
      return kBadInput;
    }
  }
  // Falls short only when the limit left chosen paths out; the number suggested is the one that
  // would draw them all.
  if (lib.paths.size() < wanted) {
    std::fprintf(err, "cfdlink-plot: drew the first %zu of %zu paths; --max-panels %zu (or 0) draws more\n",
                 lib.paths.size(), wanted, wanted);
  }
  std::size_t grey = 0;
  // Counted over the drawn panels, since not_located may name paths that the limit or the list
  // left out.
  for (const PathProfile& p : lib.paths) grey += po.not_located.count(p.number);
  // With "-" the picture itself went to out, and a result line there would end up inside the SVG.
  if (output != "-") {
    std::fprintf(out, "%s: %zu %s panel%s", output.c_str(), lib.paths.size(), polar ? "polar" : "profile",
                 lib.paths.size() == 1 ? "" : "s");
    if (grey > 0) std::fprintf(out, " (%zu not located)", grey);
    std::fputc('\n', out);
  }
  return kDrawn;
}

}  // namespace

}  // namespace plot
