// The small building that the fuzz seeds and the fixed project files share:
// one box on the ground of a 4 x 4 x 3 grid of unit cells, with an opening on
// each of its six faces and one off every surface. The seeds are written with
// the test-data writer, so a fault in a reader is not mirrored by its input.
#pragma once

#include <cstdint>
#include <string>

#include "cfdlink_testdata.h"

namespace fuzz_scene {

// The grid and box as the Vexa databases and the PYX stream describe them.
td::Scene vexa_box();
td::Scene pyx_box();

// Project file variants for the database targets, chosen by a byte of the input:
// 0 the openings with tolerance 0.01, 1 a tolerance of 1e300, 2 NaN and
// infinite coordinates and tolerance, 3 a reference point with a zero tolerance.
constexpr int kPldVariants = 4;
const std::string& project(int variant);

// Fixed databases for the project-file target: a valid database of each road.
std::string wdb_database();
std::string cdb_steady_database();
std::string cdb_transient_database();
std::string pyx_database();

}  // namespace fuzz_scene
