/*
 * Sets up and tears down the state a run shares, and ends a run early by exception. The stop
 * functions build a RunStop, write whatever text it holds to st.out and then throw it, so the
 * catcher gets the same words as the console. Only the file stop waits for Enter, and it does so
 * before the throw.
 */
#include "run_state.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "Heap.h"
#include "db_input.h"
#include "output_file.h"
#include "pyx_samples.h"

RunState::RunState()
    : map_threshold(kDefaultMapThreshold), link_out(std::make_unique<OutputFile>()), heap(std::make_unique<HeapBooks>()) {}

RunState::~RunState() {
  if (link_file == link_out->stream()) link_file = nullptr;  // discarded with link_out
  for (std::FILE* f : {pld_file, db_file, link_file, wpc_file, log_file}) {
    if (f != nullptr) std::fclose(f);
  }
}

// Paths count from 1, so path 3 uses entry 2. An index below 1 or beyond the table is told every
// time, as there is no entry to mark.
bool tell_unmatched(RunState& st, long i) {
  if (i < 1) return true;
  const auto n = static_cast<std::size_t>(st.npaths > 0 ? st.npaths : 0);
  // Sized on first use and only ever grown, so marks already made survive.
  if (st.unmatched.size() < n) st.unmatched.resize(n, 0);
  const auto k = static_cast<std::size_t>(i - 1);
  if (k >= st.unmatched.size()) return true;
  const bool first = st.unmatched[k] == 0;
  st.unmatched[k] = 1;
  return first || !st.unmatched_once;
}

void pause_for_enter(RunState& st) {
  if (!st.pauses) return;
  std::fflush(st.out);
  std::fputs("\a\nPress ENTER to continue...", st.err);
  std::fflush(st.err);
  int c = std::fgetc(st.in);
  if (c == EOF) return;
  do {
    c = std::fgetc(st.in);
  } while (c != '\n' && c != EOF);
}

namespace {

// The text of any length: names may be long.
__attribute__((format(printf, 1, 0))) std::string formatted(const char* format, std::va_list ap) {
  std::va_list again;
  // Measuring the length uses up ap, so the second pass needs its own copy.
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The extra byte is the terminator, which falls on the string's own closing null. A failed
  // measurement (negative n) gives an empty text.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace

void stop_file(RunState& st, const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  RunStop stop{StopKind::kFile, formatted(format, ap)};
  va_end(ap);
  // Written with fputs because the text is already formatted: a percent sign in a file name must
  // not be read as a conversion.
  std::fputs(stop.text.c_str(), st.out);
  pause_for_enter(st);
  throw stop;
}

void stop_quiet(RunState& st, const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  RunStop stop{StopKind::kQuiet, formatted(format, ap)};
  va_end(ap);
  std::fputs(stop.text.c_str(), st.out);
  std::fflush(st.out);
  throw stop;
}

void stop_at_end(RunState& st, std::int64_t announced) {
  RunStop stop{StopKind::kEnd, {}};
  if (st.end_told) {
    char count[32];
    std::snprintf(count, sizeof count, "%lld", static_cast<long long>(announced));
    // With step 12 and 40 announced, the text says the database ends after record 12 of the 40;
    // step 0 means no record was reached.
    if (st.step == 0) {
      stop.text = "The database " + st.db_path + " ends after its header: it holds none of the " + count +
                  " records its header announces,exit\n";
    } else {
      stop.text = "The database " + st.db_path + " ends after record " + std::to_string(st.step) +
                  " of the " + count + " records its header announces,exit\n";
    }
    std::fputs(stop.text.c_str(), st.out);
  }
  std::fflush(st.out);
  throw stop;
}
