// The run's steps driven without the dialogue, and the stops as values.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cfdlink_testdata.h"
#include "driver.h"
#include "harness.h"

namespace {

td::Scene one_block() {
  td::Scene s;
  s.blocks = {td::Block::cells(3, 6, 3, 6, 2, 5)};
  s.field = [](int record, int i, int j, int k, int species) {
    return record + species * 0.5 + (i * 10000 + j * 100 + k) / 1e6;
  };
  return s;
}

// Three openings on the block's faces and one off every surface.
void write_project(const TempDir& dir, const std::string& db_name) {
  td::Pld pld;
  pld.db_name = db_name;
  pld.paths = {
      {1, 2.0, 4.5, 1.5, "", {}}, {2, 4.5, 6.0, 3.5, "", {}}, {3, 3.0, 3.0, 4.0, "", {}}, {4, 9.0, 9.0, 9.0, "", {}}};
  td::write_pld(dir.file("box.pld"), pld);
}

enum class Db { Wdb, CdbSteady, Pyx, WdbHeaderOnly };

// Writes the database and returns its name beside box.pld.
std::string write_database(const TempDir& dir, Db db, int records = 3) {
  if (db == Db::Pyx) {
    td::PyxDb p;
    p.scene = one_block();
    p.scene.blocks[0].own = std::array<double, 6>{2.0, 6.05, 2.0, 6.0, 0.0, 4.0};  // in its own terms
    p.groups = td::pyx_groups(records, 0.0, 10.0);
    td::write_pyx(dir.file("box.cdb"), p);
    return "box.cdb";
  }
  td::VexaDb v;
  v.kind = db == Db::CdbSteady ? td::VexaKind::CdbSteady : td::VexaKind::Wdb;
  v.header.nspecies = 3;
  v.header.angle_end = static_cast<float>(10 * (records - 1));
  v.scene = one_block();
  const std::string name = db == Db::CdbSteady ? "box.cdb" : "box.wdb";
  std::string bytes = td::vexa_bytes(v);
  if (db == Db::WdbHeaderOnly) bytes.resize(td::vexa_header_size(v.kind));
  write_file(dir.file(name), bytes);
  return name;
}

// The stop a call ends with, if any.
std::optional<RunStop> stop_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunStop& stop) {
    return stop;
  }
  return std::nullopt;
}

// Every step after the questions, with the answers set beforehand.
void translate_by_steps(RunState& st, const std::string& project, char source, char link, int species) {
  start_run(st);
  set_project_name(st, project.c_str());
  read_project_file(st, false);
  st.source_kind = source;
  st.link_kind = link;
  st.species = species;
  open_database(st);
  open_library(st);
  read_database(st, 0);
  write_outputs(st);
}

struct Road {
  const char* name;
  Db db;
  char source, link;
  int species;
  const char* answers;  // the same choices in the dialogue
  const char* library;
  bool statistics;
};

class Steps : public ::testing::TestWithParam<Road> {};

// The steps without questions or pauses write what the dialogue writes.
TEST_P(Steps, WriteWhatTheDialogueWrites) {
  const Road& c = GetParam();
  TempDir dir;
  write_project(dir, write_database(dir, c.db));

  RunResult dialogue = run_in_process({dir.file("box.pld")}, c.answers);
  ASSERT_EQ(dialogue.status, 1) << dialogue.out;
  const std::string library = read_file(dir.file(c.library));
  const std::string statistics = c.statistics ? read_file(dir.file("box.sta")) : "";
  ASSERT_NE(library, "");
  std::remove(dir.file(c.library).c_str());

  Console con("");  // nothing to answer with
  RunState st;
  con.attach(st);
  st.mode = RunMode::kInspect;
  const auto stop = stop_of([&] { translate_by_steps(st, dir.file("box.pld"), c.source, c.link, c.species); });
  ASSERT_FALSE(stop.has_value()) << stop->text;
  EXPECT_EQ(read_file(dir.file(c.library)), library);
  if (c.statistics) {
    EXPECT_EQ(read_file(dir.file("box.sta")), statistics);
  }
  EXPECT_EQ(con.err(), "");  // no pause
  // The species is not asked for (the PYX reader only names the one it takes).
  if (c.db == Db::CdbSteady) {
    EXPECT_EQ(con.out().find("Choose index of species"), std::string::npos) << con.out();
  }
  EXPECT_EQ(st.paths_located, 3);
}

INSTANTIATE_TEST_SUITE_P(Roads, Steps,
                         ::testing::Values(Road{"Wdb", Db::Wdb, '1', '1', 0, "1\n1\n\n\n", "box.lb2", false},
                                           Road{"CdbSpecies2", Db::CdbSteady, '1', '2', 2, "1\n2\n\n2\n\n",
                                                "box.cfdlb2", false},
                                           Road{"Pyx", Db::Pyx, '3', '2', 0, "3\n2\n\n", "box.cfdlb2", true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Steps, ReadAtMostTheRecordsAsked) {
  TempDir dir;
  write_project(dir, write_database(dir, Db::Wdb, 3));
  for (std::int32_t most : {1, 2, 0}) {
    SCOPED_TRACE(most);
    Console con("");
    RunState st;
    con.attach(st);
    st.mode = RunMode::kInspect;
    start_run(st);
    set_project_name(st, dir.file("box.pld").c_str());
    read_project_file(st, false);
    st.source_kind = '1';
    st.link_kind = '1';
    open_database(st);
    read_database(st, most);
    EXPECT_EQ(st.step, most == 0 ? 3 : most);
    EXPECT_EQ(st.link_file, nullptr);  // no library opened, none created
    EXPECT_FALSE(file_exists(dir.file("box.lb2")));
  }
}

// Each kind of stop: its text is what the console shows, and where.
TEST(Stops, CarryTheirKindAndText) {
  struct Case {
    const char* name;
    Db db;
    const char* answers;
    bool no_paths;
    bool remove_db;
    int species;  // set before the run: no prompt
    StopKind kind;
    std::string text;
    bool on_err;  // the text stands at the end of the error stream, else of standard output
    int pauses;   // on the error stream in the whole run: a file stop makes one of its own
  } cases[] = {
      {"DatabaseMissing", Db::Wdb, "1\n1\n", false, true, 0, StopKind::kFile,
       "Couldn't find the ruv file specified in pld file,exit\n", false, 1},
      {"InputEndsAtAQuestion", Db::Wdb, "1\n", false, false, 0, StopKind::kQuiet,
       "\nStandard input has ended before the question was answered,exit\n", false, 0},
      {"NoPaths", Db::Wdb, "1\n1\n", true, false, 0, StopKind::kFatal, "FATAL Max index(0) < min index(1): x\n", true,
       0},
      // After the reference point's pause.
      {"EndsAtARecordMarker", Db::WdbHeaderOnly, "1\n1\n\n", false, false, 0, StopKind::kEnd, "", false, 1},
      {"SpeciesBeyondTheChoice", Db::CdbSteady, "1\n2\n\n", false, false, 4, StopKind::kQuiet,
       "\nThe species 4 cannot be chosen: the database @box.cdb holds 3 species, of which 1 to 3 can be chosen,exit\n",
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string db = write_database(dir, c.db);
    td::Pld pld;
    pld.db_name = db;
    if (!c.no_paths) pld.paths = {{1, 2.0, 4.5, 1.5, "", {}}};
    td::write_pld(dir.file("box.pld"), pld);
    if (c.remove_db) std::remove(dir.file(db).c_str());

    Console con(c.answers);
    RunState st;
    con.attach(st);
    st.species = c.species;
    std::string project = dir.file("box.pld");
    char a0[] = "cfdlink";
    char* argv[] = {a0, project.data(), nullptr};
    const auto stop = stop_of([&] { run(st, 2, argv); });
    ASSERT_TRUE(stop.has_value());
    std::string text = c.text;
    if (std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, dir.path() + "/");
    EXPECT_EQ(stop->kind, c.kind);
    EXPECT_EQ(stop->text, text);
    EXPECT_EQ(stop->status, 1);
    const std::string pause = "\a\nPress ENTER to continue...";
    const std::string out = con.out(), err = con.err();
    const std::string& shown = c.on_err ? err : out;
    EXPECT_GE(shown.size(), text.size());
    EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), text.size())), text);
    int pauses = 0;
    for (std::size_t at = err.find(pause); at != std::string::npos; at = err.find(pause, at + 1)) ++pauses;
    EXPECT_EQ(pauses, c.pauses) << err;
    EXPECT_EQ(out.find("Choose index of species"), std::string::npos);
  }
}

}  // namespace
