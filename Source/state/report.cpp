/*
 * Builds one message line from a report's pieces, keeps the error count, and sends the line where
 * msg_mode says. Mode 1 writes to the console and to the log if one is open, mode 2 throws the
 * line instead of writing it, and other modes write to the log alone. A FATAL report is written
 * first and then thrown as a RunStop, so callers must expect report_msg not to return.
 */
#include "report.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Base name of the caller's source file, without drive, directory or extension.
void reduce_source_name(RunState& st, const char* source, char out[32]) {
  const char* rest = source;
  if (rest[0] != '\0' && rest[1] == ':') rest += 2;
  // The first separator found decides where to cut and is kept in path_sep: C:\src\heap.cpp gives
  // heap, but a/b\c.cpp is cut at the slash and gives b\c.
  const char* sep = std::strpbrk(rest, "\\/");
  if (sep != nullptr) {
    st.path_sep = *sep;
    const char* last = std::strrchr(rest, *sep);
    rest = last + 1;
  }
  std::size_t len = std::strlen(rest);
  const char* dot = std::strrchr(rest, '.');
  if (dot != nullptr) len = static_cast<std::size_t>(dot - rest);
  if (len >= 32) {
    std::fputs("PathSplit: file name overrun", st.out);
    len = 31;
  }
  std::memcpy(out, rest, len);
  out[len] = '\0';
}

}  // namespace

void console_log_msg(RunState& st, const char* severity_name, const char* message, const char* where) {
  std::fputs(severity_name, st.err);
  std::fputs(message, st.err);
  std::fflush(st.err);
  if (st.log_file != nullptr) {
    std::fputs(severity_name, st.log_file);
    // The place ends in a line end, so the message starts a line of its own.
    std::fputs(where, st.log_file);
    std::fputs(message, st.log_file);
    std::fflush(st.log_file);
  }
}

void log_msg(RunState& st, const char* severity_name, const char* message, const char* where) {
  if (st.log_file == nullptr) return;
  std::fputs(severity_name, st.log_file);
  std::fputs(where, st.log_file);
  std::fputs(message, st.log_file);
  std::fflush(st.log_file);
}

int report_msg(RunState& st, int severity, const char* source, int location,
               std::initializer_list<const char*> pieces) {
  int result = 0;
  if (severity < 0) {
    if (severity == -1) {
      result = st.error_count;
    } else {
      st.error_count = 0;
      result = 0;
    }
  } else {
    if (severity > kFatal) severity = kFatal;
    if (severity == kError && (st.count_errors_a != 0 || st.count_errors_b != 0)) ++st.error_count;

    // A blank, then the pieces up to 143 characters, then a line end.
    char message[256];
    std::size_t len = 0;
    // The blank counts towards the 143, which leaves the pieces 142 characters.
    message[len++] = ' ';
    for (const char* piece : pieces) {
      if (piece == nullptr || piece[0] == '\0') break;
      for (const char* c = piece; *c != '\0' && len < 143; ++c) message[len++] = *c;
      if (len >= 143) break;
    }
    message[len++] = '\n';
    message[len] = '\0';

    char reduced[32];
    reduce_source_name(st, source, reduced);
    char where[64];
    std::snprintf(where, sizeof where, "  (file %s, line %d)\n", reduced, location);

    // Severity makes no difference here: even a NOTE throws.
    if (st.msg_mode == 2)
      throw make_stop(StopKind::kFatal, StopCode::kFatal, std::string(st.severity_names[severity]) + message);
    if (st.msg_mode == 1) {
      console_log_msg(st, st.severity_names[severity], message, where);
    } else {
      log_msg(st, st.severity_names[severity], message, where);
    }
    if (severity == kFatal) {
      std::fflush(st.out);
      throw make_stop(StopKind::kFatal, StopCode::kFatal, std::string(st.severity_names[severity]) + message);
    }
    result = st.error_count;
  }
  // In mode 2 only queries come this far: a count of 9 is returned, while 10 is cleared and
  // returned as 0.
  if (st.msg_mode == 2 && result >= 10) {
    st.error_count = 0;
    return 0;
  }
  return result;
}
