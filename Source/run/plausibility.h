// Signs that a project and its database do not fit together, found once the
// first record's grid is in the run state and the openings are in the
// database's frame. None of them stops a translation; the inspection tool
// shows them and the run report carries them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_state.h"

struct PlausibilityWarning {
  // A stable name for programs: one of the kPlausibility* codes below.
  const char* code = "";
  // One sentence for a person, without a line end.
  std::string text;
  // The paths (1-based) it concerns, in ascending order; empty when it
  // concerns the project as a whole.
  std::vector<std::int32_t> paths;
};

inline constexpr const char* kPlausibilityReferenceUnreadable = "reference-point-unreadable";
inline constexpr const char* kPlausibilityReferencePoints = "reference-points-differ";
inline constexpr const char* kPlausibilityToleranceNegative = "tolerance-negative";
inline constexpr const char* kPlausibilityToleranceZero = "tolerance-zero";
inline constexpr const char* kPlausibilityToleranceAboveCell = "tolerance-above-smallest-cell";
inline constexpr const char* kPlausibilitySharedPosition = "openings-share-position";
inline constexpr const char* kPlausibilitySharedFace = "opening-on-shared-face";
inline constexpr const char* kPlausibilityNoneLocated = "no-path-located";
inline constexpr const char* kPlausibilityPathLinesBeyondCount = "path-lines-beyond-count";

// The warnings the project file alone gives, known once it is read: a path
// line beyond the count.
std::vector<PlausibilityWarning> project_file_warnings(const RunState& st);

// Every warning for the state as it stands, in this order: the project
// file's own (project_file_warnings), a reference point that does not read
// as three numbers (Vexa roads; the PYX road stops on it), reference points, tolerance, shared positions (one warning
// per group of openings), openings on a face shared by two blocks (one per opening), no path located. Reads the state
// only; locates with locate_point.
std::vector<PlausibilityWarning> plausibility_warnings(const RunState& st);

// The smallest cell width of the grid over the three face vectors (cells of
// zero or negative width are left out), and its axis (0 x, 1 y, 2 z); false
// when the grid has no cell.
bool smallest_cell(const RunState& st, double& width, int& axis);
