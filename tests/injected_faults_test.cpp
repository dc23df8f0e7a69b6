// Faults injected on purpose: every road of options mode runs again and
// again in-process, with the 1st, 2nd, 3rd ... request for memory, read of
// the database or step that writes an output failing (once, or from there
// on), until a run passes all of them. A run that a fault stops must say why
// (a FATAL report or a file condition), end with status 1 and leave the
// outputs of the run before it as they were; where the system has a way
// around a single failure (a mapping refused, a read that the mapping can
// stand in for), the run must give what a run without the fault gives, byte
// for byte, and so must one whose failed read took bytes it does not use. A
// crash or a sanitizer's report ends the test itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cfdlink_testdata.h"
#include "fault_countdown.h"
#include "harness.h"
#include "options_mode.h"
#include "vexa_road.h"

namespace fs = std::filesystem;
namespace fc = fault_countdown;
using namespace vexa_road;

namespace {

// One road of options mode: the project and its database, written into a
// folder as "case.pld" and "case.<ext>", and the outputs the road writes.
struct Road {
  const char* what;
  std::string db_ext;
  std::function<std::string()> db;
  std::function<td::Pld()> pld;
  std::vector<std::string> outputs;  // extensions
};

void PrintTo(const Road& r, std::ostream* os) { *os << r.what; }

td::VexaDb smallest_vexa(td::VexaKind kind) {
  td::VexaDb db;
  db.kind = kind;
  db.header.ref = kCfdRef;
  db.header.angle_start = 0;
  db.header.angle_end = 10;
  db.header.angle_step = 10;
  db.header.time_step = 10;
  db.header.time_end = 20;
  db.scene = box_scene(kind == td::VexaKind::Wdb ? wind_field() : species_field());
  return db;
}

// Ten unit cells on every axis, one block over cells 3..6 and a path on each
// of its x faces; two time groups.
td::PyxDb smallest_pyx() {
  td::PyxDb db;
  td::Grid& g = db.scene.grid;
  g.x = td::Axis::regular(10, 1.0, 0.0, 0);
  g.y = td::Axis::regular(10, 1.0, 0.0, 0);
  g.z = td::Axis::regular(10, 1.0, 0.0, 0);
  db.scene.blocks = {td::Block::cells(3, 6, 3, 6, 3, 6)};
  db.ref = {40, 50, 60};
  db.time_end = 150;
  db.groups = td::pyx_groups(2, 0, 1);
  db.scene.field = [](int group, int i, int, int, int) { return (group + 1) * 0.5 + i; };
  return db;
}

td::Pld pyx_pld() {
  td::Pld pld;
  pld.db_name = "case.cdb";
  pld.ref = {0.5, 1, 2};
  pld.paths = {{101, 5.5, 3.5, 2.5, "", std::nullopt}, {202, 1.5, 3.5, 2.5, "", std::nullopt}};
  return pld;
}

const Road kRoads[] = {
    {"vexa wind",
     ".wdb",
     [] { return td::vexa_bytes(smallest_vexa(td::VexaKind::Wdb)); },
     [] { return box_pld(kOpenings, "case"); },
     {".lb2"}},
    {"vexa steady contaminant",
     ".cdb",
     [] { return td::vexa_bytes(smallest_vexa(td::VexaKind::CdbSteady)); },
     [] { return box_pld(kOpenings, "case"); },
     {".cfdlb2"}},
    {"vexa transient contaminant",
     ".cdb",
     [] { return td::vexa_bytes(smallest_vexa(td::VexaKind::CdbTransient)); },
     [] { return box_pld(kOpenings, "case"); },
     {".cfdlb2"}},
    {"pyx", ".cdb", [] { return td::pyx_bytes(smallest_pyx()); }, pyx_pld, {".cfdlb2", ".sta"}},
};

const char* const kKindNames[] = {"allocation", "read", "write"};

// Fault points the system gets round: the run goes on as if nothing failed.
const std::set<std::string> kRecovered = {
    "map",           // the stream is read instead
    "read_at",       // the mapping gives the bytes
    "seek",          // the bytes are read and dropped instead
    "cells buffer",  // the cells are taken from the mapping
};

// The whole of options mode in-process, as main runs it.
RunResult run_options_here(const std::vector<std::string>& args, std::uint64_t map_threshold) {
  Console con("");
  RunResult r;
  {
    RunState st;
    con.attach(st);
    st.map_threshold = map_threshold;
    std::vector<std::string> storage{"cfdlink"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    r.status = run_options(st, static_cast<int>(storage.size()), argv.data());
  }
  r.out = con.out();
  r.err = con.err();
  return r;
}

// Every file in the folder with its bytes.
std::map<std::string, std::string> folder(const TempDir& d) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(d.path()))
    files[e.path().filename().string()] = read_file(e.path().string());
  return files;
}

struct Outcome {
  RunResult run;
  std::map<std::string, std::string> files;
};

// A road, read through the mapping or the stream, into a folder with or
// without the outputs of an earlier run, with faults that strike once or
// (persistent) go on from the first.
using Way = std::tuple<Road, bool, bool, bool>;

class InjectedFaults : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    const Road& road = std::get<0>(GetParam());
    td::write_pld(dir_.file("case.pld"), road.pld());
    write_file(dir_.file("case" + road.db_ext), road.db());
    // What an earlier run left: each must stay as it is until a run completes.
    if (std::get<2>(GetParam())) {
      for (const std::string& ext : road.outputs)
        write_file(dir_.file("case" + ext), "left by an earlier run " + ext + "\n");
      write_file(dir_.file("run.json"), "{\"left by\": \"an earlier run\"}\n");
    }
    before_ = folder(dir_);
  }
  void TearDown() override {
    for (int k = 0; k < fc::kKinds; ++k) fc::arm(static_cast<fc::Kind>(k), 0);
  }

  Outcome run() {
    for (const auto& [name, bytes] : before_) write_file(dir_.file(name), bytes);
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      if (before_.count(e.path().filename().string()) == 0) fs::remove(e.path());
    }
    Outcome o;
    o.run = run_options_here({"--threads", threads_, "--report", dir_.file("run.json"), dir_.file("case")},
                             std::get<1>(GetParam()) ? 0 : UINT64_MAX);
    o.files = folder(dir_);
    return o;
  }

  TempDir dir_;
  std::map<std::string, std::string> before_;
  // One thread, where the order of the fault points is fixed; the writes
  // also at three (the output is written on the calling thread whatever the
  // count, so their order is fixed too; these small libraries are one item,
  // the staging's own tests carry a worker's exception).
  std::string threads_ = "1";
};

// A text of the stop in the run's report: its kind or its message ("" when
// the report holds no stop).
std::string stop_field(const std::string& report, const std::string& field) {
  const std::size_t stop = report.find("\"stop\": {");
  if (stop == std::string::npos) return "";
  const std::string key = "\"" + field + "\": \"";
  const std::size_t at = report.find(key, stop);
  if (at == std::string::npos) return "";
  std::string text;
  for (std::size_t i = at + key.size(); i < report.size() && report[i] != '"'; ++i) {
    if (report[i] == '\\' && i + 1 < report.size()) ++i;  // the names in these tests need no other escape
    text += report[i];
  }
  return text;
}

// What is wrong with a run that a fault of `kind` at `where` stopped; ""
// when nothing. `before` is the folder before the run, `clean` a run
// without the fault.
std::string stop_problems(fc::Kind kind, const std::string& where, const Road& road, const Outcome& o,
                          const std::map<std::string, std::string>& before, const Outcome& clean) {
  std::string problems;
  auto problem = [&](const std::string& p) { problems += "\n  " + p; };
  if (o.run.status != kExitStopped) problem("status " + std::to_string(o.run.status) + ", not 1");
  auto same = [&](const std::map<std::string, std::string>& files, const std::string& name) {
    return o.files.count(name) == files.count(name) && (files.count(name) == 0 || o.files.at(name) == files.at(name));
  };
  bool outputs_old = true, outputs_new = true;
  for (const std::string& ext : road.outputs) {
    outputs_old = outputs_old && same(before, "case" + ext);
    outputs_new = outputs_new && same(clean.files, "case" + ext);
  }
  // The report's temporary is made before the run and named once the
  // outputs are in place: when it alone fails, they are the old or the
  // complete new ones.
  const bool report_failed = o.run.err.find("cfdlink: the report ") != std::string::npos;
  std::set<std::string> names, expected_names;
  for (const auto& [name, bytes] : o.files) names.insert(name);
  for (const auto& [name, bytes] : before) expected_names.insert(name);
  if (!report_failed) expected_names.insert("run.json");  // the report of the stop
  for (const std::string& ext : road.outputs) {
    if (report_failed && outputs_new) expected_names.insert("case" + ext);
  }
  if (names != expected_names) problem("the folder holds other files than before");

  if (report_failed) {
    if (kind != fc::kWrite) problem("the report failed on a fault of another kind");
    if (!same(before, "run.json")) problem("the report that could not be written was touched");
    // A report that cannot be made stops the run before it reads anything;
    // a disk gone bad later fails the outputs, and then the report of their stop.
    if (outputs_old && !outputs_new && !o.run.out.empty() && !o.run.out.ends_with("exit\n"))
      problem("no file-condition text on standard output");
    if (!outputs_old && !outputs_new) problem("the outputs are neither the old nor the complete new ones");
    return problems;
  }

  const std::string report = o.files.count("run.json") ? o.files.at("run.json") : "";
  if (report.find("\"exit_status\": 1") == std::string::npos) problem("the report gives no exit status 1");
  const std::string stop = stop_field(report, "kind"), message = stop_field(report, "message");
  // A database's bytes that the input finds no memory for are told as bytes
  // that are not there: the readers do not tell the two apart.
  const bool expected =
      kind == fc::kAllocation ? stop == "fatal" || (where == "input buffer" && stop == "file") : stop == "file";
  if (!expected) problem("stop kind \"" + stop + "\": " + message);
  // The run's warnings may follow the report line on the error stream.
  if (stop == "fatal" &&
      !(message.starts_with("FATAL Insufficient memory to allocate: ") &&
        (o.run.err.starts_with(message + "\n") || o.run.err.find("\n" + message + "\n") != std::string::npos)))
    problem("no FATAL report of memory on the error stream");
  if (stop == "file" && !(o.run.out.ends_with("exit\n") && o.run.out.find(message) != std::string::npos))
    problem("no file-condition text on standard output");
  if (kind == fc::kRead && stop == "file" && message.find("(Input/output error)") == std::string::npos &&
      message.find("truncated") == std::string::npos && message.find("not matched") == std::string::npos &&
      message.find("cannot be read") == std::string::npos)
    problem("a read error told as something else");

  for (const std::string& ext : road.outputs) {
    if (!same(before, "case" + ext)) problem("case" + ext + " was touched");
  }
  return problems;
}

TEST_P(InjectedFaults, EveryFaultStopsTheRunAndLeavesTheOutputsOrIsGotRound) {
  const Road& road = std::get<0>(GetParam());
  Outcome clean = run();
  ASSERT_EQ(clean.run.status, kExitWritten) << clean.run.out << clean.run.err;
  std::set<std::string> names, expected;
  for (const auto& [name, bytes] : clean.files) names.insert(name);
  for (const auto& [name, bytes] : before_) expected.insert(name);
  for (const std::string& ext : road.outputs) expected.insert("case" + ext);
  expected.insert("run.json");
  ASSERT_EQ(names, expected) << "a clean run leaves its outputs and nothing else";
  auto same_as_clean = [&](const Outcome& o) {
    return o.run.status == clean.run.status && o.run.out == clean.run.out && o.run.err == clean.run.err &&
           o.files == clean.files;
  };

  std::string tally;
  for (int k = 0; k <= fc::kKinds; ++k) {
    // Last, the writes again with the paths formatted on three threads.
    const auto kind = static_cast<fc::Kind>(k < fc::kKinds ? k : fc::kWrite);
    threads_ = k < fc::kKinds ? "1" : "3";
    if (k == fc::kKinds) {
      const Outcome one = clean;
      clean = run();
      ASSERT_EQ(clean.run.out, one.run.out);
      ASSERT_EQ(clean.run.err, one.run.err);
      for (const std::string& ext : road.outputs) ASSERT_EQ(clean.files.at("case" + ext), one.files.at("case" + ext));
    }
    std::map<std::string, int> struck, got_round;  // fault point: runs
    std::int64_t n = 1;
    for (;; ++n) {
      fc::arm(kind, n, std::get<3>(GetParam()));
      const Outcome o = run();
      const char* where = fc::fired(kind);
      fc::arm(kind, 0);
      const std::string what = std::string(kKindNames[kind]) + " fault " + std::to_string(n) + " on " + threads_ +
                               " threads at " + (where != nullptr ? where : "none");
      const std::string console = "\nconsole:\n" + o.run.out + o.run.err;
      if (where == nullptr) {
        // Past the last fault point: the run is the clean one.
        EXPECT_TRUE(same_as_clean(o)) << what << console;
        break;
      }
      ++struck[where];
      if (kRecovered.count(where) != 0 && !std::get<3>(GetParam())) {
        EXPECT_TRUE(same_as_clean(o)) << what << ": not got round" << console;
        ++got_round[where];
        continue;
      }
      // A failed read of bytes the run does not need loses nothing.
      if (kind == fc::kRead && same_as_clean(o)) {
        ++got_round[where];
        continue;
      }
      const std::string problems = stop_problems(kind, where, road, o, before_, clean);
      EXPECT_EQ(problems, "") << what << console;
    }
    tally += std::string("; ") + kKindNames[kind] + (threads_ == "1" ? "" : " on " + threads_ + " threads") + " " +
             std::to_string(n - 1) + ":";
    for (const auto& [where, runs] : struck) {
      tally += " " + where + " " + std::to_string(runs);
      if (got_round.count(where) != 0) tally += " (" + std::to_string(got_round[where]) + " got round)";
    }
  }
  std::printf("faults injected, %s, %s, %s, %s%s\n", road.what, std::get<1>(GetParam()) ? "mapped" : "streamed",
              std::get<2>(GetParam()) ? "earlier outputs" : "no earlier outputs",
              std::get<3>(GetParam()) ? "persistent" : "once", tally.c_str());
}

INSTANTIATE_TEST_SUITE_P(Roads, InjectedFaults,
                         ::testing::Combine(::testing::ValuesIn(kRoads), ::testing::Bool(), ::testing::Bool(),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<Way>& p) {
                           std::string name = std::get<0>(p.param).what;
                           for (char& c : name) c = c == ' ' ? '_' : c;
                           return name + (std::get<1>(p.param) ? "_mapped" : "_streamed") +
                                  (std::get<2>(p.param) ? "_over_earlier_outputs" : "_into_an_empty_folder") +
                                  (std::get<3>(p.param) ? "_persistent" : "_once");
                         });

}  // namespace
