#include "options_mode.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cfdlink_version.h"
#include "cli.h"
#include "driver.h"
#include "output_file.h"
#include "path_names.h"
#include "run_report.h"

namespace {

const char kUsageLine[] =
    "Usage: cfdlink [--source vexa|pyx] [--link wind|contaminant] [--species N] [--report FILE] [--] PROJECT\n";

// A usage error: the message and the usage line on the error stream.
struct UsageError {
  std::string text;
};

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

bool regular_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The first bytes of a contaminant database: a PYX stream opens with its
// record 1 framed by two lengths of 24; a Vexa database with its reference
// point and its kind. `nspecies` is the Vexa database's species count (-1 unknown).
bool looks_like_pyx(const std::string& path, std::int32_t& nspecies) {
  nspecies = -1;
  unsigned char b[68] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  const std::size_t got = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  auto int32_at = [&](std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
                                     static_cast<std::uint32_t>(b[at + 2]) << 16 |
                                     static_cast<std::uint32_t>(b[at + 3]) << 24);
  };
  if (got >= 32 && int32_at(0) == 24 && int32_at(28) == 24) return true;
  if (got >= 68) nspecies = int32_at(64);  // after the point, the kind and nine words
  return false;
}

void check_choice(const char* option, const std::string& value, const char* const* names, const char* codes,
                  const char* allowed, char& out) {
  for (int k = 0; names[k] != nullptr; ++k) {
    if (value == names[k]) {
      out = codes[k];
      return;
    }
  }
  throw UsageError{std::string(option) + " takes " + allowed + ", not \"" + value + "\""};
}

}  // namespace

bool wants_options(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) return false;
  for (int i = 1; i < argc; ++i) {
    if (starts_with(argv[i], "--")) return true;
  }
  return false;
}

bool parse_options(RunState& st, int argc, char** argv, Options& o) {
  static const char* const kSources[] = {"vexa", "pyx", "ruv", nullptr};
  static const char* const kLinks[] = {"wind", "contaminant", nullptr};
  try {
    bool ended = false;
    bool have_project = false;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (ended || !starts_with(argv[i], "--")) {
        if (have_project) throw UsageError{"one PROJECT only, but \"" + o.project + "\" and \"" + arg + "\" are given"};
        o.project = arg;
        have_project = true;
        continue;
      }
      if (arg == "--") {
        ended = true;
        continue;
      }
      if (arg == "--help") {
        o.help = true;
        continue;
      }
      if (arg == "--version") {
        o.version = true;
        continue;
      }
      // --name value or --name=value
      std::string name = arg, value;
      bool have_value = false;
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        have_value = true;
      }
      const bool known = name == "--source" || name == "--link" || name == "--species" || name == "--report";
      if (!known) {
        throw UsageError{"unknown option " + name +
                         " (allowed: --source, --link, --species, --report, --help, --version, --)"};
      }
      if (!have_value) {
        if (i + 1 >= argc) {
          const char* what = name == "--source"    ? "vexa or pyx"
                             : name == "--link"    ? "wind or contaminant"
                             : name == "--species" ? "a species number from 1"
                                                   : "a file name";
          throw UsageError{name + " needs a value: " + what};
        }
        value = argv[++i];
      }
      if (name == "--source") {
        check_choice("--source", value, kSources, "132", "vexa or pyx", o.source);
      } else if (name == "--link") {
        check_choice("--link", value, kLinks, "12", "wind or contaminant", o.link);
      } else if (name == "--species") {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > 1000000) {
          throw UsageError{"--species takes a whole number from 1 to the species the database holds, not \"" +
                           value + "\""};
        }
        o.species = static_cast<int>(n);
      } else {
        if (value.empty()) throw UsageError{"--report needs a file name"};
        o.report = value;
      }
    }
    if (o.help || o.version) return true;
    if (!have_project || o.project.empty()) throw UsageError{"no PROJECT given"};
    return true;
  } catch (const UsageError& e) {
    std::fprintf(st.err, "cfdlink: %s\n%s", e.text.c_str(), kUsageLine);
    o.error = e.text;
    return false;
  }
}

namespace {

// Decides the source and link from the options and the files beside the
// project, and the species of a Vexa contaminant database.
void settle_choices(RunState& st, const Options& o) {
  const std::string wdb = merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, ".wdb");
  const std::string cdb = merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, ".cdb");
  const bool have_wdb = regular_file(wdb), have_cdb = regular_file(cdb);
  char link = o.link;
  if (link == 0) {
    if (have_wdb && have_cdb) {
      throw UsageError{"--link is required: both " + wdb + " and " + cdb +
                       " lie beside the project (allowed: wind, contaminant)"};
    }
    if (!have_wdb && !have_cdb) {
      stop_file(st, "No database lies beside the project file %s: neither %s nor %s is there,exit\n",
                st.pld_path.c_str(), wdb.c_str(), cdb.c_str());
    }
    link = have_wdb ? '1' : '2';
  }
  std::int32_t nspecies = -1;
  const bool pyx_bytes = link == '2' && have_cdb && looks_like_pyx(cdb, nspecies);
  char source = o.source;
  if (source == 0) source = link == '2' && pyx_bytes ? '3' : '1';
  st.source_kind = source;
  st.link_kind = link;

  const bool vexa_contaminant = source == '1' && link == '2';
  if (o.species != 0 && !vexa_contaminant) {
    throw UsageError{"--species applies to a Vexa contaminant database only"};
  }
  if (vexa_contaminant) {
    if (o.species == 0 && nspecies > 1) {
      throw UsageError{"--species is required: " + cdb + " holds " + std::to_string(nspecies) +
                       " species (allowed: 1 to " + std::to_string(nspecies) + ")"};
    }
    if (o.species != 0 && nspecies >= 1 && o.species > nspecies) {
      throw UsageError{"--species " + std::to_string(o.species) + " is not in " + cdb + ", which holds " +
                       std::to_string(nspecies) + " species (allowed: 1 to " + std::to_string(nspecies) + ")"};
    }
    st.species = o.species != 0 ? o.species : 1;
    st.species_highest = nspecies >= 1 ? nspecies : 5;
  }
}

// Writes the report atomically; false (with a message) when it could not be written.
bool write_report(RunState& st, const std::string& path, const std::string& text) {
  OutputFile out;
  std::FILE* f = out.open(path);
  int error = f == nullptr ? (errno != 0 ? errno : EIO) : 0;
  if (f != nullptr) {
    std::fwrite(text.data(), 1, text.size(), f);
    error = out.commit();
  }
  if (error != 0) {
    std::fprintf(st.err, "cfdlink: the report %s could not be written (%s)\n", path.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

}  // namespace

int run_options(RunState& st, int argc, char** argv) {
  Options o;
  ReportInput report;
  report.program_version = CFDLINK_VERSION;
  if (!parse_options(st, argc, argv, o)) {
    // A report named before the slip still tells what went wrong.
    report.usage_error = o.error;
    report.exit_status = kExitUsage;
    if (!o.report.empty()) write_report(st, o.report, report_json(st, report));
    return kExitUsage;
  }
  if (o.help || o.version) {
    char* info[] = {argv[0], const_cast<char*>(o.help ? "--help" : "--version"), nullptr};
    answer_info_request(st, 2, info);
    return 0;
  }
  st.pauses = false;
  st.unmatched_once = true;
  st.end_told = true;
  st.idle_prompts = false;
  int status = kExitStopped;
  try {
    start_run(st);
    set_project_name(st, o.project.c_str());
    read_project_file(st, false);
    report.project_read = true;
    for (long i = 1; i <= st.npaths; ++i) report.project_points.push_back({st.x[i], st.y[i], st.z[i]});
    settle_choices(st, o);
    open_database(st);
    open_library(st);
    report.database_read = true;
    read_database(st, 0);
    write_outputs(st);
    report.outputs.push_back("library");
    if (st.source_kind == '3') {
      report.outputs.push_back("statistics");
      report.statistics_path = merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, ".sta");
    }
    const std::int32_t missed = paths_unlocated(st);
    std::fprintf(st.out, "%d of %d flow paths located, %d on no building surface\n", st.npaths - missed, st.npaths,
                 missed);
    status = missed == 0 ? kExitWritten : kExitUnlocated;
  } catch (const RunStop& stop) {
    report.stop = stop;
    status = kExitStopped;
  } catch (const UsageError& e) {
    std::fprintf(st.err, "cfdlink: %s\n%s", e.text.c_str(), kUsageLine);
    report.usage_error = e.text;
    status = kExitUsage;
  }
  std::fflush(st.out);
  report.exit_status = status;
  if (!o.report.empty()) {
    if (!write_report(st, o.report, report_json(st, report)) && status != kExitUsage) status = kExitStopped;
  }
  return status;
}
