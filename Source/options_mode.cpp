#include "options_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "cfdlink_version.h"
#include "cli.h"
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
  // Holds neither program name nor usage line: the handlers add those on the error stream, and the
  // report gets the bare text.
  std::string text;
};

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

bool regular_file(const std::string& path) {
  // The error_code form makes a missing or unreachable path answer false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The first bytes of a contaminant database: a PYX stream opens with its
// record 1 framed by two lengths of 24; a Vexa database with its reference
// point and its kind. `nspecies` is the Vexa database's species count (-1 unknown).
bool looks_like_pyx(const std::string& path, std::int32_t& nspecies) {
  // Set before any return, so a file that is missing, short or PYX leaves the count unknown.
  nspecies = -1;
  unsigned char b[68] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  const std::size_t got = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  // Builds the number low byte first whatever the host's byte order; the unsigned casts keep the
  // shift by 24 from overflowing an int.
  auto int32_at = [&](std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
                                     static_cast<std::uint32_t>(b[at + 2]) << 16 |
                                     static_cast<std::uint32_t>(b[at + 3]) << 24);
  };
  // The first length fills bytes 0 to 3 and its 24 bytes of data end at 27, so the closing length
  // sits at 28 and 32 bytes are needed.
  if (got >= 32 && int32_at(0) == 24 && int32_at(28) == 24) return true;
  if (got >= 68) nspecies = int32_at(64);  // after the point, the kind and nine words
  return false;
}

// The null-terminated `names` and the string `codes` run in parallel: "pyx" is entry 1 of
// kSources, and "132"[1] gives '3'. Matching is exact, and `out` keeps its value when nothing
// matches.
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

// A value that stands where an option would: taken for the option it looks
// like, so "--report --link wind" never makes a file named "--link".
bool looks_like_option(const std::string& s) { return starts_with(s.c_str(), "--") || s == "-h"; }

// One argument that is not the project; i moves past a separate value.
void parse_option(int argc, char** argv, int& i, Options& o, std::vector<std::string>& given) {
  static const char* const kSources[] = {"vexa", "pyx", "ruv", nullptr};
  static const char* const kLinks[] = {"wind", "contaminant", nullptr};
  const std::string arg = argv[i];
  if (arg == "--help" || arg == "-h") {
    o.help = true;
    return;
  }
  if (arg == "--version") {
    o.version = true;
    return;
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
  const bool known = name == "--source" || name == "--link" || name == "--species" || name == "--report" ||
                     name == "--strict" || name == "--threads";
  if (!known) {
    throw UsageError{"unknown option " + name +
                     " (allowed: --source, --link, --species, --report, --strict, --threads, --help, --version, --)"};
  }
  const bool twice = std::find(given.begin(), given.end(), name) != given.end();
  given.push_back(name);
  if (name == "--strict") {
    if (have_value) throw UsageError{"--strict takes no value"};
    if (twice) throw UsageError{"--strict is given twice"};
    o.strict = true;
    return;
  }
  if (!have_value) {
    const char* what = name == "--source"    ? "vexa or pyx"
                       : name == "--link"    ? "wind or contaminant"
                       : name == "--species" ? "a species number from 1"
                       : name == "--threads" ? kThreadsAllowed
                                             : "a file name";
    if (i + 1 >= argc) throw UsageError{name + " needs a value: " + what};
    if (looks_like_option(argv[i + 1])) {
      throw UsageError{name + " needs a value: " + what + ", not the option " + argv[i + 1]};
    }
    value = argv[++i];
  }
  if (twice) throw UsageError{name + " is given twice"};
  if (name == "--source") {
    check_choice("--source", value, kSources, "132", "vexa or pyx", o.source);
  } else if (name == "--link") {
    check_choice("--link", value, kLinks, "12", "wind or contaminant", o.link);
  } else if (name == "--species") {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > 1000000) {
      throw UsageError{"--species takes a whole number from 1 to the species the database holds, not \"" + value +
                       "\""};
    }
    o.species = static_cast<int>(n);
  } else if (name == "--threads") {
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
  bool ended = false;
  bool have_project = false;
  std::vector<std::string> given;
  auto note = [&](const std::string& text) {
    if (o.error.empty()) o.error = text;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (ended || !(starts_with(argv[i], "--") || arg == "-h")) {
      if (have_project) {
        note("one PROJECT only, but \"" + o.project + "\" and \"" + arg + "\" are given");
      } else {
        o.project = arg;
        have_project = true;
      }
      continue;
    }
    if (arg == "--") {
      ended = true;
      continue;
    }
    try {
      parse_option(argc, argv, i, o, given);
    } catch (const UsageError& e) {
      note(e.text);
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
  // An explicit --link skips this search, so two databases side by side are then no conflict.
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
  // The database is opened only for a contaminant link whose file exists; otherwise nspecies stays
  // -1 and the count checks below do nothing.
  const bool pyx_bytes = link == '2' && have_cdb && looks_like_pyx(cdb, nspecies);
  char source = o.source;
  // The bytes decide only when --source was not given. A wind link without it is '1'.
  if (source == 0) source = link == '2' && pyx_bytes ? '3' : '1';
  st.source_kind = source;
  st.link_kind = link;

  const bool vexa_contaminant = source == '1' && link == '2';
  if (o.species != 0 && !vexa_contaminant) {
    throw UsageError{"--species applies to a Vexa contaminant database only"};
  }
  if (vexa_contaminant) {
    // With 4 species in the file, leaving out --species is refused here and --species 5 is refused
    // below, while 1 to 4 pass. A single species needs no option.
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

// A name as the file system resolves it: symbolic links followed (also one
// whose target is not made yet), then its folder made canonical.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path cur = p;
  for (int hops = 0; hops < 40; ++hops) {
    if (!fs::is_symlink(fs::symlink_status(cur, ec)) || ec) break;
    const fs::path target = fs::read_symlink(cur, ec);
    if (ec) break;
    cur = target.is_absolute() ? target : cur.parent_path() / target;
  }
  const fs::path abs = fs::absolute(cur, ec);
  if (ec) return cur.lexically_normal();
  const fs::path dir = fs::weakly_canonical(abs.parent_path(), ec);
  if (ec) return abs.lexically_normal();
  return dir / abs.filename();
}

// Whether two names reach one file: by identity where both exist (hard and
// symbolic links included), else by folder and name, so that a library not
// made yet is still recognised.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  return resolved(a) == resolved(b);
}

// The usage error of a report that would replace a file the run reads or
// may write, whichever source and link it takes; "" when there is none.
std::string report_clash(RunState& st, const Options& o) {
  if (o.report.empty() || o.project.empty()) return "";
  std::string drive, dir, name;
  split_name(st, o.project, drive, dir, name);
  static const char* const kFiles[][2] = {
      {".pld", "the project file"},       {".wdb", "the wind database"},
      {".cdb", "the contaminant database"}, {".lb2", "the wind pressure library"},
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
  return RunStop{StopKind::kFatal, {}};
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
  if (st.source_kind == '2') return;
  refuse_unread_frame(st);
  const std::string written = st.db_path;  // the project file's own name, which the dialogue does not use
  name_database(st);
  if (open_database_file(st)) return;
  const int error = errno != 0 ? errno : ENOENT;
  const char* dialogue = st.source_kind == '1' ? "Couldn't find the ruv file specified in pld file,exit\n"
                                               : "Can not create wdb/cdb file from wpc_pyx(),exit\n";
  const std::string looked = st.db_path;
  std::string note;
  if (!written.empty() && fs::path(written).filename() != fs::path(looked).filename()) {
    note = " (named after the project file; the name " + written + " written in it is not used)";
  }
  stop_file(st, "%sThe database looked for is %s%s: %s\n", dialogue, looked.c_str(), note.c_str(),
            std::strerror(error));
}

void print_warnings(RunState& st, const std::vector<PlausibilityWarning>& ws) {
  for (const PlausibilityWarning& w : ws) std::fprintf(st.err, "warning: %s\n", w.text.c_str());
  std::fflush(st.err);
}

}  // namespace

int run_options(RunState& st, int argc, char** argv) {
  Options o;
  ReportInput report;
  report.program_version = CFDLINK_VERSION;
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
  OutputFile report_out;
  if (!parsed) {
    usage_message(st, o.error);
    report.usage_error = o.error;
    report.exit_status = kExitUsage;
    int ignored = kExitUsage;
    if (!o.report.empty()) write_report(st, report_out, o.report, report, ignored);
    return kExitUsage;
  }
  if (o.help || o.version) {
    char* info[] = {argv[0], const_cast<char*>(o.help ? "--help" : "--version"), nullptr};
    answer_info_request(st, 2, info);
    return 0;
  }
  // A report that cannot be made stops the run before any output is replaced.
  if (!o.report.empty() && report_out.open(o.report) == nullptr) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(st.err, "cfdlink: the report %s could not be written (%s)\n", o.report.c_str(),
                 std::strerror(error));
    return kExitStopped;
  }
  st.pauses = false;
  st.unmatched_once = true;
  st.end_told = true;
  st.idle_prompts = false;
  int status = kExitStopped;
  bool warned = false;
  std::string written_report;  // the report of a written run, made before its outputs
  bool report_too_large = false;
  auto warn = [&] {
    if (warned) return;
    warned = true;
    report.warnings = run_warnings(st, report);
    print_warnings(st, report.warnings);
  };
  try {
    try {
      set_project_name(st, o.project.c_str());
      read_project_file(st, false);
      report.project_read = true;
      for (long i = 1; i <= st.npaths; ++i) report.project_points.push_back({st.x[i], st.y[i], st.z[i]});
      settle_choices(st, o);
      open_database_told(st);
      open_library(st);
      report.database_read = true;
      read_database(st, 0);
      warn();
      if (o.strict && !report.warnings.empty()) {
        const std::size_t n = report.warnings.size();
        report.strict_stop = "Stopped by --strict on " + std::to_string(n) + (n == 1 ? " warning" : " warnings") +
                             ": no output written";
        st.link_out.discard();
        st.link_file = nullptr;
        stop_quiet(st, "%s\n", report.strict_stop.c_str());
      }
      // The report of a written run is made before any output is replaced:
      // memory that does not suffice for it stops the run first.
      const std::int32_t missed = paths_unlocated(st);
      report.outputs.push_back("library");
      if (st.source_kind == '3') {
        report.outputs.push_back("statistics");
        report.statistics_path = merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, ".sta");
      }
      report.exit_status = missed == 0 ? kExitWritten : kExitUnlocated;
      if (!o.report.empty()) {
        try {
          written_report = report_json(st, report);
        } catch (const std::bad_alloc&) {
          report.outputs.clear();
          std::string().swap(written_report);
          st.link_out.discard();
          st.link_file = nullptr;
          report_too_large = true;
          throw memory_stop(st, "run report");
        }
      }
      try {
        write_outputs(st);
      } catch (...) {
        report.outputs.clear();
        written_report.clear();
        throw;
      }
      std::fprintf(st.out, "%d of %d flow paths located, %d on no building surface\n", st.npaths - missed,
                   st.npaths, missed);
      status = report.exit_status;
    } catch (const std::bad_alloc&) {
      throw memory_stop(st, "working storage");
    }
  } catch (const RunStop& stop) {
    report.stop = stop;
    status = kExitStopped;
  } catch (const UsageError& e) {
    usage_message(st, e.text);
    report.usage_error = e.text;
    status = kExitUsage;
  }
  try {
    if (report.project_read) warn();
  } catch (const std::bad_alloc&) {
    // The run has stopped already (its reason stays); the warnings are left out.
    report.warnings.clear();
  }
  std::fflush(st.out);
  report.exit_status = status;
  if (!o.report.empty()) {
    const int before = status;
    write_report(st, report_out, o.report, report, status, written_report.empty() ? nullptr : &written_report,
                 report_too_large);
    if (before == kExitUsage) status = kExitUsage;
  }
  return status;
}
