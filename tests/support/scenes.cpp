/*
 * Builds a one-box scene, wraps it as a wind database and describes matching openings, all as
 * plain test-data values.
 */
#include "scenes.h"

#include <string>
#include <utility>

namespace scenes {

td::Scene small_box(bool pyx, td::Field field) {
  td::Scene s;
  s.grid.x = td::Axis::regular(4, 1.0, 0.0, 0);
  s.grid.y = td::Axis::regular(4, 1.0, 0.0, 0);
  s.grid.z = td::Axis::regular(3, 1.0, 0.0, pyx ? 0 : 1);
  // Cell k lies between faces k-1 and k, so cells 1..2 counted from face 0 and cells 2..3 counted
  // from face 1 both span heights 0..2.
  s.blocks = {pyx ? td::Block::cells(2, 3, 2, 3, 1, 2) : td::Block::cells(2, 3, 2, 3, 2, 3)};
  s.field = std::move(field);
  return s;
}

td::VexaDb wind_db(td::Scene scene, float start, float end, float step) {
  td::VexaDb db;
  db.kind = td::VexaKind::Wdb;
  db.header.angle_start = start;
  db.header.angle_end = end;
  db.header.angle_step = step;
  db.scene = std::move(scene);
  return db;
}

td::Pld small_box_pld(const std::string& db_name) {
  td::Pld p;
  p.db_name = db_name;
  auto opening = [](std::int64_t id, double x, double y, double z) {
    td::PldPath o;
    o.id = id;
    o.x = x;
    o.y = y;
    o.z = z;
    return o;
  };
  p.paths = {opening(1, 2, 3, 1), opening(2, 2, 1, 1), opening(3, 1, 2, 1.5), opening(4, 3, 2, 0.5),
             opening(5, 2, 2, 2)};
  return p;
}

}  // namespace scenes
