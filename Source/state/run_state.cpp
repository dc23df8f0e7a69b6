/*
 * Sets up and releases the run state, and holds the ways a run stops. The stop functions format
 * their text, let make_stop derive the bare message from it, write the text to st.out and throw
 * the RunStop. The text is written before the throw, so a catcher need not print it again.
 * stop_file also pauses where the mode asks for it.
 */
#include "run_state.h"

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "Heap.h"
#include "db_input.h"
#include "output_file.h"
#include "pyx_samples.h"

// Defined here because the header only declares OutputFile, HeapBooks and PyxSamples, and
// unique_ptr needs the complete types to delete them.
RunState::RunState()
    : map_threshold(kDefaultMapThreshold),
      link_out(std::make_unique<OutputFile>()),
      heap(std::make_unique<HeapBooks>()) {}

RunState::~RunState() {
  // While link_file is still link_out's own stream, closing it in the loop would close it twice,
  // since link_out is destroyed after this body.
  if (link_file == link_out->stream()) link_file = nullptr;  // discarded with link_out
  for (std::FILE* f : {pld_file, db_file, link_file, wpc_file, log_file}) {
    if (f != nullptr) std::fclose(f);
  }
}

bool tell_unmatched(RunState& st, long i) {
  if (i < 1) return true;
  const auto n = static_cast<std::size_t>(st.npaths > 0 ? st.npaths : 0);
  // The table grows to the path count on first use and is never shrunk. A path outside it cannot
  // be remembered, so it is told each time.
  if (st.unmatched.size() < n) st.unmatched.resize(n, 0);
  const auto k = static_cast<std::size_t>(i - 1);
  if (k >= st.unmatched.size()) return true;
  // The mark is set in every mode, but only options mode lets it silence a path: path 3 then gives
  // true once and false afterwards, while the dialogue gets true each time.
  const bool first = st.unmatched[k] == 0;
  st.unmatched[k] = 1;
  return first || !st.unmatched_once();
}

void pause_for_enter(RunState& st) {
  if (!st.pauses()) return;
  // Text still buffered for standard output has to appear before the prompt, which goes to the
  // other stream.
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
  // The measuring pass uses up ap, so the second pass needs a copy taken beforehand.
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The extra byte is the string's own terminator, which vsnprintf overwrites with another zero.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace

const char* stop_code_name(StopCode code) {
  // With no default case, a compiler can warn about a code that was added without a name; a value
  // outside the enum falls through to the last return.
  switch (code) {
    case StopCode::kNone: return "none";
    case StopCode::kUsage: return "usage";
    case StopCode::kStrict: return "strict";
    case StopCode::kInputEnded: return "input-ended";
    case StopCode::kAnswerRefused: return "answer-refused";
    case StopCode::kSpeciesBeyond: return "species-beyond";
    case StopCode::kProjectMissing: return "project-missing";
    case StopCode::kNotAProject: return "not-a-project";
    case StopCode::kProjectTruncated: return "project-truncated";
    case StopCode::kPathLineMissing: return "path-line-missing";
    case StopCode::kPathLineUnreadable: return "path-line-unreadable";
    case StopCode::kReferencePointUnreadable: return "reference-point-unreadable";
    case StopCode::kDatabaseMissing: return "database-missing";
    case StopCode::kDatabaseKindUnknown: return "database-kind-unknown";
    case StopCode::kDatabaseTruncated: return "database-truncated";
    case StopCode::kDatabaseDamaged: return "database-damaged";
    case StopCode::kKeyBeyondLast: return "key-beyond-last";
    case StopCode::kKeyOffStep: return "key-off-step";
    case StopCode::kStepStalls: return "step-stalls";
    case StopCode::kGridGrows: return "grid-grows";
    case StopCode::kTooManyRecords: return "too-many-records";
    case StopCode::kRecordLengthMismatch: return "record-length-mismatch";
    case StopCode::kSequenceMismatch: return "sequence-mismatch";
    case StopCode::kNoSpecies: return "no-species";
    case StopCode::kEndAtMarker: return "end-at-marker";
    case StopCode::kDatabaseUnreadable: return "database-unreadable";
    case StopCode::kLibraryNotCreated: return "library-not-created";
    case StopCode::kStatisticsNotCreated: return "statistics-not-created";
    case StopCode::kWpcNotCreated: return "wpc-not-created";
    case StopCode::kLibraryWriteFailed: return "library-write-failed";
    case StopCode::kStatisticsWriteFailed: return "statistics-write-failed";
    case StopCode::kWpcWriteFailed: return "wpc-write-failed";
    case StopCode::kRuvOutputOff: return "ruv-output-off";
    case StopCode::kFatal: return "fatal";
    case StopCode::kInconsistent: return "inconsistent";
  }
  return "none";
}

RunStop make_stop(StopKind kind, StopCode code, std::string text) {
  RunStop stop{kind, std::move(text), 1, code, {}};
  // Line by line: the bell and blank lines before it go, and the ",exit"
  // (or ", exit") that closes a dialogue line.
  std::string& m = stop.message;
  // For "\a\nNo file,exit\n" the first line is empty once its bell is gone and is skipped, the
  // second loses its tail, and the message is "No file".
  std::size_t at = 0;
  const std::string& t = stop.text;
  while (at < t.size()) {
    const std::size_t nl = t.find('\n', at);
    std::string line = t.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? t.size() : nl + 1;
    while (!line.empty() && line.front() == '\a') line.erase(0, 1);
    // At most one tail is cut from a line, and only at its very end.
    for (const char* tail : {", exit", ",exit"}) {
      const std::string_view end(tail);
      if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) {
        line.resize(line.size() - end.size());
        break;
      }
    }
    if (line.empty()) continue;
    if (!m.empty()) m += '\n';
    m += line;
  }
  return stop;
}

void stop_file(RunState& st, StopCode code, const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  RunStop stop = make_stop(StopKind::kFile, code, formatted(format, ap));
  va_end(ap);
  // Written with fputs because the text is already formatted: a percent sign in a file name must
  // not be read as a conversion.
  std::fputs(stop.text.c_str(), st.out);
  pause_for_enter(st);
  throw stop;
}

void stop_quiet(RunState& st, StopCode code, const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  RunStop stop = make_stop(StopKind::kQuiet, code, formatted(format, ap));
  va_end(ap);
  std::fputs(stop.text.c_str(), st.out);
  // No pause follows to flush the text, so it is done here.
  std::fflush(st.out);
  throw stop;
}

void stop_at_end(RunState& st, std::int64_t announced) {
  std::string text;
  // Outside options mode the text stays empty, and the thrown stop carries only its kind, code and
  // status.
  if (st.end_told()) {
    char count[32];
    std::snprintf(count, sizeof count, "%lld", static_cast<long long>(announced));
    // Step 0 means no record was reached, so there is none to name; with step 12 and 36 announced,
    // the text says "after record 12 of the 36 records".
    if (st.step == 0) {
      text = "The database " + st.db_path + " ends after its header: it holds none of the " + count +
             " records its header announces,exit\n";
    } else {
      text = "The database " + st.db_path + " ends after record " + std::to_string(st.step) + " of the " + count +
             " records its header announces,exit\n";
    }
    std::fputs(text.c_str(), st.out);
  }
  std::fflush(st.out);
  throw make_stop(StopKind::kEnd, StopCode::kEndAtMarker, std::move(text));
}
