#include "driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <system_error>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Heap.h"
#include "cdb_reader.h"
#include "cpus.h"
#include "db_map.h"
#include "lib_writer.h"
#include "path_lines.h"
#include "path_names.h"
#include "pyx_reader.h"
#include "pyx_samples.h"
#include "pyx_writer.h"
#include "wdb_reader.h"
#include "wpc_writer.h"

namespace {

// One line of at most 1023 characters; a longer line counts as several.
// At the end of the file further skips do nothing. Returns the line ends
// passed.
long skip_lines(std::FILE* f, long long n) {
  char line[1024];
  long ends = 0;
  for (long long i = 0; i < n; ++i) {
    if (std::fgets(line, sizeof line, f) == nullptr) break;
    if (std::strchr(line, '\n') != nullptr) ++ends;
  }
  return ends;
}

// A "%ld" value stored in a 4-byte field: out-of-range text saturates as it
// does where long has 4 bytes.
std::int32_t narrow(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// Bytes between the stream's position and its end, or -1 when unknown.
long long bytes_left(std::FILE* f) {
  std::uint64_t size = 0;
  if (!db_map::regular_file_size(f, size)) return -1;
  std::int64_t pos = db_map::tell(f);
  if (pos < 0) return -1;
  return static_cast<long long>(size) - pos;
}

// fopen(name, mode) that takes a folder for a missing file: on POSIX systems
// a folder opens for reading, and reading it then fails at the first byte.
std::FILE* open_file(const char* name, const char* mode) {
  std::FILE* f = std::fopen(name, mode);
  if (f != nullptr) {
    struct stat sb {};
    if (fstat(fileno(f), &sb) == 0 && S_ISDIR(sb.st_mode)) {
      std::fclose(f);
      f = nullptr;
    }
  }
  return f;
}

int ask(RunState& st, const char* question, const char* accepted) {
  std::fputs(question, st.out);
  std::fflush(st.out);
  for (;;) {
    int c = std::fgetc(st.in);
    if (c == EOF) stop_quiet(st, "\nStandard input has ended before the question was answered,exit\n");
    if (c != '\0' && std::strchr(accepted, c) != nullptr) return c;
  }
}

// The line on which a numeric read that started at byte `at` failed: the
// first line from there on that is not white space only, and its text.
struct FailedLine {
  long line = 1;
  std::string text;
  bool at_end = true;  // only white space up to the end of the file
};

// From byte `at` on, or (at < 0) from the start of line `from_line`.
FailedLine failed_line(std::FILE* f, long at, long from_line = 0) {
  FailedLine r;
  if ((at < 0 && from_line < 1) || std::fseek(f, 0, SEEK_SET) != 0) return r;
  std::string& text = r.text;
  long pos = 0;
  int c = 0;
  auto before = [&] { return at >= 0 ? pos < at : r.line < from_line; };
  for (; before() && (c = std::fgetc(f)) != EOF; ++pos) {
    if (c == '\n') {
      ++r.line;
      text.clear();
    } else {
      text.push_back(static_cast<char>(c));
    }
  }
  while ((c = std::fgetc(f)) != EOF && c != '\n' && std::isspace(c)) text.push_back(static_cast<char>(c));
  while (c == '\n') {  // blank lines before the failed read
    ++r.line;
    text.clear();
    while ((c = std::fgetc(f)) != EOF && c != '\n' && std::isspace(c)) text.push_back(static_cast<char>(c));
  }
  r.at_end = c == EOF;
  for (; c != EOF && c != '\n'; c = std::fgetc(f)) text.push_back(static_cast<char>(c));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return r;
}

// A flow-path record that does not hold four numbers: the run stops naming the
// line where the read failed (the record's first byte that is not white space)
// and what stands there.
[[noreturn]] void refuse_path_line(RunState& st, std::FILE* f, long record_at, long path) {
  const FailedLine l = failed_line(f, record_at);
  if (l.at_end) {
    stop_file(st,
              "%s line %ld: expected a flow path \"id x y z\", found the end of the file (%ld of %d flow paths "
              "read),exit\n",
              st.pld_path.c_str(), l.line, path - 1, st.npaths);
  }
  stop_file(st, "%s line %ld: expected a flow path \"id x y z\", found \"%s\",exit\n", st.pld_path.c_str(), l.line,
            l.text.c_str());
}

// The reference point "X Y Z": three numbers, the last ended by white space
// (a comment may follow). One that does not read so (decimal commas read
// "12,5" as 12) is noted in pld_ref_slip; the reading goes on from the same
// place either way.
void read_reference_line(RunState& st, std::FILE* f, long line) {
  double rx = st.pld_ref.x, ry = st.pld_ref.y, rz = st.pld_ref.z;
  const int got = std::fscanf(f, "%lf %lf %lf", &rx, &ry, &rz);
  st.pld_ref = Point3{rx, ry, rz};
  bool sound = got == 3;
  if (sound) {
    const int c = std::fgetc(f);
    if (c != EOF) {
      sound = std::isspace(c) != 0;
      std::ungetc(c, f);
    }
  }
  if (!sound) {
    // The line is looked up by its number in a stream of its own: this one
    // reads on from where it stands, and a text stream's positions do not
    // always lead back to a place.
    FailedLine l;
    l.line = line;
    std::string found = "text that is not three numbers";
    std::uint64_t size = 0;  // a pipe is not opened again: that would wait for a writer
    std::FILE* again = db_map::regular_file_size(f, size) ? open_file(st.pld_path.c_str(), "rb") : nullptr;
    if (again != nullptr) {
      l = failed_line(again, -1, line);
      std::fclose(again);
      found = l.at_end ? "the end of the file" : "\"" + l.text + "\"";
    }
    st.pld_ref_slip =
        st.pld_path + " line " + std::to_string(l.line) + ": expected a reference point \"X Y Z\", found " + found;
  }
  skip_lines(f, 6);
}

// The database name before the first "!" is at most this long.
constexpr std::size_t kDbNameMax = 1023;

void read_path_lines(RunState& st, std::FILE* f);
void look_beyond_count(RunState& st, std::FILE* f, std::int64_t count_at);
void peek_beyond_count(RunState& st, std::FILE* f, std::int64_t count_at);

}  // namespace

void read_project_file(RunState& st, bool typed) {
  split_name(st, st.pld_input, st.pld_drive, st.pld_dir, st.pld_name);
  st.pld_path = merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, ".pld");
  st.pld_file = open_file(st.pld_path.c_str(), "r");
  if (st.pld_file == nullptr) {
    stop_file(st, "No PLD file has been found in the directory specified,exit\n");
  }
  if (typed) std::fprintf(st.out, "\nReading PLD file: %s\n", st.pld_path.c_str());
  std::FILE* f = st.pld_file;

  // Database name: everything before the first "!", of at most kDbNameMax characters.
  st.db_path.clear();
  std::size_t n = 0;
  long line = 1;  // of the reading, for the reference point's message
  for (;;) {
    int c = std::fgetc(f);
    if (c == '!') break;
    if (c == '\n') ++line;
    if (c == EOF || n >= kDbNameMax) {
      stop_file(st,
                "The file %s is not a project file: no \"!\" ends a database name of at most "
                "1023 characters,exit\n",
                st.pld_path.c_str());
    }
    st.db_path.push_back(static_cast<char>(c));
    ++n;
  }

  line += skip_lines(f, 1 + 3);  // the rest of line 1, lines 2 to 4
  read_reference_line(st, f, line);
  long long first = 0, sections = 0;
  [[maybe_unused]] int got = std::fscanf(f, "%lld %lld", &first, &sections);
  skip_lines(f, static_cast<long long>(narrow(sections)) + 2);
  long long paths = 0;
  double tol = 0.0;
  const std::int64_t count_at = db_map::tell(f);
  got = std::fscanf(f, "%lld %lf", &paths, &tol);
  st.npaths = narrow(paths);
  st.tolerance = tol;

  // Every path line takes at least one byte: refuse a count the file cannot hold.
  long long left = bytes_left(f);
  if (st.npaths >= 1 && left >= 0 && left < st.npaths) {
    stop_file(st,
              "The project file %s announces %d flow paths, more than its remaining %lld bytes can "
              "hold; it is damaged or truncated,exit\n",
              st.pld_path.c_str(), st.npaths, left);
  }

  st.x = alc_vector<double>(st, 1, st.npaths, "x");
  st.y = alc_vector<double>(st, 1, st.npaths, "y");
  st.z = alc_vector<double>(st, 1, st.npaths, "z");
  st.id = alc_vector<std::int32_t>(st, 1, st.npaths, "id");
  st.wp = alc_vector<double>(st, 1, st.npaths, "wp");

  skip_lines(f, 2);
  read_path_lines(st, f);
  look_beyond_count(st, f, count_at);
}

namespace {

void read_path_lines(RunState& st, std::FILE* f) {
  [[maybe_unused]] int got = 0;
  PathLineReader fast(f);
  bool plain = true;
  for (long i = 1; i <= st.npaths; ++i) {
    long long pid = st.id[i];
    double px = st.x[i], py = st.y[i], pz = st.z[i];
    if (plain && fast.next(pid, px, py, pz)) {
      got = 4;
    } else {
      plain = false;
      const long at = std::ftell(f);
      got = std::fscanf(f, "%lld %lf %lf %lf\n", &pid, &px, &py, &pz);
      if (got < 4) refuse_path_line(st, f, at, i);
    }
    st.id[i] = narrow(pid);
    st.x[i] = px;
    st.y[i] = py;
    st.z[i] = pz;
  }
}

// The line numbers (from 1) of the first bytes at or after `from[0]` and
// `from[1]` that are not white space; 0 when the file cannot be read back.
// Read as bytes: a text stream's positions count the bytes of its line ends.
void lines_of_text_at(const std::string& path, const std::int64_t from[2], long line_of[2]) {
  line_of[0] = line_of[1] = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  long line = 1;
  std::int64_t pos = 0;
  for (int c = 0; (line_of[0] == 0 || line_of[1] == 0) && (c = std::fgetc(f)) != EOF; ++pos) {
    for (int k = 0; k < 2; ++k) {
      if (line_of[k] == 0 && pos >= from[k] && !std::isspace(c)) line_of[k] = line;
    }
    if (c == '\n') ++line;
  }
  std::fclose(f);
}

// A count that lets in fewer paths than the file lists drops the rest
// without a word: note where the next line reads as a whole path line (other
// text may well follow the list, so nothing else counts).
// Positions through the platform layer: msvcrt's ftell is off on a text
// stream of plain LF line ends.
void look_beyond_count(RunState& st, std::FILE* f, std::int64_t count_at) {
  st.count_line = st.beyond_count_line = 0;
  if (std::feof(f)) return;  // nothing follows the records
  const std::int64_t after_paths = db_map::tell(f);
  if (count_at < 0 || after_paths < 0) return;
  peek_beyond_count(st, f, count_at);
  // The stream stays where the path records left it.
  db_map::seek(f, after_paths, SEEK_SET);
}

void peek_beyond_count(RunState& st, std::FILE* f, std::int64_t count_at) {
  int c = 0;
  while ((c = std::fgetc(f)) != EOF && std::isspace(c)) {
  }
  if (c == EOF) return;
  const std::int64_t at = db_map::tell(f) - 1;
  std::string line;
  for (; c != EOF && c != '\n' && line.size() <= 1024; c = std::fgetc(f)) line.push_back(static_cast<char>(c));
  if (at < 0 || !is_whole_path_line(line)) return;
  const std::int64_t from[2] = {count_at, at};
  long line_of[2];
  lines_of_text_at(st.pld_path, from, line_of);
  if (line_of[0] == 0 || line_of[1] == 0) return;
  st.count_line = line_of[0];
  st.beyond_count_line = line_of[1];
}

}  // namespace

void ask_questions(RunState& st) {
  st.source_kind = static_cast<char>(
      ask(st, "\nCreate wpc link from Vexa/PYX or ruv link from Vexa? Vexa=1; RUV=2; PYX=3:", "123"));
  st.link_kind = static_cast<char>(
      ask(st, "\nCreate wind pressure link file=1, or ambient contaminant link file=2:", "12"));
}

void start_run(RunState& st) {
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  if (ec || PathSetSep(st, cwd.c_str()) == nullptr) PathSetSep(st, "\\");
  st.tolerance = 0.01;
  st.db_kind = 0;
}

void set_project_name(RunState& st, const char* name) {
  st.pld_input = name;
}

bool take_project_name(RunState& st, int argc, char** argv) {
  if (argc >= 2) {
    set_project_name(st, argv[1]);
    return false;
  }
  std::fputs("Enter PLD file name:  ", st.err);
  std::fflush(st.err);
  // One line of any length, its line end dropped.
  st.pld_input.clear();
  for (int c = std::fgetc(st.in); c != EOF && c != '\n'; c = std::fgetc(st.in)) st.pld_input.push_back(static_cast<char>(c));
  return true;
}

void name_database(RunState& st) {
  const bool wind = st.link_kind == '1';
  st.db_path = merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, wind ? ".wdb" : ".cdb");
  st.link_path = merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, wind ? ".lb2" : ".cfdlb2");
}

bool open_database_file(RunState& st) {
  st.db_file = open_file(st.db_path.c_str(), "rb");
  return st.db_file != nullptr;
}

void refuse_unread_frame(RunState& st) {
  // On the PYX road the project's reference point is the frame of every
  // opening; the Vexa roads take the database's own.
  if (st.source_kind == '3' && !st.pld_ref_slip.empty()) stop_file(st, "%s,exit\n", st.pld_ref_slip.c_str());
}

void open_database(RunState& st) {
  if (st.source_kind == '2') return;
  refuse_unread_frame(st);
  name_database(st);
  if (!open_database_file(st)) {
    stop_file(st, "%s", st.source_kind == '1' ? "Couldn't find the ruv file specified in pld file,exit\n"
                                                : "Can not create wdb/cdb file from wpc_pyx(),exit\n");
  }
}

void open_library(RunState& st) {
  if (st.source_kind == '2') return;
  st.link_file = st.link_out.open(st.link_path);
  if (st.link_file == nullptr) {
    stop_file(st, "The library file %s cannot be created (%s),exit\n", st.link_path.c_str(), std::strerror(errno));
  }
}

void read_database(RunState& st, std::int32_t max_records) {
  switch (st.source_kind) {
    case '1':
      if (st.link_kind == '1') {
        read_wdb(st, max_records);
      } else {
        read_cdb(st, max_records);
      }
      break;
    case '2':
      return;  // nothing is read for RUV
    default:
      PyxSamples::open(st);
      if (st.link_kind == '2') read_pyx_cdb(st, max_records);
      break;
  }
  std::fputs("\n", st.out);
}

void write_outputs(RunState& st) {
  switch (st.source_kind) {
    case '1':
      write_vexa_library(st);
      break;
    case '2':
      write_wpc(st);
      // Nothing has been read and no library opened: there is nothing to write.
      stop_file(st, "This build writes no RUV output (WPC output is switched off),exit\n");
    default:
      write_pyx_library(st);
      break;
  }
}

int thread_count(const char* text) {
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (*end != '\0' || errno != 0 || n < 1 || n > kThreadsMost) return 0;
  return static_cast<int>(n);
}

int threads_from_environment(std::string& wrong) {
  const char* value = std::getenv(kThreadsVariable);
  if (value == nullptr) return cpus::usable();
  const int n = thread_count(value);
  if (n == 0) wrong = value;
  return n;
}

void take_thread_variable(RunState& st) {
  std::string wrong;
  st.threads = threads_from_environment(wrong);
  if (st.threads != 0) return;
  st.threads = cpus::usable();
  std::fprintf(st.err, "warning: %s takes %s, not \"%s\": the run takes %d\n", kThreadsVariable, kThreadsAllowed,
               wrong.c_str(), st.threads);
  std::fflush(st.err);
}

int run(RunState& st, int argc, char** argv) {
  start_run(st);
  const bool typed = take_project_name(st, argc, argv);
  read_project_file(st, typed);
  ask_questions(st);
  open_database(st);
  open_library(st);
  read_database(st, 0);
  write_outputs(st);
  return 1;
}
