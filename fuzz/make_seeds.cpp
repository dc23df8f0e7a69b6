// Writes the seed corpus of every fuzz target: small valid (and a few
// boundary) inputs made by the test-data writer, each behind the control byte
// that picks its variant of the run (see harness.h).
//
//   make_seeds <corpus folder>     writes <folder>/<target>/<name>
//
// The output is the same on every run, so the committed corpus can be
// regenerated and compared.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cfdlink_testdata.h"
#include "scene.h"

namespace fs = std::filesystem;

namespace {

// One corpus file, held in memory until main writes it. The target becomes the folder and the name
// the file, so two seeds with the same target and name would end as one file, the later one. Only
// the low 8 bits of the control value reach the disk, as the first byte, ahead of the payload.
struct Seed {
  std::string target;
  std::string name;
  unsigned control;
  std::string payload;
};

// Filled by the five *_seeds functions and then read once by main, in the order of the add calls.
std::vector<Seed> seeds;

// The payload comes by value and is moved into the list, so a temporary from the writer is not
// copied again, while a string that the caller passes by name stays usable for the next seed.
void add(const std::string& target, const std::string& name, unsigned control, std::string payload) {
  seeds.push_back({target, name, control, std::move(payload)});
}

// Control bytes of the database targets: bit 0 mapped, bits 1-2 project file.
unsigned ctl(bool mapped, int pld, int extra = 0) {
  // Bit 0 is the mapping, bits 1-2 the project variant and bits 3 and up the extra choice. For
  // example ctl(true, 1, 3) gives 1 | 2 | 24 = 27. A project variant above 3 would spill into the
  // extra bits, so it must stay within 0 to 3.
  return (mapped ? 1u : 0u) | static_cast<unsigned>(pld << 1) | static_cast<unsigned>(extra << 3);
}

// A grid of 2 x 2 x 1 cells for files with many records.
td::Scene tiny_vexa() {
  td::Scene s;
  s.grid.x = td::Axis::regular(2, 1.0, 0.0, 0);
  s.grid.y = td::Axis::regular(2, 1.0, 0.0, 0);
  s.grid.z = td::Axis::regular(1, 1.0, 0.0, 1);
  s.blocks = {td::Block::cells(2, 2, 2, 2, 2, 2)};
  // The value depends on record, cell and species in steps of 0.125, which a binary float holds
  // exactly. Record 0, cell (2, 1, 1), species 0 gives 1 + 0.25 + 0.125 = 1.375.
  s.field = [](int r, int i, int j, int k, int sp) { return r + i * 0.5 + j * 0.25 + k * 0.125 + sp; };
  return s;
}

// Leaves the keys unset, so the writer takes them from the header's start, end and step. Callers
// that set the keys afterwards make records that differ from what the header announces, which is
// how the gaps and odd ranges below are built.
td::VexaDb wdb(float start, float end, float step) {
  td::VexaDb db;
  db.kind = td::VexaKind::Wdb;
  db.header.angle_start = start;
  db.header.angle_end = end;
  db.header.angle_step = step;
  db.scene = fuzz_scene::vexa_box();
  return db;
}

// Keeps the first n bytes to imitate a file that stops early. A length beyond the end returns the
// whole string.
std::string cut(const std::string& bytes, std::size_t n) {
  return bytes.substr(0, n < bytes.size() ? n : bytes.size());
}

// Each block starts from a plain database and changes only what its seed is named after. The same
// bytes often go out twice with other control bytes, to reach another way of reading or another
// project variant.
void wdb_seeds() {
  const std::string t = "wdb";
  {
    td::VexaDb db = wdb(0, 40, 10);
    db.keys = std::vector<double>{0, 20, 40};  // the catch-up skips 10 and 30
    add(t, "header_0_40_10_records_0_20_40", ctl(false, 0), td::vexa_bytes(db));
    // Control 3: mapped, with project variant 1, whose tolerance is 1e300.
    add(t, "header_0_40_10_mapped_large_tolerance", ctl(true, 1), td::vexa_bytes(db));
  }
  {
    td::VexaDb db = wdb(0, 350, 10);
    db.scene = tiny_vexa();
    std::string all = td::vexa_bytes(db);
    add(t, "header_0_350_10_all_36_records", ctl(true, 0), all);
    // The cuts below need the length of one record. It is measured on record 0 and holds for the
    // others, because every record here has the same scene and so the same layout.
    std::uint64_t rec = td::vexa_record_size(db.kind, td::make_vexa_record(db, 0, 0));
    // The header takes 61 bytes, so this cut falls exactly on a record boundary: the file looks
    // whole up to there, yet its header still announces angles up to 350.
    add(t, "header_0_350_10_ends_after_3_records", ctl(false, 0), cut(all, 61 + 3 * rec));
    // Ends halfway through the second record, after one that can be read in full.
    add(t, "header_0_350_10_ends_inside_record_2", ctl(false, 0), cut(all, 61 + rec + rec / 2));
    add(t, "header_0_350_10_trailing_bytes", ctl(false, 2), all + std::string(17, '\x5a'));
  }
  {
    td::VexaDb db = wdb(0, 360, 90);  // keys 0, 90, 180, 270, 360: the profile closes at 360
    add(t, "header_0_360_90_closing_key", ctl(false, 0), td::vexa_bytes(db));
  }
  // Start and end are equal, so the header range holds the single key 30.
  add(t, "header_30_30_10_one_record", ctl(true, 3), td::vexa_bytes(wdb(30, 30, 10)));
  {
    std::string one = td::vexa_bytes(wdb(0, 0, 10));
    add(t, "header_only", ctl(false, 0), cut(one, 61));
    // The bytes are those of the seed above. Only bit 3 of the control byte is set in addition,
    // giving 8 instead of 0.
    add(t, "header_only_input_ends_at_pause", ctl(false, 0, 1), cut(one, 61));
  }
  {
    td::VexaDb db = wdb(40, 0, 10);  // no key: the empty range for "cp"
    // The range from 40 down to 0 yields no key, so the one record gets its key by hand.
    db.keys = std::vector<double>{40};
    add(t, "header_end_below_start", ctl(false, 0), td::vexa_bytes(db));
  }
  {
    td::VexaDb db = wdb(0, 40, 0);  // a step that never moves the running angle
    db.keys = std::vector<double>{0};
    add(t, "header_step_zero", ctl(false, 0), td::vexa_bytes(db));
  }
  {
    td::VexaDb db = wdb(0, 20, 10);
    db.header.ref = {5.0, -2.5, 1.0};
    db.scene.blocks.push_back(td::Block::cells(1, 2, 1, 2, 2, 2));  // a second, overlapping block
    add(t, "two_blocks_shifted_reference", ctl(true, 0), td::vexa_bytes(db));
  }
  {
    td::VexaDb db = wdb(0, 20, 10);
    // The block count and the rows are cleared together, so each record stays consistent with
    // itself: it announces no block and carries none.
    db.tweak = [](int, td::VexaRecord& r) {
      r.nblocks = 0;
      r.rows.clear();
    };
    add(t, "no_blocks", ctl(false, 0), td::vexa_bytes(db));
  }
}

// Sets only the kind, the species count and the scene. The caller fills the header fields that fit
// the kind: the angles for a steady database, the time step and end for a transient one.
td::VexaDb cdb(td::VexaKind kind, int nspecies) {
  td::VexaDb db;
  db.kind = kind;
  db.header.nspecies = nspecies;
  db.scene = fuzz_scene::vexa_box();
  return db;
}

void cdb_seeds() {
  const std::string t = "cdb";
  // Answer variants of fuzz_cdb_answers: 0 "2", 1 "1", 2 "5", 3 "0 7 -1 3", 4 beyond int, 5 "x", 6 end, 7 "4".
  {
    td::VexaDb db = cdb(td::VexaKind::CdbSteady, 2);
    db.header.angle_start = 0;
    db.header.angle_end = 90;
    db.header.angle_step = 90;
    add(t, "steady_0_90_90_two_species_choose_2", ctl(false, 0, 0), td::vexa_bytes(db));
    add(t, "steady_0_90_90_two_species_choose_1_mapped", ctl(true, 0, 1), td::vexa_bytes(db));
    add(t, "steady_two_species_answer_not_a_number", ctl(false, 0, 5), td::vexa_bytes(db));
    add(t, "steady_two_species_input_ends_at_prompt", ctl(false, 0, 6), td::vexa_bytes(db));
  }
  {
    td::VexaDb db = cdb(td::VexaKind::CdbSteady, 3);
    db.header.angle_start = 0;
    db.header.angle_end = 40;
    db.header.angle_step = 10;
    db.keys = std::vector<double>{0, 20, 40};
    // With three species the answers 0, 7 and -1 fall outside 1 to 3, and the last one, 3, is
    // accepted. The control byte is 1 | 2 | 24 = 27.
    add(t, "steady_0_40_10_three_species_refused_answers", ctl(true, 1, 3), td::vexa_bytes(db));
  }
  {
    td::VexaDb db = cdb(td::VexaKind::CdbSteady, 8);
    db.scene = tiny_vexa();
    db.header.angle_start = 0;
    db.header.angle_end = 350;
    db.header.angle_step = 10;
    // Three records for a header range of 36 angles, so the reader has long gaps to catch up over
    // while the file stays small despite eight species.
    db.keys = std::vector<double>{0, 180, 350};
    add(t, "steady_eight_species_choose_4", ctl(false, 0, 7), td::vexa_bytes(db));
    add(t, "steady_eight_species_choose_5", ctl(true, 0, 2), td::vexa_bytes(db));
  }
  {
    td::VexaDb db = cdb(td::VexaKind::CdbSteady, 0);  // no index can be accepted
    db.header.angle_end = 0;
    add(t, "steady_no_species", ctl(false, 0, 0), td::vexa_bytes(db));
  }
  {
    td::VexaDb db = cdb(td::VexaKind::CdbTransient, 2);
    db.header.time_step = 10;
    db.header.time_end = 30;
    add(t, "transient_10_30_two_species", ctl(false, 0, 0), td::vexa_bytes(db));
    add(t, "transient_10_30_nan_paths_mapped", ctl(true, 2, 0), td::vexa_bytes(db));
    std::string all = td::vexa_bytes(db);
    // 93 bytes are the whole transient header, so no record follows. The next seed stops at 50,
    // inside that header.
    add(t, "transient_header_only", ctl(false, 0, 0), cut(all, 93));
    add(t, "transient_ends_inside_header", ctl(false, 0, 0), cut(all, 50));
  }
  {
    td::VexaDb db = cdb(td::VexaKind::CdbTransient, 1);
    db.header.time_step = 10;
    db.header.time_end = 30;
    db.keys = std::vector<double>{0, 10, 20, 30};  // one record more than counted
    add(t, "transient_record_at_zero_one_more_than_counted", ctl(false, 0, 1), td::vexa_bytes(db));
  }
  {
    td::VexaDb db = cdb(td::VexaKind::CdbTransient, 1);
    db.header.time_step = 0.1;
    db.header.time_end = 0.3;  // 0.1 is not a 4-byte float: the running time misses
    add(t, "transient_interval_0_1", ctl(false, 0, 1), td::vexa_bytes(db));
  }
  {
    td::VexaDb db = cdb(td::VexaKind::CdbTransient, 1);
    db.header.time_step = 10;
    db.header.time_end = 5;  // no output time: the empty range for "cp"
    // The header yields no output time, so the record needs a key given by hand.
    db.keys = std::vector<double>{10};
    add(t, "transient_end_below_step", ctl(false, 0, 1), td::vexa_bytes(db));
  }
  {
    td::VexaDb db = cdb(td::VexaKind::CdbTransient, 1);  // another kind: transient header, no key
    // The writer still lays the file out as transient, and only the kind stored in the header
    // becomes 2.
    db.header.db_kind = 2;
    db.header.time_step = 10;
    db.header.time_end = 20;
    db.tweak = [](int, td::VexaRecord& r) { r.write_key = false; };
    add(t, "kind_2_records_without_key", ctl(false, 0, 1), td::vexa_bytes(db));
  }
}

// The end time equals the group count because the groups start at 0 with step 1: three groups give
// an end of 3. A caller that replaces the groups must keep the two in step, unless a mismatch is
// wanted.
td::PyxDb pyx(int nspecies, int groups) {
  td::PyxDb db;
  db.scene = fuzz_scene::pyx_box();
  db.nspecies = nspecies;
  db.time_step = 1;
  db.time_start = 0;
  db.time_end = groups;
  db.groups = td::pyx_groups(groups, 0.0, 1.0);
  return db;
}

void pyx_seeds() {
  const std::string t = "pyx";
  add(t, "box_two_species_three_groups", ctl(false, 0), td::pyx_bytes(pyx(2, 3)));
  add(t, "box_three_groups_mapped_large_tolerance", ctl(true, 1), td::pyx_bytes(pyx(2, 3)));
  add(t, "box_reference_point_zero_tolerance", ctl(false, 3), td::pyx_bytes(pyx(1, 2)));
  add(t, "box_nan_paths", ctl(true, 2), td::pyx_bytes(pyx(1, 2)));
  {
    td::PyxDb db = pyx(2, 2);  // record 5 of length 96: low index 0, high 10
    db.scene.grid.x = td::Axis::regular(11, 0.5, 0.0, 0);
    db.scene.blocks = {td::Block::cells(3, 6, 2, 3, 1, 2)};
    // Only the first axis gets the low index 0; the other two keep theirs.
    db.zero_low = {true, false, false};
    add(t, "low_index_0_x_faces_96", ctl(false, 0), td::pyx_bytes(db));
  }
  {
    // 2 x 3 x 4 makes 24 cells, with two species 48 values, and at 8 bytes each these are the 384
    // bytes.
    td::PyxDb db = pyx(2, 2);  // 2 x 3 x 4 cells, two species: T2 of length 384
    db.scene.grid.x = td::Axis::regular(2, 2.0, 0.0, 0);
    db.scene.grid.y = td::Axis::regular(3, 1.5, 0.0, 0);
    db.scene.grid.z = td::Axis::regular(4, 0.75, 0.0, 0);
    db.scene.blocks = {td::Block::cells(1, 1, 2, 2, 1, 2)};
    add(t, "grid_2x3x4_two_species_levels_384", ctl(true, 0), td::pyx_bytes(db));
  }
  {
    td::PyxDb db = pyx(1, 5);
    db.groups = {{1, 1}, {2, 2}, {3, 3}, {4, 1}, {5, 2}};  // the path lists start again at 4
    add(t, "sequence_restarts_1_2_3_1_2", ctl(false, 0), td::pyx_bytes(db));
  }
  add(t, "header_only_no_group", ctl(false, 0), td::pyx_bytes(pyx(1, 0)));
  {
    td::PyxDb db = pyx(1, 2);
    db.end_bytes = std::string(4, '\0');
    add(t, "ends_with_zero_length", ctl(false, 0), td::pyx_bytes(db));
    db.end_bytes = "\xff\x01\x00\x00";
    add(t, "ends_with_ff_length", ctl(true, 0), td::pyx_bytes(db));
  }
  {
    td::PyxDb db = pyx(1, 1);
    db.frame = [](td::PyxRec rec, int, td::PyxFrame& f) {
      // Only the leading length of this one record changes. Its trailing length and the data stay
      // as written.
      if (rec == td::PyxRec::R2) f.lead = 24;
    };
    add(t, "record_2_length_24", ctl(false, 0), td::pyx_bytes(db));
  }
  {
    td::PyxDb db = pyx(3, 2);
    // Every frame gets the same trailing length, while the leading lengths stay right.
    db.frame = [](td::PyxRec, int, td::PyxFrame& f) { f.trail = 12345; };
    add(t, "three_species_trailing_lengths_differ", ctl(false, 0), td::pyx_bytes(db));
  }
  add(t, "no_species", ctl(true, 0), td::pyx_bytes(pyx(0, 2)));
  {
    td::PyxDb db = pyx(1, 1);
    db.scene.blocks.clear();
    add(t, "no_blocks", ctl(false, 0), td::pyx_bytes(db));
  }
  {
    td::PyxDb db = pyx(1, 120);  // over 100 groups: the statistics window moves
    // A single cell keeps the file small in spite of the 120 groups.
    db.scene.grid.x = td::Axis::regular(1, 4.0, 0.0, 0);
    db.scene.grid.y = td::Axis::regular(1, 4.0, 0.0, 0);
    db.scene.grid.z = td::Axis::regular(1, 4.0, 0.0, 0);
    db.scene.blocks = {td::Block::cells(1, 1, 1, 1, 1, 1)};
    add(t, "one_cell_120_groups", ctl(false, 0), td::pyx_bytes(db));
  }
  {
    std::string all = td::pyx_bytes(pyx(1, 2));
    // Counted back from the end, so the cut lands in the last data written whatever the scene's
    // size.
    add(t, "ends_inside_levels", ctl(false, 0), cut(all, all.size() - 40));
  }
}

td::PldPath opening(std::int64_t id, double x, double y, double z, std::string comment = "") {
  td::PldPath p;
  p.id = id;
  p.x = x;
  p.y = y;
  p.z = z;
  p.comment = std::move(comment);
  return p;
}

void pld_seeds() {
  const std::string t = "pld";
  // Control bits 1-3: road 0 WDB, 1 steady CDB, 2 transient CDB, 3 PYX, 4 PYX without reader, 5 RUV.
  const char* const roads[] = {"wdb", "cdb_steady", "cdb_transient", "pyx", "pyx_wind", "ruv"};
  // The index is the road number itself, so the order of the names must follow the numbering
  // above. The shift leaves bit 0 clear: road 5 gives control 10.
  for (int r = 0; r < 6; ++r) {
    add(t, std::string("openings_road_") + roads[r], static_cast<unsigned>(r << 1), fuzz_scene::project(0));
  }
  add(t, "huge_tolerance_road_pyx", 3u << 1, fuzz_scene::project(1));
  add(t, "nan_and_infinities_road_wdb", 0, fuzz_scene::project(2));
  add(t, "reference_point_road_pyx", (3u << 1) | 1, fuzz_scene::project(3));
  {
    td::Pld p;
    p.n = 3;
    p.first = 7;
    p.section = {"a", "b", "c", "d"};
    p.ref_comment = "! reference";
    p.n_comment = "! levels";
    p.count_comment = "! paths";
    p.paths = {opening(1, 2.0, 3.0, 1.0, "! comment"), opening(2, 2.0, 1.0, 1.0)};
    add(t, "section_of_3_with_comments", 0, td::pld_text(p));
  }
  {
    td::Pld p;
    p.paths = {opening(1, 2.0, 3.0, 1.0)};
    // The announced count is set apart from the list. The same object serves the next two seeds,
    // which therefore still carry one path line behind a count of 0 and of -3.
    p.path_count = 2;  // one path line missing: the missing path stays zero
    add(t, "count_one_above_lines", 2u << 1, td::pld_text(p));
    p.path_count = 0;
    add(t, "no_paths", 0, td::pld_text(p));
    p.path_count = -3;
    add(t, "negative_count", 0, td::pld_text(p));
  }
  {
    std::string text = fuzz_scene::project(0);
    // The inner search finds the line break before the reference point, the outer one the break
    // that ends that line, and the last + 1 keeps this break. In "a\n0 0 0\nb" the breaks are at 1
    // and 7, so 8 characters remain.
    add(t, "ends_after_reference_point", 0, text.substr(0, text.find("\n", text.find("\n0 0 0") + 1) + 1));
    add(t, "no_bang", 0, "case.wdb database name without its mark\n");
    // The file is not empty: it still holds its control byte, which fuzz_split requires.
    add(t, "empty", 0, "");
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    add(t, "crlf_line_ends", 1u << 1, crlf);
  }
}

// The sampler target reads its snapshot from the bytes themselves (see
// fuzz_locate.cpp): seeds of pseudo-random bytes behind each control byte,
// long enough for blocks and paths.
void locate_seeds() {
  // A fixed, non-zero start makes the bytes equal on every run. Zero would stay zero under these
  // shifts. The state runs on from one control byte to the next, so adding or moving an entry in
  // the list changes the payload of all seeds after it.
  std::uint64_t state = 0x2545f4914f6cdd1dULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<char>(state & 0xff);
  };
  const unsigned controls[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x10, 0x21, 0x28, 0x30, 0x38, 0x41, 0x7f};
  for (unsigned c : controls) {
    std::string bytes;
    // Spreads the lengths over 120 to 719 bytes. Control 0x21 is 33, and 1221 % 600 = 21 gives 141
    // bytes.
    std::size_t n = 120 + (c * 37) % 600;
    for (std::size_t i = 0; i < n; ++i) bytes += next();
    char name[40];
    std::snprintf(name, sizeof name, "control_%02x", c);
    add("locate", name, c, bytes);
  }
}

}  // namespace

// Builds all seeds before touching the disk. Returns 2 for wrong usage and 1 at the first file
// that fails, leaving the earlier ones in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
    return 2;
  }
  wdb_seeds();
  cdb_seeds();
  pyx_seeds();
  pld_seeds();
  locate_seeds();
  fs::path root(argv[1]);
  for (const Seed& s : seeds) {
    fs::create_directories(root / s.target);
    // Truncation replaces a seed of an earlier run, but files whose seed no longer exists are not
    // removed.
    std::ofstream f(root / s.target / s.name, std::ios::binary | std::ios::trunc);
    char c = static_cast<char>(s.control);
    f.write(&c, 1);
    f.write(s.payload.data(), static_cast<std::streamsize>(s.payload.size()));
    // A failed open sets the same fail state and turns the writes into no-ops, so the check can
    // wait until here.
    if (!f) {
      std::fprintf(stderr, "make_seeds: cannot write %s\n", (root / s.target / s.name).c_str());
      return 1;
    }
  }
  std::printf("make_seeds: %zu seeds under %s\n", seeds.size(), root.c_str());
  return 0;
}
