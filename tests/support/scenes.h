// Small buildings that tests, fuzz seeds and fixed fuzz projects share,
// described for the test-data writers.
#pragma once

#include "cfdlink_testdata.h"

namespace scenes {

// One box on the ground of a 4 x 4 x 3 grid of unit cells, faces at whole
// metres from 0: the box covers 1..3 in x and y and 0..2 in z, cells 2..3 on
// each axis. Vexa numbers the z faces from 1 (box cells 2..3 in z); a PYX
// stream from 0 (cells 1..2). `field` gives the cell values.
td::Scene small_box(bool pyx, td::Field field);

// A wind database of `scene` with the angles start, start + step, ... end.
td::VexaDb wind_db(td::Scene scene, float start, float end, float step);

// Five openings on the small box: on its +y, -y, -x and +x walls and its
// roof, in the project frame with the reference point at 0 0 0.
td::Pld small_box_pld(const std::string& db_name);

}  // namespace scenes
