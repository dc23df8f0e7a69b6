#pragma once

#include "run_state.h"

// The header and at most max_records time groups (0: all).
void read_pyx_cdb(RunState& st, std::int32_t max_records = 0);

// Compares a record's leading length with the size expected; a mismatch stops the run.
void check_record_length(RunState& st, std::int64_t got, std::int64_t expected);
