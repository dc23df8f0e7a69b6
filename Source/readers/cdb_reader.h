#pragma once

#include "run_state.h"

#include <cstdint>

// The header, the species and at most max_records records (0: all).
void read_cdb(RunState& st, std::int32_t max_records = 0);
