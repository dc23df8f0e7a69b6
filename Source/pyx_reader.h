#pragma once

#include "run_state.h"

void read_pyx_cdb(RunState& st);

// Compares a record's leading length with the size expected; a mismatch stops the run.
void check_record_length(RunState& st, std::int64_t got, std::int64_t expected);
