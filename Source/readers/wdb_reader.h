#pragma once

#include "run_state.h"

#include <cstdint>

// The header and at most max_records records (0: all).
void read_wdb(RunState& st, std::int32_t max_records = 0);
