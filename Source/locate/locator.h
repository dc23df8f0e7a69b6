// Finds every flow path on a block face of the current snapshot: geometry
// only. The located faces and the block index are the locator's own, kept
// while the geometry stays; the sampler (cell_gather.h) takes the cells of
// the located paths.
#pragma once

#include <cstdint>
#include <vector>

#include "run_state.h"

// Where a path was located in the current geometry. block 0: nowhere.
struct PathLocation {
  int block = 0;
  int face = 0;  // 1..6
  long ix = 0, iy = 0, iz = 0;
  double face_angle = 0.0;
};

// Where the paths lie in the latest geometry located.
struct LocatedPaths {
  RVec<PathLocation> located;  // one per path
  // From `located`, for the sampler: the face of every path (0 where none
  // was found) and the paths not located, ascending.
  RVec<unsigned char> faces;
  std::vector<long> unlocated;
  std::uint64_t geometry = 0;  // another number for every geometry located
};

// Locates every path in the current snapshot, unless the geometry is known
// already; samples nothing. A tool may locate a snapshot it never samples.
void locate_paths(RunState& st);
// The same, and where the paths lie.
const LocatedPaths& located_paths(RunState& st);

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
