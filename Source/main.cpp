#include <cstdio>

#include "driver.h"

int main(int argc, char** argv) {
  RunState st;
  int status = 1;
  try {
    status = run(st, argc, argv);
  } catch (const RunStop& stop) {
    status = stop.status;
  }
  std::fflush(st.out);
  std::fflush(st.err);
  return status;
}
