/*
 * Runs the export tool from its arguments to its exit status. Help and version are answered first,
 * then the options are collected and checked, and after that the output is opened and export_file
 * does the work. The result is settled before any message is printed: closing the output can still
 * turn success into a failed write, and a named output is removed after any failure. The stream
 * passed in as out is used but not closed here.
 */
#include "export_cli.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "export_table.h"
#include "text_lines.h"
#include "tool_cli.h"

namespace exporter {

namespace {

const char kUsageText[] =
    "Usage: cfdlink-export FILE [--format csv|json] [-o OUT]\n"
    "\n"
    "Writes a profile library (.lb2, .cfdlb2, either layout) or a statistics\n"
    "file (.sta) as a tidy table: for a library one row per path and entry\n"
    "(path, id, key, key_kind, value; key_kind is angle or time), for a\n"
    "statistics file one row per path (path, id, minimum, maximum, average).\n"
    "Numbers are written in the shortest form that reads back to the same\n"
    "value. The kind of FILE is told by its first line.\n"
    "\n"
    "  --format csv|json  CSV with a head line (default), or a JSON array with\n"
    "                     one object per row (a value that is no number is null)\n"
    "  -o OUT             write the table here (default, and -: standard output)\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 written, 1 unreadable or damaged FILE or unwritable table,\n"
    "2 wrong use.\n";

// Returns the exit status as well, so a caller can report and leave in one statement.
int usage_error(std::FILE* err, const std::string& text) {
  std::fprintf(err, "cfdlink-export: %s\nTry 'cfdlink-export --help'.\n", text.c_str());
  return kUsage;
}

}  // namespace

int export_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // The ids start at 1 because answer_first returns 0 for "neither found".
  enum { kOutput = 1, kFormat, kHelp, kVersion };
  static constexpr toolcli::Option kOptions[] = {
      {kOutput, nullptr, 'o', true},
      {kFormat, "format", 0, true},
      {kHelp, "help", 0, false},
      {kVersion, "version", 0, false},
  };
  // This runs before any checking, so "--help" is answered even beside an unknown option.
  switch (toolcli::answer_first(argc, argv, kOptions, kHelp, kVersion)) {
    case kHelp:
      std::fputs(kUsageText, out);
      return kWritten;
    case kVersion:
      std::fprintf(out, "cfdlink-export %s\n", CFDLINK_VERSION);
      return kWritten;
  }

  std::string input, output = "-";
  // Separate flags are needed because the values cannot show a repeat: "-o -" and "--format csv"
  // set what is already the default.
  bool have_input = false, have_output = false, have_format = false;
  Format format = Format::Csv;
  toolcli::Args args(argc, argv, kOptions);
  for (toolcli::Arg a; args.next(a);) {
    using Kind = toolcli::Arg::Kind;
    if (a.kind == Kind::Operand) {
      if (have_input) return usage_error(err, "only one FILE can be exported at a time");
      input = a.value;
      have_input = true;
    } else if (a.kind == Kind::Unknown || a.kind == Kind::UnwantedValue) {
      // The whole argument is quoted, so "--help=1" is reported as it was typed.
      return usage_error(err, "unknown option '" + a.text + "'");
    } else if (a.id == kOutput) {
      // An empty name, as from -o "", is refused here like a missing one.
      if (a.kind == Kind::MissingValue || a.value.empty()) return usage_error(err, "-o needs a file name");
      if (have_output) return usage_error(err, "-o is given twice");
      output = a.value;
      have_output = true;
    } else if (a.id == kFormat) {
      if (a.kind == Kind::MissingValue) return usage_error(err, "--format needs csv or json");
      if (have_format) return usage_error(err, "--format is given twice");
      if (a.value == "csv") {
        format = Format::Csv;
      } else if (a.value == "json") {
        format = Format::Json;
      } else {
        return usage_error(err, "--format needs csv or json, not '" + a.value + "'");
      }
      have_format = true;
    }
  }
  // An empty operand sets have_input, so the name itself is tested too.
  if (!have_input || input.empty()) return usage_error(err, "no FILE given");
  // This must come before fopen, since opening with "wb" would empty the input before it is read.
  if (output != "-" && plot::same_file(input, output)) {
    return usage_error(err, "the table '" + output + "' would replace " + input + "; name another with -o");
  }

  std::FILE* sink = out;
  if (output != "-") {
    sink = std::fopen(output.c_str(), "wb");
    if (sink == nullptr) {
      std::fprintf(err, "cfdlink-export: %s cannot be written: %s\n", output.c_str(), std::strerror(errno));
      return kBadInput;
    }
  }
  plot::LibraryError e;
  Outcome r = export_file(input, sink, format, e);
  // errno is kept at once, because fclose and the calls after it may change it before the message
  // is built.
  int saved = errno;
  // Buffered data may reach the disk only at fclose, so its result counts as part of the write. An
  // earlier failure is kept, as it names the real cause.
  if (sink != out && std::fclose(sink) != 0 && r == Outcome::Written) {
    r = Outcome::WriteFailed;
    saved = errno;
  }
  if (r != Outcome::Written && sink != out) plot::remove_partial_output(output);  // no half table left behind
  if (r == Outcome::BadInput) {
    // A line number of 0 means that the error belongs to the file as a whole, such as one that
    // cannot be opened.
    if (e.line > 0) {
      std::fprintf(err, "cfdlink-export: %s:%ld: %s\n", input.c_str(), e.line, e.message.c_str());
    } else {
      std::fprintf(err, "cfdlink-export: %s %s\n", input.c_str(), e.message.c_str());
    }
    return kBadInput;
  }
  if (r == Outcome::WriteFailed) {
    const std::string where = sink == out ? std::string("standard output") : output;
    std::fprintf(err, "cfdlink-export: %s cannot be written: %s\n", where.c_str(), std::strerror(saved));
    return kBadInput;
  }
  return kWritten;
}

}  // namespace exporter
