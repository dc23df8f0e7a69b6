/*
 * Carries a translation from start to finish as separate steps over one RunState, which run()
 * chains and other callers can take singly. The parts of the project's path give the names of the
 * database and the library, and the source and link digits pick the table row whose reader and
 * writer do the work. Files opened by one step stay in the RunState for later ones, so the order
 * matters. Most failures leave through the stop functions; a few steps return false or 0 and let
 * the caller judge.
 */
#include "driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "Heap.h"
#include "cpus.h"
#include "db_kinds.h"
#include "db_map.h"
#include "output_file.h"
#include "path_names.h"
#include "project_file.h"
#include "wpc_writer.h"

namespace {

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
    if (c == EOF)
      stop_quiet(st, StopCode::kInputEnded, "\nStandard input has ended before the question was answered,exit\n");
    // strchr also finds the terminating zero, so a NUL byte is ruled out first. Characters not
    // accepted, line ends included, are skipped in silence, and what is left unread serves the
    // next question: "12" typed at the first one answers both, Vexa and contaminant.
    if (c != '\0' && std::strchr(accepted, c) != nullptr) return c;
  }
}

}  // namespace

void read_project_file(RunState& st, bool typed) {
  split_name(st, st.pld_input, st.pld_drive, st.pld_dir, st.pld_name);
  st.pld_path = merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, ".pld");
  st.pld_file = open_file(st.pld_path.c_str(), "r");
  if (st.pld_file == nullptr) {
    stop_file(st, StopCode::kProjectMissing, "No PLD file has been found in the directory specified,exit\n");
  }
  if (typed) std::fprintf(st.out, "\nReading PLD file: %s\n", st.pld_path.c_str());
  read_project_stream(st);
}

void ask_questions(RunState& st) {
  st.source_kind =
      static_cast<char>(ask(st, "\nCreate wpc link from Vexa/PYX or ruv link from Vexa? Vexa=1; RUV=2; PYX=3:", "123"));
  st.link_kind =
      static_cast<char>(ask(st, "\nCreate wind pressure link file=1, or ambient contaminant link file=2:", "12"));
}

void start_run(RunState& st) {
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  // The working folder shows which separator is in use; the backslash is the fallback when the
  // folder cannot be read or PathSetSep returns null.
  if (ec || PathSetSep(st, cwd.c_str()) == nullptr) PathSetSep(st, "\\");
  st.tolerance = 0.01;
  st.db_kind = 0;
}

void set_project_name(RunState& st, const char* name) { st.pld_input = name; }

bool take_project_name(RunState& st, int argc, char** argv) {
  if (argc >= 2) {
    set_project_name(st, argv[1]);
    return false;
  }
  std::fputs("Enter PLD file name:  ", st.err);
  std::fflush(st.err);
  // One line of any length, its line end dropped.
  st.pld_input.clear();
  // End of input closes the name just as a line end does, so the loop cannot hang on a closed
  // stream.
  for (int c = std::fgetc(st.in); c != EOF && c != '\n'; c = std::fgetc(st.in))
    st.pld_input.push_back(static_cast<char>(c));
  return true;
}

void name_database(RunState& st) {
  // The names follow the link, whatever the source: a PYX wind link, too,
  // opens the wind database's name.
  const db_kinds::Row& names = db_kinds::row(st.link_kind == '1' ? db_kinds::Kind::Wdb : db_kinds::Kind::VexaCdb);
  st.db_path = merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, names.db_ext);
  st.link_path = merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, names.library_ext);
}

bool open_database_file(RunState& st) {
  st.db_file = open_file(st.db_path.c_str(), "rb");
  return st.db_file != nullptr;
}

void refuse_unread_frame(RunState& st) {
  // Where the project's reference point is the frame of every opening, it
  // must have been read; other kinds take the database's own.
  const db_kinds::Row* kind = db_kinds::of_run(st);
  if (kind != nullptr && kind->frame == db_kinds::Frame::Project && !st.pld_ref_slip.empty()) {
    stop_file(st, StopCode::kReferencePointUnreadable, "%s,exit\n", st.pld_ref_slip.c_str());
  }
}

void open_database(RunState& st) {
  const db_kinds::Row* kind = db_kinds::of_run(st);
  if (kind == nullptr) return;
  refuse_unread_frame(st);
  name_database(st);
  if (!open_database_file(st)) stop_file(st, StopCode::kRecordLengthMismatch, "%s", kind->missing_text);
}

void open_library(RunState& st) {
  if (db_kinds::of_run(st) == nullptr) return;
  st.link_file = st.link_out->open(st.link_path);
  if (st.link_file == nullptr) {
    // The reason shown is errno as the failed open left it, so no call that may change errno can
    // come between the two.
    stop_file(st, StopCode::kLibraryNotCreated, "The library file %s cannot be created (%s),exit\n",
              st.link_path.c_str(), std::strerror(errno));
  }
}

void read_database(RunState& st, std::int32_t max_records) {
  const db_kinds::Row* kind = db_kinds::of_run(st);
  if (kind == nullptr) return;  // nothing is read for RUV
  kind->read(st, max_records);
  std::fputs("\n", st.out);
}

void write_outputs(RunState& st) {
  const db_kinds::Row* kind = db_kinds::of_run(st);
  if (kind != nullptr) {
    kind->write(st);
    return;
  }
  write_wpc(st);
  // Nothing has been read and no library opened: there is nothing to write.
  stop_file(st, StopCode::kRuvOutputOff, "This build writes no RUV output (WPC output is switched off),exit\n");
}

int thread_count(const char* text) {
  // strtol would skip blanks and take a sign, so the first character must be a digit: "+4", " 4"
  // and "" all give 0.
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  char* end = nullptr;
  // strtol leaves errno alone on success, so an old error would make a good count look wrong.
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  // The whole text must be the number and lie in range: "8x" leaves end on the x, a number too
  // large for long sets errno, and 1025 exceeds kThreadsMost; each gives 0, while "08" gives 8.
  if (*end != '\0' || errno != 0 || n < 1 || n > kThreadsMost) return 0;
  return static_cast<int>(n);
}

int threads_from_environment(std::string& wrong) {
  const char* value = std::getenv(kThreadsVariable);
  // Unset and wrong are told apart: without the variable the CPU count is taken, while one set to
  // empty text gives 0 and leaves `wrong` empty.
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
  // A completed run gives 1, which main passes on as the exit status.
  return 1;
}
