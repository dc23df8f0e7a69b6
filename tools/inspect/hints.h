// Hints in the project's own terms: an opening on no building surface moved
// onto its nearest face, the move given in the project frame as the project
// file would have to hold it, and confirmed with the locator before it is
// offered.
#pragma once

#include <string>

#include "locate_diag.h"
#include "run_state.h"

namespace inspect {

struct Correction {
  bool found = false;
  double db[3] = {0, 0, 0};    // the corrected point as the reader would see it (database frame)
  std::string text[3];         // the corrected coordinates as the project file would hold them
  bool changed[3] = {false, false, false};
};

// The point of face `target` nearest to (x, y, z) (database frame), pushed
// clear of the planes of earlier faces of its block that would decide
// first, written in the project frame and confirmed: the text, read back
// and moved into the database frame as the reader moves it, is located by
// locate_point on exactly that block and face at the run's tolerance.
Correction correct_onto(const RunState& st, double x, double y, double z, const FaceGeometry& target);

// A value in the project frame as short as it reads back exactly (%.10g,
// more digits when needed).
std::string project_number(double v);

}  // namespace inspect
