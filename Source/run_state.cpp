#include "run_state.h"

#include <cstdlib>

RunState::RunState() = default;

RunState::~RunState() {
  if (link_file == link_out.stream()) link_file = nullptr;  // discarded with link_out
  for (std::FILE* f : {pld_file, db_file, link_file, wpc_file, log_file}) {
    if (f != nullptr) std::fclose(f);
  }
  for (PoolBlock* h : pool_headers) std::free(h);
  for (void* b : blocks) std::free(b);
}

void pause_for_enter(RunState& st) {
  std::fflush(st.out);
  std::fputs("\a\nPress ENTER to continue...", st.err);
  std::fflush(st.err);
  int c = std::fgetc(st.in);
  if (c == EOF) return;
  do {
    c = std::fgetc(st.in);
  } while (c != '\n' && c != EOF);
}

void stop_file(RunState& st, const char* text) {
  std::fputs(text, st.out);
  pause_for_enter(st);
  throw RunStop{1};
}

void stop_quiet(RunState& st, const char* text) {
  std::fputs(text, st.out);
  std::fflush(st.out);
  throw RunStop{1};
}
