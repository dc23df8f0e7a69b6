#include <cstdio>

#include "cli.h"
#include "driver.h"
#include "options_mode.h"
#include "output_file.h"

int main(int argc, char** argv) {
  protect_outputs_from_signals();
  RunState st;
  int status = 1;
  if (answer_info_request(st, argc, argv)) {
    status = 0;
  } else if (wants_options(argc, argv)) {
    status = run_options(st, argc, argv);
  } else {
    try {
      status = run(st, argc, argv);
    } catch (const RunStop& stop) {
      status = stop.status;
    }
  }
  std::fflush(st.out);
  std::fflush(st.err);
  return status;
}
