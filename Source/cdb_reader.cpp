/*
 * Ends the run through stop_quiet with a message before reading any data.
 */
#include "cdb_reader.h"

void read_cdb(RunState& st) {
  stop_quiet(st, "read_cdb: not built yet,exit\n");
}
