/*
 * Reads no database: read_wdb only hands stop_quiet a fixed text.
 */
#include "wdb_reader.h"

void read_wdb(RunState& st) {
  stop_quiet(st, "read_wdb: not built yet,exit\n");
}
