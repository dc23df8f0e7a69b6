// A picture of the building as the database's first record has it: the plan
// (x-y) and two elevations (x-z, y-z) of every block, drawn from the grid
// faces, and every opening as a marker coloured by what the locator decides.
// One self-contained SVG document: no scripts, no links, no fonts to fetch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_state.h"

namespace inspect {

struct PictureOpening {
  long path = 0;
  std::int32_t id = 0;
  double x = 0, y = 0, z = 0;         // database frame
  int block = 0, face = 0;            // located there; block 0: on no building surface
  int near_block = 0, near_face = 0;  // not located: the nearest face (0: none)
};

// The document. Inside each view the world group's transform maps database
// coordinates onto the page (one scale for both axes, the vertical axis
// pointing up), so a block's rectangle carries its face coordinates as they
// are and a located opening's marker sits on its face's plane. Labels (the
// openings' ids) are left out where they would cover one another; markers
// always stay. Openings on no building surface are drawn last and larger,
// so that one among many located ones is found at a glance.
// `chosen` says how the openings drawn were picked from the project's
// `total` (empty: all of them are drawn).
std::string building_svg(const RunState& st, const std::vector<PictureOpening>& openings, const std::string& title,
                         std::size_t total, const std::string& chosen);

}  // namespace inspect
