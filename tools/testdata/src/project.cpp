/*
 * Assembles databases and path lists from a Building, ready for the writers. The vexa and pyx
 * builders copy its grid and blocks into the scene and, when the caller passes no field, make a
 * synthetic one from the record keys or group times. Its seed is fixed at 1, so repeated calls
 * give the same values.
 */
#include "cfdlink_testdata.h"

namespace td {

Vec3 face_center(const Grid& g, const Block& b, int face) {
  Vec3 p{};
  const int axis = face <= 2 ? 1 : face <= 4 ? 0 : 2;
  const bool high = face == 1 || face == 4 || face == 5;
  for (int a = 0; a < 3; ++a) {
    const Axis& ax = g.axis(a);
    const double lo = ax.face(b.lo[static_cast<std::size_t>(a)]), hi = ax.face(b.hi[static_cast<std::size_t>(a)]);
    // Face 4, for example, takes the high x and the midpoints of y and z.
    p[static_cast<std::size_t>(a)] = a == axis ? (high ? hi : lo) : 0.5 * (lo + hi);
  }
  return p;
}

Pld building_pld(const Building& b, const Vec3& ref, double tolerance, const std::string& db_name) {
  Pld pld;
  pld.db_name = db_name;
  pld.ref = ref;
  pld.tolerance = tolerance;
  pld.paths = pld_paths(b, ref);
  return pld;
}

VexaDb building_vexa(const Building& b, VexaKind kind, const VexaHeader& h, Field field) {
  VexaDb db;
  db.kind = kind;
  db.header = h;
  db.scene.grid = b.grid;
  db.scene.blocks = b.blocks;
  if (!field) {
    // These keys come from the header alone: keys set on the returned database later do not reach
    // this field.
    std::vector<double> keys = vexa_header_keys(kind, h);
    field = kind == VexaKind::Wdb ? pressure_field(b, std::move(keys), 1)
                                  : concentration_field(b, std::move(keys), kind == VexaKind::CdbTransient, 1);
  }
  db.scene.field = std::move(field);
  return db;
}

PyxDb building_pyx(const Building& b, const Vec3& ref, std::int32_t nspecies, std::vector<PyxGroup> groups,
                   Field field) {
  PyxDb db;
  db.ref = ref;
  db.nspecies = nspecies;
  // Groups at 10, 20 and 30 give a step of 10 and an end of 30; fewer than two leave time_step at
  // its default.
  if (groups.size() >= 2) db.time_step = groups[1].time - groups[0].time;
  db.time_start = 0;
  db.time_end = groups.empty() ? 0 : groups.back().time;
  db.scene.grid = b.grid;
  db.scene.blocks = b.blocks;
  if (!field) {
    std::vector<double> times;
    times.reserve(groups.size());
    for (const PyxGroup& g : groups) times.push_back(g.time);
    field = concentration_field(b, std::move(times), true, 1);
  }
  db.scene.field = std::move(field);
  db.groups = std::move(groups);
  return db;
}

}  // namespace td
