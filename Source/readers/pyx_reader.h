#pragma once

#include "run_state.h"

// The header and at most max_records time groups (0: all).
void read_pyx_cdb(RunState& st, std::int32_t max_records = 0);
