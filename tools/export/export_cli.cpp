/*
 * Runs the export command from its arguments to its exit status. The arguments are first collected
 * into options and checked against what the chosen format takes; then the report and the input are
 * read, the format is asked whether it fits, and only after that is the output opened and written.
 * A named output replaces an earlier file only when it is committed. Errors and warnings go to the
 * stream err, apart from the table.
 */
#include "export_cli.h"
#include "output_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "export_format.h"
#include "export_table.h"
#include "report_reader.h"
#include "text_lines.h"
#include "tool_cli.h"
#include "tool_output.h"

namespace exporter {

namespace {

// The exit status paragraph has to agree with the returns below: a damaged input, an unwritable
// table and a lack of memory share kBadInput, while a format that does not fit gives kUsage.
const char kUsageText[] =
    "Usage: cfdlink-export FILE [--format csv|json] [-o OUT] [--report REPORT]\n"
    "       cfdlink-export LIBRARY --format energyplus|epjson|modelica --report REPORT\n"
    "                      [--north B] [--node-height H] [...] [-o OUT]\n"
    "       cfdlink-export LIBRARY --format modelica-table [--report REPORT] [-o OUT]\n"
    "\n"
    "Writes a profile library (.lb2, .cfdlb2, either layout) or a statistics\n"
    "file (.sta) as a tidy table: for a library one row per path and entry\n"
    "(path, id, key, key_kind, value; key_kind is relative-angle, a wind angle\n"
    "relative to the path's face, or time, or average for the window average\n"
    "that closes each path of a PYX library), for a statistics file one row per\n"
    "path (path, id, minimum, maximum, average). Numbers are written in the\n"
    "shortest form that reads back to the same value. The kind of FILE is told\n"
    "by its first line; FILE may be a pipe, it is read once. The other formats\n"
    "write a library's profiles for EnergyPlus or Modelica, every convention\n"
    "stated in the file; a format that does not fit FILE is refused.\n"
    "\n"
    "  --format csv|json  CSV with a head line (default), or a JSON array with\n"
    "                     one object per row (a value that is no number is null)\n"
    "  --format energyplus|epjson\n"
    "                     a wind library (.lb2) as EnergyPlus AirflowNetwork\n"
    "                     objects, IDF text or epJSON: one shared\n"
    "                     WindPressureCoefficientArray, per located path\n"
    "                     Path_<number>_Cp and Path_<number>_Node (walls Relative,\n"
    "                     roofs and floors Absolute); the table form (energyplus\n"
    "                     only) past 36 directions or values beyond -1 to 1\n"
    "  --format modelica  a wind library as a Modelica package of\n"
    "                     Outside_CpData models, one per located path\n"
    "  --format modelica-table\n"
    "                     a library by time (transient or PYX .cfdlb2) as\n"
    "                     Modelica text tables for CombiTimeTable\n"
    "  -o OUT             write the table here (default, and -: standard output);\n"
    "                     an earlier OUT is replaced only by a complete table\n"
    "  --report REPORT    the run report (JSON) of the run that wrote FILE: each\n"
    "                     row also names its path's face (face; empty, or null,\n"
    "                     for a path the run located nowhere); needed by the\n"
    "                     wind formats for the faces and the exact angles; an\n"
    "                     unlocated path is left out of them\n"
    "  --north B          the true bearing of grid +y, degrees clockwise from\n"
    "                     north: needed by modelica, and by energyplus|epjson\n"
    "                     for roof and floor paths\n"
    "  --node-height H    energyplus|epjson: the nodes' height in m, the CFD\n"
    "                     reference height (needed)\n"
    "  --table            energyplus: the table form whatever the profiles\n"
    "  --package NAME     modelica: the package's name (default: FILE's base\n"
    "                     name, if it is a Modelica name)\n"
    "  --library ibpsa|aixlib\n"
    "                     modelica: Outside_CpData of IBPSA or AixLib instead of\n"
    "                     the Buildings library\n"
    "  --cs C             modelica: Cs = C, (CFD reference speed / weather file\n"
    "                     speed) squared\n"
    "  --divide-by Q      wind formats: every value divided by Q Pa, for a\n"
    "                     database that holds pressures\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 written, 1 unreadable or damaged FILE or REPORT, unwritable\n"
    "table or not enough memory, 2 wrong use (a format that does not fit FILE,\n"
    "a missing option, a REPORT of another run).\n";

// Returns the exit status as well, so that a caller can report and leave in one statement.
int usage_error(std::FILE* err, const std::string& text) {
  std::fprintf(err, "cfdlink-export: %s\nTry 'cfdlink-export --help'.\n", text.c_str());
  return kUsage;
}

// Without a line number the message follows the file name directly, so such a message has to be
// worded to read on from it.
void damage(std::FILE* err, const std::string& input, const profiles::LibraryError& e) {
  if (e.line > 0) {
    std::fprintf(err, "cfdlink-export: %s:%ld: %s\n", input.c_str(), e.line, e.message.c_str());
  } else {
    std::fprintf(err, "cfdlink-export: %s %s\n", input.c_str(), e.message.c_str());
  }
}

// An empty report means none was given, and the output "-" means the stream out. Each failure is
// reported here before its status is returned, so the caller has nothing left to print.
int run(const std::string& input, const std::string& output, const std::string& report, const FormatEntry& format,
        const ExportOptions& options, std::FILE* out, std::FILE* err) {
  profiles::ReportSummary summary;
  // Another name for summary.paths, so it fills when the report is read below.
  const std::vector<profiles::ReportedPath>& reported = summary.paths;
  if (!report.empty()) {
    std::string why;
    if (!profiles::read_report_summary(report, summary, why)) {
      std::fprintf(err, "cfdlink-export: the report %s %s\n", report.c_str(), why.c_str());
      return kBadInput;
    }
  }

  // Read once, whatever FILE is: a pipe gives its bytes only one time.
  profiles::LibraryError e;
  std::FILE* in = profiles::open_rewindable(input, "a profile library or a statistics file", e.message);
  if (in == nullptr) {
    damage(err, input, e);
    return kBadInput;
  }
  // Closes the input on every way out from here on, an exception included. The stream has to stay
  // open past the check, as write_table is given it again.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{in};
  // The whole input is checked before an earlier table is touched.
  Checked c;
  // The last argument is true for the formats that have a fits function, the ones that are handed
  // c.library further down.
  if (!check_input(in, c, e, format.fits != nullptr)) {
    damage(err, input, e);
    return kBadInput;
  }

  std::vector<std::string> faces;
  if (!report.empty()) {
    // One slot per path of the input, path 1 in slot 0. A path that the report leaves out, or does
    // not locate, keeps an empty face.
    faces.resize(static_cast<std::size_t>(c.npaths));
    long beyond = 0;
    for (const profiles::ReportedPath& r : reported) {
      if (r.number > c.npaths) {
        // Such a path has no slot in faces. Only the highest number is kept for the message: with
        // 3 paths in the input and paths 4 and 5 in the report, it says "up to path 5".
        beyond = std::max(beyond, r.number);
      } else if (r.known && r.located) {
        faces[static_cast<std::size_t>(r.number - 1)] = r.face;
      }
    }
    // For the formats without a fits function a mismatch is only a warning, and the table is still
    // written. The others get the report through ExportSource and can refuse it themselves.
    if (format.fits == nullptr && (beyond > 0 || reported.size() != static_cast<std::size_t>(c.npaths))) {
      std::fprintf(err,
                   "cfdlink-export: the report %s names %zu paths%s, %s holds %ld; is it the report of the "
                   "run that wrote it?\n",
                   report.c_str(), reported.size(), beyond > 0 ? (" up to path " + std::to_string(beyond)).c_str() : "",
                   input.c_str(), c.npaths);
    }
  }

  if (format.fits != nullptr) {
    // Whether the format can be made of this input, before anything is written.
    ExportSource source;
    // A statistics file holds no library, so the format sees a null pointer here. The report and
    // its faces are null in the same way when no report was given.
    source.library = c.statistics ? nullptr : &c.library;
    source.report = report.empty() ? nullptr : &summary;
    source.faces = report.empty() ? nullptr : &faces;
    source.options = &options;
    std::string why;
    bool wrong_use = false;
    std::vector<std::string> warnings;
    if (!format.fits(source, why, wrong_use, warnings)) {
      // Both cases exit with kUsage; wrong_use only decides whether the hint at --help is added.
      if (wrong_use) return usage_error(err, why);
      std::fprintf(err, "cfdlink-export: %s\n", why.c_str());
      return kUsage;
    }
    for (const std::string& w : warnings) std::fprintf(err, "cfdlink-export: warning: %s\n", w.c_str());
  }

  OutputFile file;
  std::FILE* sink = out;
  // Opening waits until the format has accepted the input, so a refusal leaves no trace at the
  // output path.
  if (output != "-") {
    sink = toolcli::open_output(file, output);
    if (sink == nullptr) {
      std::fprintf(err, "cfdlink-export: %s cannot be written: %s\n", output.c_str(), std::strerror(errno));
      return kBadInput;
    }
  }
  ExportSource source;
  source.input = input;
  if (!report.empty()) {
    source.report = &summary;
    source.faces = &faces;
  }
  std::unique_ptr<ExportFormat> writer = format.make(sink);
  Outcome r =
      write_table(in, c, *writer, report.empty() ? nullptr : &summary, report.empty() ? nullptr : &faces, &options, e);
  // Kept at once, as the commit, the discard and the printing below may change errno before the
  // message is made from it.
  int saved = errno;
  if (r == Outcome::Written && sink != out) {
    // commit returns an error number, 0 for success. A table that was written in full but could
    // not be put in place thus counts as a failed write, with the commit's own reason. Standard
    // output has nothing to commit.
    saved = file.commit();
    if (saved != 0) r = Outcome::WriteFailed;
  }
  file.discard();  // no half table left behind; the earlier one stays
  // The input can still prove bad while the table is being written, even though it passed the
  // check; e then holds the place and the reason.
  if (r == Outcome::BadInput) {
    damage(err, input, e);
    return kBadInput;
  }
  if (r == Outcome::WriteFailed) {
    const std::string where = sink == out ? std::string("standard output") : output;
    std::fprintf(err, "cfdlink-export: %s cannot be written: %s\n", where.c_str(), std::strerror(saved));
    return kBadInput;
  }
  return kWritten;
}

}  // namespace

// Works in two passes over the arguments: one for help and version, one for everything else. The
// second stops at the first argument that is wrong, so one mistake is reported per call. Checks
// that involve several options wait until the pass is over, which keeps the order of the options
// free.
int export_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // The ids start at 1 because answer_first returns 0 when neither option is there.
  enum {
    kOutput = 1,
    kFormat,
    kReport,
    kNorth,
    kNodeHeight,
    kTable,
    kPackage,
    kLibrary,
    kCs,
    kDivideBy,
    kHelp,
    kVersion
  };
  // Each row gives the id, the long name, the short letter and whether a value follows. -o has no
  // long name, and the others have no short letter.
  static constexpr toolcli::Option kOptions[] = {
      {kOutput, nullptr, 'o', true},
      {kFormat, "format", 0, true},
      {kReport, "report", 0, true},
      {kNorth, "north", 0, true},
      {kNodeHeight, "node-height", 0, true},
      {kTable, "table", 0, false},
      {kPackage, "package", 0, true},
      {kLibrary, "library", 0, true},
      {kCs, "cs", 0, true},
      {kDivideBy, "divide-by", 0, true},
      {kHelp, "help", 0, false},
      {kVersion, "version", 0, false},
  };
  // Comes before any complaint, so a line with an unknown option and --help still shows the help.
  // If both options are present, the first one wins.
  switch (toolcli::answer_first(argc, argv, kOptions, kHelp, kVersion)) {
    case kHelp: std::fputs(kUsageText, out); return kWritten;
    case kVersion: std::fprintf(out, "cfdlink-export %s\n", CFDLINK_VERSION); return kWritten;
  }

  std::string input, output = "-", report;
  bool have_input = false, have_output = false, have_format = false;
  // The first entry serves when --format is not given, so it has to remain the CSV format that the
  // usage text calls the default.
  const FormatEntry* format = &formats().front();
  ExportOptions options;
  unsigned given = 0;  // OptionBit of the options given
  // The option as the user spelled it, stored at the position of its bit. The size 7 and the bound
  // of the loop over the bits below have to grow together when an option bit is added.
  std::string given_name[7];
  bool have_library = false;
  toolcli::Args args(argc, argv, kOptions);
  for (toolcli::Arg a; args.next(a);) {
    using Kind = toolcli::Arg::Kind;
    if (a.kind == Kind::Operand) {
      if (have_input) return usage_error(err, "only one FILE can be exported at a time");
      input = a.value;
      have_input = true;
    } else if (a.kind == Kind::Unknown || a.kind == Kind::UnwantedValue) {
      return usage_error(err, "unknown option '" + a.text + "'");
    } else if (a.id == kOutput) {
      if (a.kind == Kind::MissingValue || a.value.empty()) return usage_error(err, "-o needs a file name");
      if (have_output) return usage_error(err, "-o is given twice");
      output = a.value;
      have_output = true;
    } else if (a.id == kReport) {
      if (a.kind == Kind::MissingValue || a.value.empty()) return usage_error(err, "--report needs a file name");
      // No separate flag is needed: an empty value is refused above, so a report that is not empty
      // was given before. --package relies on the same rule.
      if (!report.empty()) return usage_error(err, "--report is given twice");
      report = a.value;
    } else if (a.id == kNorth || a.id == kNodeHeight || a.id == kCs || a.id == kDivideBy) {
      // One row ties an option to its bit, its flag and value in options, the wording of its error
      // and its range check, so the four numeric options share one parser. A further one needs a
      // row here and its id in the condition above.
      struct Number {
        int id;
        unsigned bit;
        bool* has;
        double* value;
        const char* needs;
        bool (*ok)(double);
      };
      const Number numbers[] = {
          {kNorth, kTakesNorth, &options.has_north, &options.north, "a bearing in degrees",
           [](double) { return true; }},
          {kNodeHeight, kTakesNodeHeight, &options.has_node_height, &options.node_height, "a height in metres above 0",
           [](double v) { return v > 0.0; }},
          {kCs, kTakesCs, &options.has_cs, &options.cs, "a number above 0", [](double v) { return v > 0.0; }},
          {kDivideBy, kTakesDivideBy, &options.has_divide, &options.divide_by, "a pressure in Pa above 0",
           [](double v) { return v > 0.0; }},
      };
      for (const Number& n : numbers) {
        if (n.id != a.id) continue;
        if (a.kind == Kind::MissingValue) return usage_error(err, a.spelled + " needs " + n.needs);
        if (*n.has) return usage_error(err, a.spelled + " is given twice");
        const char* s = a.value.c_str();
        char* end = nullptr;
        // The whole text has to be a finite number: "12m" fails on the rest, "nan" on isfinite.
        // "1e999" overflows to infinity and is refused too, and "0" fails the options that need a
        // value above 0.
        const double v = std::strtod(s, &end);
        if (end == s || *end != '\0' || !std::isfinite(v) || !n.ok(v)) {
          return usage_error(err, a.spelled + " needs " + n.needs + ", not '" + a.value + "'");
        }
        *n.has = true;
        *n.value = v;
        given |= n.bit;
        // countr_zero turns the single bit into its position: 1 << 3 gives 3. It works as an index
        // only while each constant has exactly one bit set.
        given_name[std::countr_zero(n.bit)] = a.spelled;
      }
    } else if (a.id == kTable) {
      // Repeating --table changes nothing, so it is not refused as the options with a value are.
      options.table = true;
      given |= kTakesTable;
      given_name[std::countr_zero(static_cast<unsigned>(kTakesTable))] = a.spelled;
    } else if (a.id == kPackage) {
      if (a.kind == Kind::MissingValue || a.value.empty()) return usage_error(err, "--package needs a Modelica name");
      if (!options.package.empty()) return usage_error(err, "--package is given twice");
      options.package = a.value;
      given |= kTakesPackage;
      given_name[std::countr_zero(static_cast<unsigned>(kTakesPackage))] = a.spelled;
    } else if (a.id == kLibrary) {
      if (a.kind == Kind::MissingValue) return usage_error(err, "--library needs ibpsa or aixlib");
      if (have_library) return usage_error(err, "--library is given twice");
      // The comparison is exact, so "IBPSA" in capitals is refused; the option's lower-case word
      // is turned into the library's own spelling.
      if (a.value == "ibpsa") {
        options.library = "IBPSA";
      } else if (a.value == "aixlib") {
        options.library = "AixLib";
      } else if (a.value == "buildings") {
        options.library = "Buildings";
      } else {
        return usage_error(err, "--library needs ibpsa or aixlib, not '" + a.value + "'");
      }
      have_library = true;
      given |= kTakesLibrary;
      given_name[std::countr_zero(static_cast<unsigned>(kTakesLibrary))] = a.spelled;
    } else if (a.id == kFormat) {
      if (a.kind == Kind::MissingValue) return usage_error(err, "--format needs " + format_names());
      if (have_format) return usage_error(err, "--format is given twice");
      format = find_format(a.value);
      // Leaving here on an unknown name keeps format from being null after the loop, where it is
      // used without a further test.
      if (format == nullptr) return usage_error(err, "--format needs " + format_names() + ", not '" + a.value + "'");
      have_format = true;
    }
  }
  // An empty argument counts as an operand and sets have_input, so the text has to be tested as
  // well.
  if (!have_input || input.empty()) return usage_error(err, "no FILE given");
  // An option the format does not read would be silently lost.
  for (unsigned bit = 0; bit < 7; ++bit) {
    if ((given & (1u << bit)) == 0 || (format->takes & (1u << bit)) != 0) continue;
    std::vector<std::string> names;
    for (const FormatEntry& f : formats())
      if ((f.takes & (1u << bit)) != 0) names.push_back(f.name);
    std::string takers;
    // Joins the names as a sentence would: "a", "a or b", "a, b or c".
    for (std::size_t i = 0; i < names.size(); ++i)
      takers += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return usage_error(err, given_name[bit] + " is for --format " + takers + ", not " + format->name);
  }
  options.input = input;
  // The commit would put the table in the place of its own source. "-" is left out because it
  // names no file.
  if (output != "-" && same_file(input, output)) {
    return usage_error(err, "the table '" + output + "' would replace " + input + "; name another with -o");
  }

  if (output != "-" && !report.empty() && same_file(report, output)) {
    return usage_error(err, "the table '" + output + "' would replace the report " + report + "; name another with -o");
  }
  // By the time the message is printed, the locals of run are gone and the input is closed. Other
  // exceptions are not caught here and pass on to the caller.
  try {
    options.report = report;
    return run(input, output, report, *format, options, out, err);
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "cfdlink-export: out of memory\n");
    return kBadInput;
  }
}

}  // namespace exporter
