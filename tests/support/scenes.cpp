#include "scenes.h"

#include <utility>

namespace scenes {

td::Scene small_box(bool pyx, td::Field field) {
  td::Scene s;
  s.grid.x = td::Axis::regular(4, 1.0, 0.0, 0);
  s.grid.y = td::Axis::regular(4, 1.0, 0.0, 0);
  s.grid.z = td::Axis::regular(3, 1.0, 0.0, pyx ? 0 : 1);
  s.blocks = {pyx ? td::Block::cells(2, 3, 2, 3, 1, 2) : td::Block::cells(2, 3, 2, 3, 2, 3)};
  s.field = std::move(field);
  return s;
}

}  // namespace scenes
