/*
 * Chooses from the arguments between an information request, options mode and the dialogue, and
 * turns the outcome into the exit status, with the outputs protected from signals before anything
 * else.
 */
#include <cstdio>
#include <new>

#include "cli.h"
#include "driver.h"
#include "options_mode.h"
#include "output_file.h"
#include "report.h"

int main(int argc, char** argv) {
  protect_outputs_from_signals();
  RunState st;
  int status = 1;
  if (answer_info_request(st, argc, argv)) {
    status = 0;
  } else if (wants_options(argc, argv)) {
    status = run_options(st, argc, argv);
  } else {
    take_thread_variable(st);
    try {
      status = run(st, argc, argv);
    } catch (const RunStop& stop) {
      status = stop.status;
    } catch (const std::bad_alloc&) {
      // Memory exhausted outside the tracked arrays: the same FATAL report.
      try {
        // report_msg can itself end by throwing; the inner catch lets main still flush and return
        // 1.
        report_msg(st, kFatal, __FILE__, __LINE__, {"Insufficient memory to allocate: ", "working storage", ""});
      } catch (...) {
      }
      status = 1;
    }
  }
  std::fflush(st.out);
  std::fflush(st.err);
  return status;
}
