#include "options_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "cfdlink_version.h"
#include "cli.h"
#include "cli_args.h"
#include "db_kinds.h"
#include "driver.h"
#include "output_file.h"
#include "path_names.h"
#include "report.h"
#include "run_report.h"

namespace fs = std::filesystem;

namespace {

const char kUsageLine[] =
    "Usage: cfdlink [--source vexa|pyx] [--link wind|contaminant] [--species N] [--report FILE] [--strict] "
    "[--threads N] [--] PROJECT\n";

// A usage error: the message and the usage line on the error stream.
struct UsageError {
  std::string text;
};

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

bool regular_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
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
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0 ||
                    std::strcmp(argv[1], "-h") == 0)) {
    return false;
  }
  for (int i = 1; i < argc; ++i) {
    if (starts_with(argv[i], "--")) return true;
  }
  return false;
}

namespace {

enum OptionId { kSource = 1, kLink, kSpecies, kReport, kStrict, kThreads, kHelp, kVersion };

constexpr cli::Option kOptions[] = {
    {kSource, "source", 0, true}, {kLink, "link", 0, true},        {kSpecies, "species", 0, true},
    {kReport, "report", 0, true}, {kStrict, "strict", 0, false},   {kThreads, "threads", 0, true},
    {kHelp, "help", 'h', false},  {kVersion, "version", 0, false},
};

// A lone "-h" is the one short option: any other argument with one dash is
// the project. A value that stands where an option would is taken for the
// option it looks like, so "--report --link wind" never makes a file named "--link".
constexpr cli::Rules kRules{.clusters = false, .refuse_option_values = true};

// One option that is not help or version, as the walker gave it.
void take_option(const cli::Arg& a, Options& o, std::vector<int>& given) {
  static const char* const kSources[] = {"vexa", "pyx", "ruv", nullptr};
  static const char* const kLinks[] = {"wind", "contaminant", nullptr};
  const std::string& name = a.spelled;
  const bool twice = std::find(given.begin(), given.end(), a.id) != given.end();
  given.push_back(a.id);
  if (a.id == kStrict) {
    if (a.kind == cli::Arg::Kind::UnwantedValue) throw UsageError{"--strict takes no value"};
    if (twice) throw UsageError{"--strict is given twice"};
    o.strict = true;
    return;
  }
  if (a.kind != cli::Arg::Kind::Option) {
    const char* what = a.id == kSource    ? "vexa or pyx"
                       : a.id == kLink    ? "wind or contaminant"
                       : a.id == kSpecies ? "a species number from 1"
                       : a.id == kThreads ? kThreadsAllowed
                                          : "a file name";
    if (a.kind == cli::Arg::Kind::MissingValue) throw UsageError{name + " needs a value: " + what};
    throw UsageError{name + " needs a value: " + what + ", not the option " + a.value};
  }
  if (twice) throw UsageError{name + " is given twice"};
  const std::string& value = a.value;
  if (a.id == kSource) {
    check_choice("--source", value, kSources, "132", "vexa or pyx", o.source);
  } else if (a.id == kLink) {
    check_choice("--link", value, kLinks, "12", "wind or contaminant", o.link);
  } else if (a.id == kSpecies) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > 1000000) {
      throw UsageError{"--species takes a whole number from 1 to the species the database holds, not \"" + value +
                       "\""};
    }
    o.species = static_cast<int>(n);
  } else if (a.id == kThreads) {
    o.threads = thread_count(value.c_str());
    if (o.threads == 0) throw UsageError{std::string("--threads takes ") + kThreadsAllowed + ", not \"" + value + "\""};
  } else {
    if (value.empty()) throw UsageError{"--report needs a file name"};
    o.report = value;
  }
}

}  // namespace

bool parse_options(int argc, char** argv, Options& o) {
  // Every argument is read, also past a slip, so that a report named
  // anywhere is known (and checked) whatever else is wrong.
  bool have_project = false;
  std::vector<int> given;
  auto note = [&](const std::string& text) {
    if (o.error.empty()) o.error = text;
  };
  cli::Args args(argc, argv, kOptions, kRules);
  for (cli::Arg a; args.next(a);) {
    using Kind = cli::Arg::Kind;
    if (a.kind == Kind::Operand) {
      if (have_project) {
        note("one PROJECT only, but \"" + o.project + "\" and \"" + a.value + "\" are given");
      } else {
        o.project = a.value;
        have_project = true;
      }
    } else if (a.kind == Kind::Unknown || ((a.id == kHelp || a.id == kVersion) && a.kind != Kind::Option)) {
      note("unknown option " + a.spelled +
           " (allowed: --source, --link, --species, --report, --strict, --threads, --help, --version, --)");
    } else if (a.id == kHelp) {
      o.help = true;
    } else if (a.id == kVersion) {
      o.version = true;
    } else {
      try {
        take_option(a, o, given);
      } catch (const UsageError& e) {
        note(e.text);
      }
    }
  }
  if (o.error.empty() && !o.help && !o.version && (!have_project || o.project.empty())) note("no PROJECT given");
  return o.error.empty();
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
      stop_file(st, StopCode::kDatabaseMissing,
                "No database lies beside the project file %s: neither %s nor %s is there,exit\n", st.pld_path.c_str(),
                wdb.c_str(), cdb.c_str());
    }
    link = have_wdb ? '1' : '2';
  }
  // The kind the bytes of the link's database show, unless --source names one.
  const db_kinds::Row& named = db_kinds::row(link == '1' ? db_kinds::Kind::Wdb : db_kinds::Kind::VexaCdb);
  const std::string& db = link == '1' ? wdb : cdb;
  db_kinds::Head head;
  const bool there = link == '1' ? have_wdb : have_cdb;
  const db_kinds::Row* found = there ? db_kinds::of_bytes(named.db_ext, db, &head) : &named;
  st.source_kind = o.source != 0 ? o.source : found->source;
  st.link_kind = link;
  const db_kinds::Row* kind = db_kinds::of_run(st);
  std::int32_t nspecies = -1;
  if (kind == found && kind->species_in_head != nullptr) nspecies = kind->species_in_head(head);

  const bool vexa_contaminant = kind != nullptr && kind->chooses_species;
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

// The usage error of a report that would replace a file the run reads or
// may write, whichever source and link it takes; "" when there is none.
std::string report_clash(RunState& st, const Options& o) {
  if (o.report.empty() || o.project.empty()) return "";
  std::string drive, dir, name;
  split_name(st, o.project, drive, dir, name);
  static const char* const kFiles[][2] = {
      {".pld", "the project file"},           {".wdb", "the wind database"},
      {".cdb", "the contaminant database"},   {".lb2", "the wind pressure library"},
      {".cfdlb2", "the contaminant library"}, {".sta", "the statistics file"},
  };
  for (const auto& [ext, what] : kFiles) {
    const std::string file = merge_name(st, drive, dir, name, ext);
    if (same_file(o.report, file)) {
      return "--report " + o.report + " is " + what + " " + file + " of this run: name the report another file";
    }
  }
  return "";
}

void usage_message(RunState& st, const std::string& text, const std::string& also = "") {
  std::fprintf(st.err, "cfdlink: %s\n", text.c_str());
  if (!also.empty()) std::fprintf(st.err, "cfdlink: %s\n", also.c_str());
  std::fputs(kUsageLine, st.err);
}

// The FATAL report of memory exhausted outside the tracked arrays (a string,
// a vector); the stop it makes.
RunStop memory_stop(RunState& st, const char* tag) {
  try {
    report_msg(st, kFatal, __FILE__, __LINE__, {"Insufficient memory to allocate: ", tag, ""});
  } catch (const RunStop& stop) {
    return stop;
  } catch (const std::bad_alloc&) {
  }
  return make_stop(StopKind::kFatal, StopCode::kFatal, {});
}

// The report's text; when memory does not suffice for all of it, a small one
// that tells only the outputs written and the want of memory (`least` is
// then set). False when not even that could be made.
// With `small_only` the full report is known not to fit and in.stop tells so.
bool report_text(RunState& st, const ReportInput& in, std::string& text, bool& least, bool small_only = false) {
  least = false;
  if (!small_only) {
    try {
      text = report_json(st, in);
      return true;
    } catch (const std::bad_alloc&) {
    }
  }
  least = true;
  // The run's own stop, when it stopped, tells more than the report's want of memory.
  RunStop stop = small_only && in.stop ? *in.stop : memory_stop(st, "run report");
  if (in.stop) stop = *in.stop;
  try {
    std::string().swap(text);
    ReportInput small;
    small.program_version = in.program_version;
    small.outputs = in.outputs;
    small.statistics_path = in.statistics_path;
    small.stop = stop;
    small.exit_status = kExitStopped;
    text = report_json(st, small);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Writes the report through `out` (opened here unless it is open already),
// its text made now unless `ready` holds it; false, with a message, when it
// could not be written. A report cut short for want of memory makes the
// run's status 1.
bool write_report(RunState& st, OutputFile& out, const std::string& path, const ReportInput& in, int& status,
                  const std::string* ready = nullptr, bool small_only = false) {
  std::string text;
  bool least = false;
  int error = ENOMEM;
  if (ready != nullptr || report_text(st, in, text, least, small_only)) {
    const std::string& body = ready != nullptr ? *ready : text;
    std::FILE* f = out.is_open() ? out.stream() : out.open(path);
    error = f == nullptr ? (errno != 0 ? errno : EIO) : 0;
    if (f != nullptr) {
      std::fwrite(body.data(), 1, body.size(), f);
      error = out.commit();
    }
  } else {
    out.discard();
  }
  if (least || error != 0) status = kExitStopped;
  if (error != 0) {
    std::fprintf(st.err, "cfdlink: the report %s could not be written (%s)\n", path.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

// The database the run's source and link ask for; a stop with the dialogue's
// text and the name looked for when it is not there.
void open_database_told(RunState& st) {
  const db_kinds::Row* kind = db_kinds::of_run(st);
  if (kind == nullptr) return;
  refuse_unread_frame(st);
  const std::string written = st.db_path;  // the project file's own name, which the dialogue does not use
  name_database(st);
  if (open_database_file(st)) return;
  const int error = errno != 0 ? errno : ENOENT;
  const char* dialogue = kind->missing_text;
  const std::string looked = st.db_path;
  std::string note;
  if (!written.empty() && fs::path(written).filename() != fs::path(looked).filename()) {
    note = " (named after the project file; the name " + written + " written in it is not used)";
  }
  stop_file(st, StopCode::kDatabaseMissing, "%sThe database looked for is %s%s: %s\n", dialogue, looked.c_str(),
            note.c_str(), std::strerror(error));
}

void print_warnings(RunState& st, const std::vector<PlausibilityWarning>& ws) {
  for (const PlausibilityWarning& w : ws) std::fprintf(st.err, "warning: %s\n", w.text.c_str());
  std::fflush(st.err);
}

}  // namespace

namespace {

// What the steps of an options-mode run and its report share.
struct OptionsRun {
  Options o;
  ReportInput report;
  OutputFile report_out;
  std::string written_report;  // the report of a written run, made before its outputs
  bool report_too_large = false;
  bool warned = false;
};

// Reads and checks the whole command line and makes the report's temporary;
// a status when the run ends there.
std::optional<int> begin_run(RunState& st, int argc, char** argv, OptionsRun& r) {
  Options& o = r.o;
  bool parsed = parse_options(argc, argv, o);
  // The option beats the variable, which is read only without it.
  if (parsed && !o.help && !o.version && o.threads == 0) {
    std::string wrong;
    o.threads = threads_from_environment(wrong);
    if (o.threads == 0) {
      o.error = std::string(kThreadsVariable) + " takes " + kThreadsAllowed + ", not \"" + wrong + "\"";
      parsed = false;
    }
  }
  if (o.threads > 0) st.threads = o.threads;
  start_run(st);
  // A report never replaces a file of the run, whatever else is wrong:
  // refused before anything is written, the report included.
  if (const std::string clash = report_clash(st, o); !clash.empty()) {
    usage_message(st, o.error.empty() ? clash : o.error, o.error.empty() ? "" : clash);
    return kExitUsage;
  }
  if (!parsed) {
    usage_message(st, o.error);
    r.report.usage_error = o.error;
    r.report.exit_status = kExitUsage;
    int ignored = kExitUsage;
    if (!o.report.empty()) write_report(st, r.report_out, o.report, r.report, ignored);
    return kExitUsage;
  }
  if (o.help || o.version) {
    char* info[] = {argv[0], const_cast<char*>(o.help ? "--help" : "--version"), nullptr};
    answer_info_request(st, 2, info);
    return 0;
  }
  // A report that cannot be made stops the run before any output is replaced.
  if (!o.report.empty() && r.report_out.open(o.report) == nullptr) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(st.err, "cfdlink: the report %s could not be written (%s)\n", o.report.c_str(), std::strerror(error));
    return kExitStopped;
  }
  return std::nullopt;
}

void warn_once(RunState& st, OptionsRun& r) {
  if (r.warned) return;
  r.warned = true;
  r.report.warnings = run_warnings(st, r.report);
  print_warnings(st, r.report.warnings);
}

// The steps of a translation; the report of a written run is made before any
// output is replaced, so memory that does not suffice for it stops the run
// first. Returns the status of the written run.
int translate(RunState& st, OptionsRun& r) {
  ReportInput& report = r.report;
  set_project_name(st, r.o.project.c_str());
  read_project_file(st, false);
  report.project_read = true;
  for (long i = 1; i <= st.npaths; ++i) report.project_points.push_back({st.x[i], st.y[i], st.z[i]});
  settle_choices(st, r.o);
  open_database_told(st);
  open_library(st);
  report.database_read = true;
  read_database(st, 0);
  warn_once(st, r);
  if (r.o.strict && !report.warnings.empty()) {
    const std::size_t n = report.warnings.size();
    st.link_out->discard();
    st.link_file = nullptr;
    stop_quiet(st, StopCode::kStrict, "Stopped by --strict on %s %s: no output written\n", std::to_string(n).c_str(),
               n == 1 ? "warning" : "warnings");
  }
  const std::int32_t missed = paths_unlocated(st);
  report.outputs.push_back("library");
  const db_kinds::Row* kind = db_kinds::of_run(st);
  if (kind != nullptr && kind->statistics_ext != nullptr) {
    report.outputs.push_back("statistics");
    report.statistics_path = merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, kind->statistics_ext);
  }
  report.exit_status = missed == 0 ? kExitWritten : kExitUnlocated;
  if (!r.o.report.empty()) {
    try {
      r.written_report = report_json(st, report);
    } catch (const std::bad_alloc&) {
      report.outputs.clear();
      std::string().swap(r.written_report);
      st.link_out->discard();
      st.link_file = nullptr;
      r.report_too_large = true;
      throw memory_stop(st, "run report");
    }
  }
  try {
    write_outputs(st);
  } catch (...) {
    report.outputs.clear();
    r.written_report.clear();
    throw;
  }
  std::fprintf(st.out, "%d of %d flow paths located, %d on no building surface\n", st.npaths - missed, st.npaths,
               missed);
  return report.exit_status;
}

}  // namespace

int run_options(RunState& st, int argc, char** argv) {
  OptionsRun r;
  r.report.program_version = CFDLINK_VERSION;
  if (const std::optional<int> done = begin_run(st, argc, argv, r)) return *done;
  st.mode = RunMode::kOptions;
  int status = kExitStopped;
  try {
    try {
      status = translate(st, r);
    } catch (const std::bad_alloc&) {
      throw memory_stop(st, "working storage");
    }
  } catch (const RunStop& stop) {
    r.report.stop = stop;
    status = kExitStopped;
  } catch (const UsageError& e) {
    usage_message(st, e.text);
    r.report.usage_error = e.text;
    status = kExitUsage;
  }
  try {
    if (r.report.project_read) warn_once(st, r);
  } catch (const std::bad_alloc&) {
    // The run has stopped already (its reason stays); the warnings are left out.
    r.report.warnings.clear();
  }
  std::fflush(st.out);
  r.report.exit_status = status;
  if (!r.o.report.empty()) {
    const int before = status;
    write_report(st, r.report_out, r.o.report, r.report, status, r.written_report.empty() ? nullptr : &r.written_report,
                 r.report_too_large);
    if (before == kExitUsage) status = kExitUsage;
  }
  return status;
}
