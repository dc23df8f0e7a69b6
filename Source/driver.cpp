#include "driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "Heap.h"
#include "cdb_reader.h"
#include "db_map.h"
#include "lib_writer.h"
#include "path_lines.h"
#include "path_names.h"
#include "pyx_reader.h"
#include "pyx_writer.h"
#include "wdb_reader.h"
#include "wpc_writer.h"

namespace {

// One line of at most 1023 characters; a longer line counts as several.
// At the end of the file further skips do nothing.
void skip_lines(std::FILE* f, long long n) {
  char line[1024];
  for (long long i = 0; i < n; ++i) {
    if (std::fgets(line, sizeof line, f) == nullptr) return;
  }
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

[[noreturn]] void stop_named(RunState& st, const char* format, const char* name) {
  char text[1400];
  std::snprintf(text, sizeof text, format, name);
  stop_file(st, text);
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

// Names both files after the project file and opens the database. The library
// is opened only once the database is known to be there, so a wrong name never
// empties the library of an earlier run.
void open_pair(RunState& st, const char* db_ext, const char* link_ext, const char* missing) {
  PathMerge(st, st.db_path, sizeof st.db_path, st.pld_drive, st.pld_dir, st.pld_name, db_ext);
  PathMerge(st, st.link_path, sizeof st.link_path, st.pld_drive, st.pld_dir, st.pld_name, link_ext);
  st.db_file = open_file(st.db_path, "rb");
  if (st.db_file == nullptr) stop_file(st, missing);
  st.link_file = std::fopen(st.link_path, "w");
  if (st.link_file == nullptr) {
    stop_named(st, "The library file %s cannot be created,exit\n", st.link_path);
  }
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

}  // namespace

void read_project_file(RunState& st, bool typed) {
  PathSplit(st, st.pld_input, st.pld_drive, sizeof st.pld_drive, st.pld_dir, sizeof st.pld_dir, st.pld_name,
            sizeof st.pld_name, nullptr, 0);
  PathMerge(st, st.pld_path, sizeof st.pld_path, st.pld_drive, st.pld_dir, st.pld_name, ".pld");
  st.pld_file = open_file(st.pld_path, "r");
  if (st.pld_file == nullptr) {
    stop_file(st, "No PLD file has been found in the directory specified,exit\n");
  }
  if (typed) std::fprintf(st.out, "\nReading PLD file: %s\n", st.pld_path);
  std::FILE* f = st.pld_file;

  // Database name: everything before the first "!".
  std::size_t n = 0;
  for (;;) {
    int c = std::fgetc(f);
    if (c == '!') break;
    if (c == EOF || n >= sizeof st.db_path - 1) {
      st.db_path[n] = '\0';
      stop_named(st,
                 "The file %s is not a project file: no \"!\" ends a database name of at most "
                 "1023 characters,exit\n",
                 st.pld_path);
    }
    st.db_path[n++] = static_cast<char>(c);
  }
  st.db_path[n] = '\0';

  skip_lines(f, 1 + 3);  // the rest of line 1, lines 2 to 4
  double rx = st.pld_ref.x, ry = st.pld_ref.y, rz = st.pld_ref.z;
  [[maybe_unused]] int got = std::fscanf(f, "%lf %lf %lf", &rx, &ry, &rz);
  st.pld_ref = Point3{rx, ry, rz};
  skip_lines(f, 6);
  long long first = 0, sections = 0;
  got = std::fscanf(f, "%lld %lld", &first, &sections);
  skip_lines(f, static_cast<long long>(narrow(sections)) + 2);
  long long paths = 0;
  double tol = 0.0;
  got = std::fscanf(f, "%lld %lf", &paths, &tol);
  st.npaths = narrow(paths);
  st.tolerance = tol;

  // Every path line takes at least one byte: refuse a count the file cannot hold.
  long long left = bytes_left(f);
  if (st.npaths >= 1 && left >= 0 && left < st.npaths) {
    char text[1400];
    std::snprintf(text, sizeof text,
                  "The project file %s announces %d flow paths, more than its remaining %lld bytes can "
                  "hold; it is damaged or truncated,exit\n",
                  st.pld_path, st.npaths, left);
    stop_file(st, text);
  }

  st.x = alc_vector<double>(st, 1, st.npaths, "x");
  st.y = alc_vector<double>(st, 1, st.npaths, "y");
  st.z = alc_vector<double>(st, 1, st.npaths, "z");
  st.id = alc_vector<std::int32_t>(st, 1, st.npaths, "id");
  st.wp = alc_vector<double>(st, 1, st.npaths, "wp");

  skip_lines(f, 2);
  PathLineReader fast(f);
  bool plain = true;
  for (long i = 1; i <= st.npaths; ++i) {
    long long pid = st.id[i];
    double px = st.x[i], py = st.y[i], pz = st.z[i];
    if (plain && fast.next(pid, px, py, pz)) {
      got = 4;
    } else {
      plain = false;
      got = std::fscanf(f, "%lld %lf %lf %lf\n", &pid, &px, &py, &pz);
    }
    if (got >= 1) st.id[i] = narrow(pid);
    if (got >= 2) st.x[i] = px;
    if (got >= 3) st.y[i] = py;
    if (got >= 4) st.z[i] = pz;
  }
}

void ask_questions(RunState& st) {
  st.source_kind = static_cast<char>(
      ask(st, "\nCreate wpc link from Vexa/PYX or ruv link from Vexa? Vexa=1; RUV=2; PYX=3:", "123"));
  st.link_kind = static_cast<char>(
      ask(st, "\nCreate wind pressure link file=1, or ambient contaminant link file=2:", "12"));
}

void open_vexa_database(RunState& st) {
  const char* missing = "Couldn't find the ruv file specified in pld file,exit\n";
  if (st.link_kind == '1') {
    open_pair(st, ".wdb", ".lb2", missing);
  } else {
    open_pair(st, ".cdb", ".cfdlb2", missing);
  }
  if (st.link_kind == '1') {
    read_wdb(st);
  } else {
    read_cdb(st);
  }
  std::fputs("\n", st.out);
}

void wpc_pyx(RunState& st) {
  const char* missing = "Can not create wdb/cdb file from wpc_pyx(),exit\n";
  if (st.link_kind == '1') {
    open_pair(st, ".wdb", ".lb2", missing);
  } else {
    open_pair(st, ".cdb", ".cfdlb2", missing);
  }
  st.pyx_path = alc_vector<SampleChunk*>(st, 1, st.npaths, "pyx_path");
  if (st.link_kind == '2') read_pyx_cdb(st);
  std::fputs("\n", st.out);
}

int run(RunState& st, int argc, char** argv) {
  char cwd[144];
  if (getcwd(cwd, sizeof cwd) == nullptr || PathSetSep(st, cwd) == nullptr) PathSetSep(st, "\\");
  st.tolerance = 0.01;
  st.db_kind = 0;

  bool typed = argc < 2;
  if (!typed) {
    if (std::strlen(argv[1]) > sizeof st.pld_input - 1) {
      char text[400];
      std::snprintf(text, sizeof text,
                    "The project file name is longer than %d characters; give a shorter name,exit\n",
                    static_cast<int>(sizeof st.pld_input - 1));
      stop_file(st, text);
    }
    std::strcpy(st.pld_input, argv[1]);
  } else {
    std::fputs("Enter PLD file name:  ", st.err);
    std::fflush(st.err);
    if (std::fgets(st.pld_input, sizeof st.pld_input, st.in) == nullptr) st.pld_input[0] = '\0';
    std::size_t len = std::strlen(st.pld_input);
    if (len > 0 && st.pld_input[len - 1] == '\n') st.pld_input[len - 1] = '\0';
  }

  read_project_file(st, typed);
  ask_questions(st);

  switch (st.source_kind) {
    case '1':
      open_vexa_database(st);
      write_vexa_library(st);
      break;
    case '2':
      write_wpc(st);
      // Nothing has been read and no library opened: there is nothing to write.
      stop_file(st, "This build writes no RUV output (WPC output is switched off),exit\n");
    default:
      wpc_pyx(st);
      write_pyx_library(st);
      break;
  }
  return 1;
}
