#include "pyx_reader.h"

void read_pyx_cdb(RunState& st) {
  stop_quiet(st, "read_pyx_cdb: not built yet,exit\n");
}

void check_record_length(RunState& st, std::int64_t, std::int64_t) {
  stop_quiet(st, "check_record_length: not built yet,exit\n");
}
