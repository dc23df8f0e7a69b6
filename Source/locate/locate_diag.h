// Why a point is, or is not, located on a block face: the geometry of every
// face under the locator's own rules (the same faces, the same tests), so that
// a diagnosis never contradicts what the locator decides. The run report and
// cfdlink-inspect both ask it, so they name the same face, distance and hint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

struct Correction {
  bool found = false;
  double db[3] = {0, 0, 0};  // the corrected point as the reader would see it (database frame)
  std::string text[3];       // the corrected coordinates as the project file would hold them
  bool changed[3] = {false, false, false};
};

// The point of face `target` nearest to (x, y, z) (database frame), pushed
// clear of the planes of earlier faces of its block that would decide
// first, written in the project frame and confirmed: the text, read back
// and moved into the database frame as the reader moves it, is located by
// locate_point on exactly that block and face at the run's tolerance.
Correction correct_onto(const RunState& st, double x, double y, double z, const FaceGeometry& target);

// An opening on no building surface: the nearest face, what keeps the
// opening off it, and what would put it on, in the project's own terms.
struct OpeningDiagnosis {
  Diagnosis diag;
  std::vector<std::string> why;  // what keeps it off the nearest face
  std::string hint;              // what would put it on
  Correction fix;                // where it would be located, confirmed (found false: none offered)
  // When the nearest face cannot be sampled (its block touches the grid's
  // edge there): the nearest face that can be, and the fix is onto it.
  bool elsewhere = false;
  FaceGeometry sampled;
};

// Path `id` at (x, y, z), database frame, which the locator puts on no face.
OpeningDiagnosis diagnose_opening(const RunState& st, std::int32_t id, double x, double y, double z);

// "face 3 (-x) of block 2"
std::string face_of_block(int block, int face);

// How far a point misses a face's extent: "0.2 along x and 0.1 along z".
std::string misses(const FaceGeometry& g);

// A value in the project frame as short as it reads back exactly (%.10g,
// more digits when needed).
std::string project_number(double v);

// The smallest number of two significant digits (more when needed) that is
// at least d, as text that reads back as such a number.
std::string tolerance_at_least(double d);
