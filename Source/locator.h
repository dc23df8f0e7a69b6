// Finds every flow path on a block face of the current snapshot and stores the
// sampled value with the record's key in row `step` of cp and windz.
#pragma once

#include "run_state.h"

void locate_and_sample(RunState& st, char link);

// Locates every path in the current snapshot unless `geometry_known` says the
// faces in `located` are still those of this geometry.
void locate_paths(RunState& st);
