// Scenes and runs shared by the end-to-end tests of the Vexa road: one box on
// a small grid with an opening on each wall and on the roof, and one opening
// off every surface. The sampled cell of every opening is worked out by hand
// below; the value field encodes the record, the cell and the species, so an
// expected library follows from the field alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cfdlink_testdata.h"
#include "db_input.h"
#include "driver.h"
#include "harness.h"

namespace vexa_road {

// Whether a run state can keep a view of a record's cells past its reader
// (the view would point into a mapping that is gone): the cells' place lives
// with the reader's input, not in the run state.
template <class State>
constexpr bool keeps_cell_view = requires(State& st) {
  st.cells;
};

inline const std::string kQuestions =
    "\nCreate wpc link from Vexa/PYX or ruv link from Vexa? Vexa=1; RUV=2; PYX=3:"
    "\nCreate wind pressure link file=1, or ambient contaminant link file=2:";
inline const std::string kPause = "\a\nPress ENTER to continue...";
inline const std::string kSearching = "\nSearching wind pressure/species level in RUV file\n";
inline const std::string kSuccess = "\nCreate wppc link from Vexa successfull\n";  // after the opener's "\n"

// The database frame is the project frame moved by this point.
inline const td::Vec3 kCfdRef{100.0, 200.0, 0.0};

// Grid: x faces 100..106 (indices 0..6), y faces 200..206 (0..6), z faces
// 0..4 (indices 1..5). Records state i 2..5, j 2..5, k_hi 4: cells i, j 1..6,
// k 2..5. The box covers cells 3..4, 3..4, 2..3: x 102..104, y 202..204, z 0..2.
inline td::Scene box_scene(td::Field field) {
  td::Scene s;
  s.grid.x = td::Axis::regular(6, 1.0, 100.0, 0);
  s.grid.y = td::Axis::regular(6, 1.0, 200.0, 0);
  s.grid.z = td::Axis::regular(4, 1.0, 0.0, 1);
  s.blocks = {td::Block::cells(3, 4, 3, 4, 2, 3)};
  s.field = std::move(field);
  return s;
}

struct Opening {
  int id;
  int face;      // 0: off every surface
  td::Vec3 pld;  // project-file coordinates
  int i, j, k;   // the cell sampled for it
  double angle;  // outward normal of its face
};

// Each on one face, inside its extent; the cell search from the block's low
// column stops at the first face coordinate not below the opening's.
inline const std::vector<Opening> kOpenings = {
    {11, 1, {3.5, 4.0, 1.5}, 4, 5, 3, 0.0},    // high y: iy = 4 + 1
    {12, 2, {2.5, 2.0, 0.5}, 3, 2, 2, 180.0},  // low y: iy = 3 - 1
    {13, 3, {2.0, 3.5, 1.5}, 2, 4, 3, 270.0},  // low x: ix = 3 - 1
    {14, 4, {4.0, 2.5, 0.5}, 5, 3, 2, 90.0},   // high x: ix = 4 + 1
    {15, 5, {3.5, 3.5, 2.0}, 4, 4, 4, 0.0},    // roof: iz = 3 + 1
};
inline const Opening kOffSurface{16, 0, {0.5, 0.5, 3.5}, 0, 0, 0, 0.0};

inline std::vector<Opening> all_openings() {
  std::vector<Opening> v = kOpenings;
  v.push_back(kOffSurface);
  return v;
}

inline td::Pld box_pld(const std::vector<Opening>& openings, const std::string& db_name) {
  td::Pld pld;
  pld.db_name = db_name;
  pld.ref = {1.0, 2.0, 3.0};  // the project file's own point: not used on the Vexa road
  pld.tolerance = 0.01;
  for (const Opening& o : openings) pld.paths.push_back({o.id, o.pld[0], o.pld[1], o.pld[2], "", {}});
  return pld;
}

// Cell code ijk as a fraction: record 7, cell (4, 5, 3) gives 7.453.
inline double cell_code(int i, int j, int k) { return (i * 100 + j * 10 + k) / 1000.0; }
inline double wind_value(int record, int i, int j, int k) { return record + cell_code(i, j, k); }
// Species s adds 100 s: every species of a cell differs.
inline double species_value(int record, int i, int j, int k, int species) {
  return species * 100.0 + record + cell_code(i, j, k);
}

inline td::Field wind_field() {
  return [](int record, int i, int j, int k, int) { return wind_value(record, i, j, k); };
}
inline td::Field species_field() { return species_value; }

// A wind database of the box with the angles start, start + step, ... end.
inline td::VexaDb wind_db(float start, float end, float step) {
  td::VexaDb db;
  db.kind = td::VexaKind::Wdb;
  db.header.ref = kCfdRef;
  db.header.angle_start = start;
  db.header.angle_end = end;
  db.header.angle_step = step;
  db.scene = box_scene(wind_field());
  return db;
}

enum class Library { Wind, SteadyContaminant, TransientContaminant };

// The library that the road writes for these openings, records with these
// keys (as the file holds them) and values. Keys become relative angles (or
// stay times), each path's entries go into key order (the fixtures never give
// a path two equal keys). Where a record at angle 0 came first, a record at
// 360 is filed at 360 and takes the value of the entry at 0; without one it
// keeps its own relative angle and value. Times are never closed.
inline std::string expected_library(Library kind, const std::vector<Opening>& openings, const std::vector<float>& keys,
                                    const std::function<double(int record, const Opening&)>& value, float start,
                                    float end) {
  char line[256];
  std::string s = "Wind profiles created from TALVORN\nwind profiles:\n";
  s += std::to_string(openings.size()) + "\n";
  for (std::size_t m = 0; m < openings.size(); ++m) {
    const Opening& o = openings[m];
    std::vector<std::pair<double, double>> entries;
    bool zero_read = false;
    for (std::size_t r = 0; r < keys.size(); ++r) {
      double key = keys[r];
      double v = o.face == 0 ? 0.0 : value(static_cast<int>(r), o);
      if (kind != Library::TransientContaminant && (o.face != 0 || kind == Library::SteadyContaminant)) {
        key -= o.angle;
        if (key < 0) key += 360.0;
        if (keys[r] == 360.0f && zero_read) key = 360.0;
      }
      if (keys[r] == 0.0f) zero_read = true;
      entries.emplace_back(key, v);
    }
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (std::size_t q = 1; q < entries.size(); ++q) EXPECT_NE(entries[q - 1].first, entries[q].first);
    double carried = 0.0;
    for (auto& e : entries) {
      if (kind == Library::TransientContaminant || !zero_read) break;
      if (e.first == 0.0) carried = e.second;
      if (e.first == 360.0) e.second = carried;
    }
    std::snprintf(line, sizeof line, "%zu %zu 2 Path_%d\n", m + 1, keys.size(), o.id);
    s += line;
    if (kind != Library::Wind) {
      std::snprintf(line, sizeof line, "%f %f %f\n", o.pld[0], o.pld[1], o.pld[2]);
      s += line;
    }
    std::snprintf(line, sizeof line, kind == Library::SteadyContaminant ? "Wind angle %f-%f\n" : "Time(s) %f-%f\n",
                  static_cast<double>(start), static_cast<double>(end));
    s += line;
    for (const auto& e : entries) {
      if (kind == Library::Wind)
        std::snprintf(line, sizeof line, " %d %5.3lf\n", static_cast<int>(e.first), e.second);
      else if (kind == Library::SteadyContaminant)
        std::snprintf(line, sizeof line, " %d %le\n", static_cast<int>(e.first), e.second);
      else
        std::snprintf(line, sizeof line, " %f %le\n", e.first, e.second);
      s += line;
    }
  }
  s += "-999 end library";
  return s;
}

inline std::string unmatched_messages(const std::vector<Opening>& openings, std::size_t records) {
  std::string s;
  for (std::size_t r = 0; r < records; ++r) {
    for (std::size_t m = 0; m < openings.size(); ++m) {
      if (openings[m].face == 0) s += "\nPath " + std::to_string(m + 1) + " is not on a building surface, exit\n";
    }
  }
  return s;
}

inline std::string reference_line(bool cdb) {
  char line[160];
  std::snprintf(line, sizeof line, "%sThe coordinates of the reference point: X=%lf; Y=%lf; Z=%lf\n", cdb ? "\n" : "",
                kCfdRef[0], kCfdRef[1], kCfdRef[2]);
  return line;
}

// One end-to-end case: the project and database written into a fresh
// folder, the binary run there on "box.pld" with the answers, and once more
// with no standard input at all.
struct E2E {
  RunResult run;
  std::string library;
  bool library_written = false;
};

inline E2E run_e2e(const td::Pld& pld, const std::string& db_bytes, bool cdb, const std::string& input) {
  TempDir dir;
  td::write_pld(dir.file("box.pld"), pld);
  write_file(dir.file(cdb ? "box.cdb" : "box.wdb"), db_bytes);
  const std::string lib = dir.file(cdb ? "box.cfdlb2" : "box.lb2");

  RunResult none = run_binary_no_input(dir.path(), {"box.pld"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out.rfind(kQuestions.substr(0, kQuestions.find(':') + 1), 0), 0u) << none.out;
  EXPECT_TRUE(none.out.ends_with("exit\n")) << none.out;
  EXPECT_FALSE(file_exists(lib)) << "no library without answers";

  E2E e;
  e.run = run_binary(dir.path(), {"box.pld"}, input);
  e.library_written = file_exists(lib);
  if (e.library_written) e.library = read_text(lib);
  return e;
}

// The same run in-process on an absolute project name, with `inspect` seeing
// the run state before it goes; `mapped` sends the database through the
// mapping however small it is, otherwise through the stream however large.
struct InProcess {
  RunResult run;
  std::string library;
  std::string db_path;  // as the messages name it
};

inline InProcess run_here(const td::Pld& pld, const std::string& db_bytes, bool cdb, const std::string& input,
                          bool mapped, const std::function<void(RunState&)>& inspect = {}) {
  TempDir dir;
  td::write_pld(dir.file("box.pld"), pld);
  InProcess r;
  r.db_path = dir.file(cdb ? "box.cdb" : "box.wdb");
  write_file(r.db_path, db_bytes);
  r.run = run_in_process({dir.file("box.pld")}, input, inspect, mapped ? 0 : UINT64_MAX);
  r.library = read_text(dir.file(cdb ? "box.cfdlb2" : "box.lb2"));
  return r;
}

}  // namespace vexa_road
