#include "export_cli.h"

#include <algorithm>
#include <cerrno>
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

const char kUsageText[] =
    "Usage: cfdlink-export FILE [--format csv|json] [-o OUT] [--report REPORT]\n"
    "\n"
    "Writes a profile library (.lb2, .cfdlb2, either layout) or a statistics\n"
    "file (.sta) as a tidy table: for a library one row per path and entry\n"
    "(path, id, key, key_kind, value; key_kind is relative-angle, a wind angle\n"
    "relative to the path's face, or time, or average for the window average\n"
    "that closes each path of a PYX library), for a statistics file one row per\n"
    "path (path, id, minimum, maximum, average). Numbers are written in the\n"
    "shortest form that reads back to the same value. The kind of FILE is told\n"
    "by its first line; FILE may be a pipe, it is read once.\n"
    "\n"
    "  --format csv|json  CSV with a head line (default), or a JSON array with\n"
    "                     one object per row (a value that is no number is null)\n"
    "  -o OUT             write the table here (default, and -: standard output);\n"
    "                     an earlier OUT is replaced only by a complete table\n"
    "  --report REPORT    the run report (JSON) of the run that wrote FILE: each\n"
    "                     row also names its path's face (face; empty, or null,\n"
    "                     for a path the run located nowhere)\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 written, 1 unreadable or damaged FILE or REPORT, unwritable\n"
    "table or not enough memory, 2 wrong use.\n";

int usage_error(std::FILE* err, const std::string& text) {
  std::fprintf(err, "cfdlink-export: %s\nTry 'cfdlink-export --help'.\n", text.c_str());
  return kUsage;
}

void damage(std::FILE* err, const std::string& input, const profiles::LibraryError& e) {
  if (e.line > 0) {
    std::fprintf(err, "cfdlink-export: %s:%ld: %s\n", input.c_str(), e.line, e.message.c_str());
  } else {
    std::fprintf(err, "cfdlink-export: %s %s\n", input.c_str(), e.message.c_str());
  }
}

int run(const std::string& input, const std::string& output, const std::string& report, const FormatEntry& format,
        std::FILE* out, std::FILE* err) {
  profiles::ReportSummary summary;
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
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{in};
  // The whole input is checked before an earlier table is touched.
  Checked c;
  if (!check_input(in, c, e)) {
    damage(err, input, e);
    return kBadInput;
  }

  std::vector<std::string> faces;
  if (!report.empty()) {
    faces.resize(static_cast<std::size_t>(c.npaths));
    long beyond = 0;
    for (const profiles::ReportedPath& r : reported) {
      if (r.number > c.npaths) {
        beyond = std::max(beyond, r.number);
      } else if (r.known && r.located) {
        faces[static_cast<std::size_t>(r.number - 1)] = r.face;
      }
    }
    if (beyond > 0 || reported.size() != static_cast<std::size_t>(c.npaths)) {
      std::fprintf(err, "cfdlink-export: the report %s names %zu paths%s, %s holds %ld; is it the report of the "
                   "run that wrote it?\n", report.c_str(), reported.size(),
                   beyond > 0 ? (" up to path " + std::to_string(beyond)).c_str() : "", input.c_str(), c.npaths);
    }
  }

  OutputFile file;
  std::FILE* sink = out;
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
  Outcome r = write_table(in, c, *writer, source, e);
  int saved = errno;
  if (r == Outcome::Written && sink != out) {
    saved = file.commit();
    if (saved != 0) r = Outcome::WriteFailed;
  }
  file.discard();  // no half table left behind; the earlier one stays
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

int export_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
  enum { kOutput = 1, kFormat, kReport, kHelp, kVersion };
  static constexpr toolcli::Option kOptions[] = {
      {kOutput, nullptr, 'o', true},
      {kFormat, "format", 0, true},
      {kReport, "report", 0, true},
      {kHelp, "help", 0, false},
      {kVersion, "version", 0, false},
  };
  switch (toolcli::answer_first(argc, argv, kOptions, kHelp, kVersion)) {
    case kHelp:
      std::fputs(kUsageText, out);
      return kWritten;
    case kVersion:
      std::fprintf(out, "cfdlink-export %s\n", CFDLINK_VERSION);
      return kWritten;
  }

  std::string input, output = "-", report;
  bool have_input = false, have_output = false, have_format = false;
  const FormatEntry* format = &formats().front();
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
      if (!report.empty()) return usage_error(err, "--report is given twice");
      report = a.value;
    } else if (a.id == kFormat) {
      if (a.kind == Kind::MissingValue) return usage_error(err, "--format needs " + format_names());
      if (have_format) return usage_error(err, "--format is given twice");
      format = find_format(a.value);
      if (format == nullptr) return usage_error(err, "--format needs " + format_names() + ", not '" + a.value + "'");
      have_format = true;
    }
  }
  if (!have_input || input.empty()) return usage_error(err, "no FILE given");
  if (output != "-" && profiles::same_file(input, output)) {
    return usage_error(err, "the table '" + output + "' would replace " + input + "; name another with -o");
  }

  if (output != "-" && !report.empty() && profiles::same_file(report, output)) {
    return usage_error(err, "the table '" + output + "' would replace the report " + report + "; name another with -o");
  }
  try {
    return run(input, output, report, *format, out, err);
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "cfdlink-export: out of memory\n");
    return kBadInput;
  }
}

}  // namespace exporter