// Finds every flow path on a block face of the current snapshot and stores the
// sampled value with the record's key in row `step` of cp and windz. The
// located faces, the block index and the order of the sampled cells are the
// locator's own, kept while the geometry stays.
#pragma once

#include "run_state.h"

// Where a path was located in the current geometry. block 0: nowhere.
struct PathLocation {
  int block = 0;
  int face = 0;  // 1..6
  long ix = 0, iy = 0, iz = 0;
  double face_angle = 0.0;
};

void locate_and_sample(RunState& st, char link);

// Locates every path in the current snapshot, unless the geometry is known
// already; samples nothing. A tool may locate a snapshot it never samples.
void locate_paths(RunState& st);

// The blocks or faces of the snapshot have changed: the next record is
// located afresh.
void forget_geometry(RunState& st);

// True once a record has been located.
bool locations_known(const RunState& st);

// Where path `path` (1..npaths) lies in the latest record located: block,
// face, cell and face angle; block 0 for a path on no building surface, and
// for every path before a record has been located.
PathLocation path_location(const RunState& st, long path);

// Where the locator's rules put one point of the database frame when the
// tolerance were `tolerance`: the same block and face order, the same tests.
PathLocation locate_point(const RunState& st, double px, double py, double pz, double tolerance);
