#include "lib_writer.h"

void write_vexa_library(RunState& st) {
  stop_quiet(st, "write_vexa_library: not built yet,exit\n");
}
