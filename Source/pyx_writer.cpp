#include "pyx_writer.h"

void write_pyx_library(RunState& st) {
  stop_quiet(st, "write_pyx_library: not built yet,exit\n");
}
