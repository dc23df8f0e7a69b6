#pragma once

#include "run_state.h"

#include <cstdint>

// The header, the species and at most max_records records (0: all).
void read_cdb(RunState& st, std::int32_t max_records = 0);

// The transient keys a header announces: the output times step, 2 step, ...
// (double sums) up to end. A count above `most` stops there and gives
// most + 1.
std::int64_t count_output_times(double step, double end, std::int64_t most);
