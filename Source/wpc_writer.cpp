/*
 * Writes no output: write_wpc only hands stop_quiet a fixed text.
 */
#include "wpc_writer.h"

void write_wpc(RunState& st) {
  stop_quiet(st, "write_wpc: not built yet,exit\n");
}
