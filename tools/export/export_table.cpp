/*
 * Reads an input twice from one stream: check_input goes through it whole to learn its kind and
 * find any damage, then write_table reads it again and feeds the chosen writer. The stream must be
 * able to rewind, since check_input leaves it at its start for the second reading. What the first
 * reading put in Checked decides which reader the second one uses, and its library head is the one
 * a writer's begin() sees.
 */
#include "export_table.h"

#include "text_lines.h"

namespace exporter {

const char kRelativeAngle[] = "relative-angle";
const char kTime[] = "time";
const char kAverage[] = "average";

namespace {

// Whether the first line of in is a statistics file's head; in is left at its start.
bool is_statistics(std::FILE* in) {
  bool stats = false;
  try {
    profiles::LineReader lines(in, "a profile library or a statistics file");
    std::string line;
    if (lines.next(line)) {
      std::string_view s = line;
      if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
      stats = profiles::trim(s) == profiles::kStatisticsHead;
    }
  } catch (const profiles::Damage&) {
    // The library reader names the damage.
  }
  std::rewind(in);
  return stats;
}

}  // namespace

bool check_input(std::FILE* in, Checked& c, profiles::LibraryError& err, bool keep_paths) {
  err = profiles::LibraryError{};
  c = Checked{};
  c.statistics = is_statistics(in);
  bool ok = false;
  if (c.statistics) {
    profiles::Statistics st;
    ok = profiles::read_statistics(in, st, err);
    c.npaths = static_cast<long>(st.paths.size());
  } else {
    profiles::ReadOptions check;
    if (!keep_paths) check.keep_paths = 0;
    ok = profiles::read_library(in, check, c.library, err);
    c.npaths = c.library.npaths;
  }
  std::rewind(in);
  return ok;
}

Outcome write_table(std::FILE* in, const Checked& c, ExportFormat& format, const profiles::ReportSummary* report,
                    const std::vector<std::string>* faces, const ExportOptions* options, profiles::LibraryError& err) {
  err = profiles::LibraryError{};
  ExportSource source;
  source.options = options;
  source.report = report;
  source.faces = faces;
  if (c.statistics) {
    profiles::Statistics st;
    if (!profiles::read_statistics(in, st, err)) return Outcome::BadInput;
    source.statistics = &st;
    format.begin(source);
    return format.end() ? Outcome::Written : Outcome::WriteFailed;
  }
  source.library = &c.library;
  format.begin(source);
  profiles::ReadOptions pass;
  pass.keep_paths = 0;
  pass.on_path = [&](const profiles::PathProfile& p) { format.path(p); };
  profiles::Library lib;
  // Changed since it was checked: what was written so far is of no use.
  if (!profiles::read_library(in, pass, lib, err)) return Outcome::BadInput;
  if (lib.keys != c.library.keys || lib.pyx != c.library.pyx) {
    err.line = 0;
    err.message = "changed while it was read";
    return Outcome::BadInput;
  }
  return format.end() ? Outcome::Written : Outcome::WriteFailed;
}

}  // namespace exporter
