// Why a point is, or is not, located on a block face: the geometry of every
// face under the locator's own rules (the same faces, the same tests), so that
// a diagnosis never contradicts what the locator decides.
#pragma once

#include "run_state.h"

struct FaceGeometry {
  int block = 0;
  int face = 0;
  double offset = 0.0;         // signed distance from the face's plane, > 0 on its outward side
  double miss[3] = {0, 0, 0};  // outside the face's extent along x, y, z: < 0 below its low edge,
                               // > 0 beyond its high edge, 0 within; 0 on the face's own axis
  double low[3] = {0, 0, 0};   // the face's extent along x, y, z (its block's grid faces);
  double high[3] = {0, 0, 0};  // on the face's own axis, its plane value
  double gap = 0.0;            // distance from the face (offset and misses together)
  bool on_plane = false;       // the plane test passes at the run's tolerance
  bool in_extent = false;      // the extent test passes
};

// The geometry of one face of block `block` for a point of the database frame.
// False when the block has no faces inside the face vectors (never a match).
bool face_geometry(const RunState& st, long block, int face, double px, double py, double pz, FaceGeometry& g);

struct Diagnosis {
  bool any_face = false;  // false: no block has faces inside the grid
  FaceGeometry nearest;   // the nearest face of any block; on ties the first in the locator's order
  int decider = 0;        // the face that decides nearest.block: the first whose plane test passes; 0: none
  FaceGeometry decided;   // that face's geometry, when decider is not 0
};

Diagnosis diagnose_point(const RunState& st, double px, double py, double pz);
