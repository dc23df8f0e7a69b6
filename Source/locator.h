// Finds every flow path on a block face of the current snapshot and stores the
// sampled value with the record's key in row `step` of cp and windz.
#pragma once

#include "run_state.h"

void locate_and_sample(RunState& st, char link);

// Fills st.located for the current snapshot, unless the geometry is known
// already; samples nothing. For a snapshot that no record has been sampled on.
void locate_paths(RunState& st);

// Where the locator's rules put one point of the database frame when the
// tolerance were `tolerance`: the same block and face order, the same tests.
PathLocation locate_point(const RunState& st, double px, double py, double pz, double tolerance);
