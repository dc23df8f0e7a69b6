#include "scene.h"

#include <vector>

#include "scenes.h"

namespace fuzz_scene {

namespace {

// Distinct values per record, cell and species, so a sample taken from the
// wrong place shows in the output.
double value(int record, int i, int j, int k, int species) {
  return record * 1000.0 + i * 100.0 + j * 10.0 + k + species * 0.125;
}

struct Opening {
  int id;
  double x, y, z;
};

// The box covers 1..3 in x and y and 0..2 in z.
const std::vector<Opening>& openings() {
  static const std::vector<Opening> o = {
      {101, 2.0, 3.0, 1.0},  // high y
      {102, 2.0, 1.0, 1.0},  // low y
      {103, 1.0, 2.0, 1.5},  // low x
      {104, 3.0, 2.0, 0.5},  // high x
      {105, 2.0, 2.0, 2.0},  // roof
      {106, 2.0, 2.0, 0.0},  // underside: its outer cell lies below the grid
      {107, 0.5, 0.5, 2.5},  // on no surface
  };
  return o;
}

}  // namespace

td::Scene vexa_box() { return scenes::small_box(false, value); }

td::Scene pyx_box() { return scenes::small_box(true, value); }

namespace {

std::string make_project(int variant) {
  td::Pld p;
  p.db_name = "case.db";
  td::Vec3 ref{0, 0, 0};
  if (variant == 3) ref = {10.0, 20.0, 30.0};
  p.ref = ref;
  p.tolerance = variant == 1 ? 1e300 : variant == 3 ? 0.0 : 0.01;
  for (const Opening& o : openings()) {
    td::PldPath path;
    path.id = o.id;
    path.x = o.x - ref[0];
    path.y = o.y - ref[1];
    path.z = o.z - ref[2];
    p.paths.push_back(path);
  }
  if (variant == 2) {
    p.count_line = "7 nan";
    p.paths[0].line = "101 nan 3 1";
    p.paths[1].line = "102 2 inf 1";
    p.paths[2].line = "103 -inf 2 1.5";
    p.paths[3].line = "104 3 2 nan";
  }
  return td::pld_text(p);
}

}  // namespace

const std::string& project(int variant) {
  static const std::string texts[kPldVariants] = {make_project(0), make_project(1), make_project(2), make_project(3)};
  return texts[static_cast<unsigned>(variant) % kPldVariants];
}

std::string wdb_database() {
  td::VexaDb db = scenes::wind_db(vexa_box(), 0, 40, 10);
  db.keys = std::vector<double>{0, 20, 40};
  return td::vexa_bytes(db);
}

std::string cdb_steady_database() {
  td::VexaDb db;
  db.kind = td::VexaKind::CdbSteady;
  db.header.angle_start = 0;
  db.header.angle_end = 90;
  db.header.angle_step = 90;
  db.header.nspecies = 2;
  db.scene = vexa_box();
  return td::vexa_bytes(db);
}

std::string cdb_transient_database() {
  td::VexaDb db;
  db.kind = td::VexaKind::CdbTransient;
  db.header.time_step = 10;
  db.header.time_end = 30;
  db.header.nspecies = 2;
  db.scene = vexa_box();
  return td::vexa_bytes(db);
}

std::string pyx_database() {
  td::PyxDb db;
  db.scene = pyx_box();
  db.nspecies = 2;
  db.time_step = 1;
  db.time_start = 0;
  db.time_end = 3;
  db.zero_low = {false, false, false};
  db.groups = td::pyx_groups(3, 0.0, 1.0);
  return td::pyx_bytes(db);
}

}  // namespace fuzz_scene
