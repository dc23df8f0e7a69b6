// Options mode end to end: every road gives the dialogue's library byte for
// byte, with no question, prompt or pause; the exit statuses; every usage
// error; the run report checked against docs/report.schema.json; a report
// that never replaces a file of the run; warnings and --strict; memory
// exhausted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "case_names.h"
#include "harness.h"
#include "vexa_road.h"

namespace fs = std::filesystem;
using namespace vexa_road;

namespace {

// The build passes the source tree's path in CFDLINK_SOURCE_DIR. Namespace constants of one source
// file are initialised from top to bottom, so this must stay above kSchema, kBox and the case
// tables, which build their values from it before main starts.
const std::string kSource = CFDLINK_SOURCE_DIR;
const std::string kSchema = kSource + "/docs/report.schema.json";

// The fixture database most cases start from. Angles 0 to 350 in steps of 10 give a wind database
// 36 records, the number that the truncation, early end and repeated message checks count on. The
// scene holds wind or species values to suit the kind. db.keys is left alone here; a case sets it
// to choose which records are written.
td::VexaDb vexa(td::VexaKind kind, int nspecies) {
  td::VexaDb db;
  db.kind = kind;
  db.header.ref = kCfdRef;
  db.header.nspecies = nspecies;
  db.header.angle_start = 0;
  db.header.angle_end = 350;
  db.header.angle_step = 10;
  db.header.time_step = 10;
  db.header.time_end = 100;
  db.scene = box_scene(kind == td::VexaKind::Wdb ? wind_field() : species_field());
  return db;
}

using Files = std::map<std::string, std::function<std::string()>>;

// Returns a maker of the bytes, not the bytes, so the static case tables cost nothing at start-up
// and lay_out builds the database when a test needs it. The capture is by value because the maker
// outlives this call.
std::function<std::string()> vexa_file(td::VexaKind kind, int nspecies = 1) {
  return [=] { return td::vexa_bytes(vexa(kind, nspecies)); };
}
// The example is read when the maker is called, not while the static tables are being set up. rel
// is captured as a copy, since the argument is gone by then.
std::function<std::string()> example(const std::string& rel) {
  return [=] { return read_file(kSource + "/examples/" + rel); };
}
// td::write_pld writes to a path, so the project goes through a temporary folder and comes back as
// bytes for lay_out to place under any name. With with_off_surface the box has six openings, of
// which path 6 lies on no surface; without it there are five, and the runs locate them all.
std::function<std::string()> box_project(bool with_off_surface) {
  return [=] {
    TempDir d;
    td::write_pld(d.file("p.pld"), box_pld(with_off_surface ? all_openings() : kOpenings, "case"));
    return read_file(d.file("p.pld"));
  };
}

// A key of files is appended to the project name, so ".pld" becomes case.pld. The project may
// itself hold folders, as the 300-character path does, and create_directories makes them first;
// for a folder that exists it does nothing.
void lay_out(const std::string& dir, const Files& files, const std::string& project = "case") {
  for (const auto& [ext, bytes] : files) {
    fs::create_directories(fs::path(dir + "/" + project + ext).parent_path());
    write_file(dir + "/" + project + ext, bytes());
  }
}

// A missing file reads as "(none)", so a comparison or search on it fails with that text in the
// message and the checks after it still run.
std::string maybe_read(const std::string& path) { return file_exists(path) ? read_file(path) : "(none)"; }

// Validates a report against the schema with Python's jsonschema; "" when valid.
std::string schema_errors(const std::string& report) {
#ifdef _WIN32
  // The test goes on; it shows as skipped when all the rest holds.
  static_cast<void>(report);
  // GTEST_SKIP returns from the function it stands in with no value, which a function returning a
  // string does not allow. The lambda takes that return, the test is marked as skipped, and the
  // caller gets "" and goes on.
  [] { GTEST_SKIP() << "the report's schema is checked by Python, which Wine cannot start"; }();
  return "";
#endif
  // The script stands in single quotes for the shell, so it must hold none itself. argv[1] is the
  // report and argv[2] the schema, the order jsonschema.validate expects. A violation raises an
  // exception, which gives a nonzero status and a traceback that 2>&1 brings into the output.
  const std::string cmd =
      "python3 -c 'import json, sys, jsonschema; "
      "jsonschema.validate(json.load(open(sys.argv[1], encoding=\"utf-8\")), json.load(open(sys.argv[2])))' " +
      shell_quote(report) + " " + shell_quote(kSchema) + " 2>&1";
  // Any nonzero status counts as an error, so a machine without python3 or without the jsonschema
  // module fails the check with the shell's or Python's own message and does not pass unnoticed.
  RunResult r = run_shell(".", cmd, nullptr);
  return r.status == 0 ? "" : r.out + r.err;
}

// The error stream of options mode for the report's warnings: "warning: "
// and each text, one line each (texts without escapes, as the fixtures give).
std::string warning_lines(const std::string& report) {
  // Rebuilds the expected error stream by text search, so it depends on the report's exact spacing
  // and member order. An entry with the text T gives "warning: T" and a line end. The stop object
  // begins with "kind" and is not taken for a warning, and a report without warnings gives "".
  std::string lines;
  const std::string open = "{\"code\": ", text = "\"text\": \"", close = "\", \"paths\": [";
  for (std::size_t at = report.find(open); at != std::string::npos; at = report.find(open, at + 1)) {
    const std::size_t b = report.find(text, at) + text.size();
    lines += "warning: " + report.substr(b, report.find(close, b) - b) + "\n";
  }
  return lines;
}

RunResult run_options(const std::string& dir, std::vector<std::string> args) { return run_binary_no_input(dir, args); }

// ---- every road: the dialogue's library, no question, the summary ----

struct Road {
  const char* what;
  Files files;
  // Typed in the order the dialogue asks: "1\n2\n\n\n2\n" picks source 1 (Vexa), link 2
  // (contaminant), leaves two replies empty and picks species 2. The args of the same row must
  // describe the same choices, or the two libraries cannot agree.
  std::string answers;            // the dialogue's
  std::vector<std::string> args;  // options mode's, before the project
  // 0 when the run locates each path, 3 when the library is written but some path lies on no
  // surface. It must agree with located and paths: 5 of 6 goes with 3, 5 of 5 with 0.
  int status;
  std::string library;  // extension
  // True on the pyx roads, where case.sta is compared with the dialogue's as well.
  bool statistics;
  int located, paths;
};

// GoogleTest finds PrintTo through the namespace of the type, so it has to stand beside the
// struct. It makes a failing case show its label in place of the raw bytes of the struct.
void PrintTo(const Road& r, std::ostream* os) { *os << r.what; }

// The dialogue runs with the project as its one argument, so a row that has no option to tell
// passes "--" to enter options mode and lets the program work out source and link from the files.
// Other rows tell them, and the second one needs to: with both databases present the link is
// ambiguous.
const Road kRoads[] = {
    {"vexa wind from the files",
     {{".pld", box_project(false)}, {".wdb", vexa_file(td::VexaKind::Wdb)}},
     "1\n1\n\n\n",
     {"--"},
     0,
     ".lb2",
     false,
     5,
     5},
    {"vexa wind told, a contaminant database beside",
     {{".pld", box_project(false)},
      {".wdb", vexa_file(td::VexaKind::Wdb)},
      {".cdb", vexa_file(td::VexaKind::CdbSteady)}},
     "1\n1\n\n\n",
     {"--source", "vexa", "--link", "wind"},
     0,
     ".lb2",
     false,
     5,
     5},
    {"vexa wind with a path on no surface",
     {{".pld", box_project(true)}, {".wdb", vexa_file(td::VexaKind::Wdb)}},
     "1\n1\n\n\n",
     {"--link=wind"},
     3,
     ".lb2",
     false,
     5,
     6},
    {"vexa steady contaminant, species 2 of 3",
     {{".pld", box_project(true)}, {".cdb", vexa_file(td::VexaKind::CdbSteady, 3)}},
     "1\n2\n\n\n2\n",
     {"--species", "2"},
     3,
     ".cfdlb2",
     false,
     5,
     6},
    {"vexa transient contaminant, its only species",
     {{".pld", box_project(false)}, {".cdb", vexa_file(td::VexaKind::CdbTransient)}},
     "1\n2\n\n\n1\n",
     {"--link", "contaminant"},
     0,
     ".cfdlb2",
     false,
     5,
     5},
    {"pyx from the first bytes",
     {{".pld", example("pyx/pyx.pld")}, {".cdb", example("pyx/pyx.cdb")}},
     "3\n2\n",
     {"--"},
     0,
     ".cfdlb2",
     true,
     6,
     6},
    {"pyx told",
     {{".pld", example("pyx/pyx.pld")}, {".cdb", example("pyx/pyx.cdb")}},
     "3\n2\n",
     {"--source=pyx", "--link=contaminant"},
     0,
     ".cfdlb2",
     true,
     6,
     6},
};

class OptionsRoad : public ::testing::TestWithParam<Road> {};

TEST_P(OptionsRoad, WritesTheDialoguesOutputsWithoutAQuestion) {
  const Road& c = GetParam();
  // Three folders with the same files keep the runs apart: the dialogue's gives the reference, the
  // second runs options mode alone, the third adds a report. A shared folder would let one run's
  // library pass for another's.
  TempDir dialogue, plain, reported;
  for (const TempDir* d : {&dialogue, &plain, &reported}) lay_out(d->path(), c.files);
  // The dialogue ends with status 1 even after a complete run, so the status says nothing about
  // success. The library's closing line, checked below, does.
  ASSERT_EQ(run_binary(dialogue.path(), {"case"}, c.answers).status, 1);
  const std::string lib = read_file(dialogue.file("case" + c.library));
  // Guards the reference itself: without it, two libraries cut off at the same place would compare
  // as equal. ASSERT ends the test here because the later comparisons mean nothing without a whole
  // reference.
  ASSERT_NE(lib.find("-999 end library"), std::string::npos);

  std::vector<std::string> args = c.args;
  args.push_back("case");
  RunResult r = run_options(plain.path(), args);
  // The report goes in front of the row's arguments because some rows begin with "--", which ends
  // the options; a --report after it would be taken for a project name.
  std::vector<std::string> with_report = {"--report", "run.json"};
  with_report.insert(with_report.end(), args.begin(), args.end());
  RunResult rr = run_options(reported.path(), with_report);
  const std::string report = maybe_read(reported.file("run.json"));

  // Both option runs must meet the same checks, which shows that asking for a report changes
  // neither the status, the library nor the messages.
  for (const auto& [run, dir] : {std::pair{&r, &plain}, std::pair{&rr, &reported}}) {
    EXPECT_EQ(run->status, c.status) << run->out << run->err;
    EXPECT_EQ(read_file(dir->file("case" + c.library)), lib);
    if (c.statistics) {
      EXPECT_EQ(read_file(dir->file("case.sta")), read_file(dialogue.file("case.sta")));
    }
    // The questions are looked for in the standard output and the pause in the error stream, where
    // the dialogue writes each of them.
    EXPECT_EQ(run->out.find("Create wind pressure link file"), std::string::npos) << run->out;
    EXPECT_EQ(run->out.find("Choose index of species"), std::string::npos) << run->out;
    EXPECT_EQ(run->out.find("Set transient concentration to zero"), std::string::npos) << run->out;
    EXPECT_EQ(run->err.find("Press ENTER"), std::string::npos) << run->err;
    // The plain run has no report of its own, so its error stream is held against the warnings in
    // the other run's report. That works because both folders hold the same files. The comparison
    // is exact: one more line on the error stream fails it.
    EXPECT_EQ(run->err, warning_lines(report));
    // For a row with 5 located of 6 this is "5 of 6 flow paths located, 1 on no building surface",
    // which has to be the last thing printed.
    const std::string summary = std::to_string(c.located) + " of " + std::to_string(c.paths) + " flow paths located, " +
                                std::to_string(c.paths - c.located) + " on no building surface\n";
    // Must come before the subtraction below: the sizes are unsigned, so an output shorter than
    // the summary would wrap to a huge offset and substr would throw.
    ASSERT_GE(run->out.size(), summary.size());
    EXPECT_EQ(run->out.substr(run->out.size() - summary.size()), summary);
  }
  EXPECT_EQ(rr.out, r.out);
  EXPECT_EQ(schema_errors(reported.file("run.json")), "");
  EXPECT_NE(report.find("\"exit_status\": " + std::to_string(c.status)), std::string::npos) << report;
  EXPECT_NE(report.find("{\"kind\": \"library\", \"file\": \"case" + c.library + "\"}"), std::string::npos);
  // A run that ends with status 3 has written its library and counts as finished, so stop is null
  // for it too.
  EXPECT_NE(report.find("\"stop\": null"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Roads, OptionsRoad, ::testing::ValuesIn(kRoads), case_name<Road>);

// The unmatched path is told once, the dialogue tells it for every record.
TEST(OptionsMode, TellsAnUnmatchedPathOnce) {
  TempDir dialogue, options;
  const Files files = {{".pld", box_project(true)}, {".wdb", vexa_file(td::VexaKind::Wdb)}};
  lay_out(dialogue.path(), files);
  lay_out(options.path(), files);
  const std::string told = "\nPath 6 is not on a building surface, exit\n";
  auto count = [&](const std::string& s) {
    std::size_t n = 0;
    for (std::size_t at = s.find(told); at != std::string::npos; at = s.find(told, at + 1)) ++n;
    return n;
  };
  // The database has one record for each angle from 0 to 350 in steps of 10, which makes 36, and
  // the dialogue repeats the message for each. Changing the angles in vexa() changes this number.
  EXPECT_EQ(count(run_binary(dialogue.path(), {"case"}, "1\n1\n\n\n").out), 36u);
  EXPECT_EQ(count(run_options(options.path(), {"--link", "wind", "case"}).out), 1u);
}

// A Vexa contaminant species above the dialogue's five.
TEST(OptionsMode, TakesAnySpeciesTheDatabaseHolds) {
  TempDir dir;
  lay_out(dir.path(), {{".pld", box_project(false)}, {".cdb", vexa_file(td::VexaKind::CdbSteady, 8)}});
  RunResult r = run_options(dir.path(), {"--species", "7", "case"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string lib = read_file(dir.file("case.cfdlb2"));
  // Opening 11 samples cell (4, 5, 3): species 7 of record 0 is 0 + 0.453 + 7.
  EXPECT_NE(lib.find("-999 end library"), std::string::npos);
}

// ---- usage errors: status 2, the message naming what is allowed, nothing written ----

struct UsageCase {
  const char* what;
  Files files;
  std::vector<std::string> args;
  std::string message;  // after "cfdlink: "
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.what; }

// These file sets stand above the case tables because the tables copy them during static
// initialisation. Here both databases lie beside the project, which leaves the link open, and two
// species leave the species open as well.
const Files kBoth = {{".pld", box_project(false)},
                     {".wdb", vexa_file(td::VexaKind::Wdb)},
                     {".cdb", vexa_file(td::VexaKind::CdbSteady, 2)}};
const Files kCdb2 = {{".pld", box_project(false)}, {".cdb", vexa_file(td::VexaKind::CdbSteady, 2)}};
// The wind-only set most later tests use. Its run ends with status 0 but gives one warning,
// reference-points-differ, so the same files stop with status 1 under --strict.
const Files kWdb = {{".pld", box_project(false)}, {".wdb", vexa_file(td::VexaKind::Wdb)}};

// The messages are compared whole, so a new option or a changed wording has to be entered here as
// well. Several rows differ in where the slip can be noticed: an unknown option shows in the
// arguments alone, while "--species 3 is not in case.cdb" needs the database's header to be read.
const UsageCase kUsage[] = {
    {"unknown option",
     kWdb,
     {"--frobnicate", "case"},
     "unknown option --frobnicate (allowed: --source, --link, --species, --report, --strict, --threads, --help, "
     "--version, --)"},
    {"unknown source", kWdb, {"--source", "fluent", "case"}, "--source takes vexa or pyx, not \"fluent\""},
    {"unknown link", kWdb, {"--link=air", "case"}, "--link takes wind or contaminant, not \"air\""},
    {"species zero",
     kCdb2,
     {"--species", "0", "case"},
     "--species takes a whole number from 1 to the species the database holds, not \"0\""},
    {"species not a number",
     kCdb2,
     {"--species=two", "case"},
     "--species takes a whole number from 1 to the species the database holds, not \"two\""},
    {"option without its value", kWdb, {"case", "--report"}, "--report needs a value: a file name"},
    {"source without its value", kWdb, {"case", "--source"}, "--source needs a value: vexa or pyx"},
    {"no project", kWdb, {"--link", "wind"}, "no PROJECT given"},
    {"two projects",
     kWdb,
     {"--link", "wind", "case", "other"},
     "one PROJECT only, but \"case\" and \"other\" are given"},
    {"both databases and no link",
     kBoth,
     {"--source", "vexa", "case"},
     "--link is required: both case.wdb and case.cdb lie beside the project (allowed: wind, contaminant)"},
    {"several species and none chosen",
     kCdb2,
     {"--link", "contaminant", "case"},
     "--species is required: case.cdb holds 2 species (allowed: 1 to 2)"},
    {"a species the database lacks",
     kCdb2,
     {"--species", "3", "case"},
     "--species 3 is not in case.cdb, which holds 2 species (allowed: 1 to 2)"},
    {"species for a wind database",
     kWdb,
     {"--species", "1", "case"},
     "--species applies to a Vexa contaminant database only"},
};

class OptionsUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(OptionsUsage, EndsWithStatusTwo) {
  const UsageCase& c = GetParam();
  TempDir dir;
  lay_out(dir.path(), c.files);
  RunResult r = run_options(dir.path(), c.args);
  EXPECT_EQ(r.status, 2);
  // Compared in full, so the message, the usage line and their order are fixed and nothing else
  // may appear on the error stream.
  EXPECT_EQ(r.err, "cfdlink: " + c.message +
                       "\nUsage: cfdlink [--source vexa|pyx] [--link wind|contaminant] [--species N] [--report FILE] "
                       "[--strict] [--threads N] [--] PROJECT\n");
  EXPECT_EQ(r.out.find("successfull"), std::string::npos);
  EXPECT_FALSE(file_exists(dir.file("case.lb2")));
  EXPECT_FALSE(file_exists(dir.file("case.cfdlb2")));
}

// A report named before the slip is written with the usage error.
TEST(OptionsMode, UsageErrorIsReported) {
  TempDir dir;
  lay_out(dir.path(), kWdb);
  RunResult r = run_options(dir.path(), {"--report", "run.json", "--link", "air", "case"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(schema_errors(dir.file("run.json")), "");
  const std::string report = maybe_read(dir.file("run.json"));
  // The message itself holds quotes, which JSON writes as \"air\"; the backslashes are doubled
  // here because the C++ literal needs its own escapes on top.
  EXPECT_NE(report.find("\"stop\": {\"kind\": \"usage\", \"message\": \"--link takes wind or contaminant, not "
                        "\\\"air\\\"\", \"code\": \"usage\"}"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\"exit_status\": 2"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Usage, OptionsUsage, ::testing::ValuesIn(kUsage), case_name<UsageCase>);

// ---- stops: status 1, the dialogue's message, the earlier library whole, the report ----

struct StopCase {
  const char* what;
  Files files;
  std::vector<std::string> args;
  // A part of the standard output that must appear. An empty string is found in any text, so the
  // rows with "" rest on kind and code alone.
  std::string out_has;
  const char* kind;
  const char* code;  // the report's stop.code
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }

// Each row names run.json as its report, which the test reads after the run. The rows go from
// files that are missing, through settings that are refused, to contents damaged in one chosen
// place, so that the stop code can be tied to a single cause.
const StopCase kStops[] = {
    {"no database beside the project",
     {{".pld", box_project(false)}},
     {"--report", "run.json", "case"},
     "No database lies beside the project file case.pld: neither case.wdb nor case.cdb is there,exit\n",
     "file",
     "database-missing"},
    {"missing database of the link told",
     kWdb,
     {"--link", "contaminant", "--report", "run.json", "case"},
     "Couldn't find the ruv file specified in pld file,exit\nThe database looked for is case.cdb (named after the "
     "project file; the name case written in it is not used): No such file or directory\n",
     "file",
     "database-missing"},
    {"missing pyx stream",
     kWdb,
     {"--source", "pyx", "--link", "contaminant", "--report", "run.json", "case"},
     "Can not create wdb/cdb file from wpc_pyx(),exit\nThe database looked for is case.cdb (named after the "
     "project file; the name case written in it is not used): No such file or directory\n",
     "file",
     "database-missing"},
    {"ruv refused as the dialogue refuses it",
     kWdb,
     {"--source", "ruv", "--report", "run.json", "case"},
     "This build writes no RUV output (WPC output is switched off),exit\n",
     "file",
     "ruv-output-off"},
    {"truncated database",
     {{".pld", box_project(false)},
      {".wdb",
       [] {
         std::string b = td::vexa_bytes(vexa(td::VexaKind::Wdb, 1));
         // Nine bytes off the end leave the header and the first 35 records whole and cut into the
         // last one, hence "record 36" in the expected message.
         b.resize(b.size() - 9);
         return b;
       }}},
     {"--report", "run.json", "case"},
     "is truncated: record 36 ends before all its values,exit\n",
     "file",
     "database-truncated"},
    {"FATAL report",
     {{".pld", box_project(false)},
      {".wdb",
       [] {
         td::VexaDb db = vexa(td::VexaKind::Wdb, 1);
         // Starts the sweep at 40 and ends it at 0 while the step stays at 10, so the header
         // contradicts itself although the file is complete.
         db.header.angle_start = 40;
         db.header.angle_end = 0;
         return td::vexa_bytes(db);
       }}},
     {"--report", "run.json", "case"},
     "",
     "fatal",
     "fatal"},
    {"project file slip",
     {{".pld",
       [] {
         std::string t = box_project(false)();
         // Puts an x in front of the first coordinate of path 15: a line "15 1 2 3" would become
         // "15 x1 2 3". Searching from the end finds the path list before any earlier line that
         // begins with 15. The box must keep an opening numbered 15, or there is nothing to
         // replace.
         t.replace(t.rfind("\n15 "), 4, "\n15 x");
         return t;
       }},
      {".wdb", vexa_file(td::VexaKind::Wdb)}},
     {"--report", "run.json", "case"},
     "case.pld line 19: expected a flow path \"id x y z\", found \"15 x",
     "file",
     "path-line-unreadable"},
    {"pyx with the wind link, which has no reader",
     kWdb,
     {"--source", "pyx", "--link", "wind", "--report", "run.json", "case"},
     "",
     "fatal",
     "fatal"},
    {"pyx stream cut short",
     {{".pld", example("pyx/pyx.pld")},
      {".cdb",
       [] {
         std::string b = example("pyx/pyx.cdb")();
         // A third of the stream keeps its first bytes, by which it is still known as pyx, but
         // breaks off inside the data, so the stop comes from reading and not from choosing the
         // source.
         b.resize(b.size() / 3);
         return b;
       }}},
     {"--report", "run.json", "case"},
     "Error reading CDB file created by PYX: bytes not matched, exit\n",
     "file",
     "record-length-mismatch"},
    {"a key beyond the header's last",
     {{".pld", box_project(false)},
      {".wdb",
       [] {
         td::VexaDb db = vexa(td::VexaKind::Wdb, 1);
         // The header still ends at 350. The keys 0 and 10 are in range and 400 is the third,
         // which is why the message speaks of record 3.
         db.keys = std::vector<double>{0, 10, 400};
         return td::vexa_bytes(db);
       }}},
     {"--report", "run.json", "case"},
     "The database case.wdb is damaged: record 3 has the wind angle 400, beyond the last angle 350 of its "
     "header,exit\n",
     "file",
     "key-beyond-last"},
    {"pyx reference point with decimal commas",
     {{".pld",
       [] {
         std::string t = example("pyx/pyx.pld")();
         // The text searched for is 8 characters long with its two line ends, so the line is
         // exchanged whole and later lines keep their numbers. On the pyx road this is a stop; on
         // the Vexa roads the same kind of slip is a warning.
         t.replace(t.find("\n10 5 0\n"), 8, "\n10,0 5,0 0\n");
         return t;
       }},
      {".cdb", example("pyx/pyx.cdb")}},
     {"--report", "run.json", "case"},
     "case.pld line 5: expected a reference point \"X Y Z\", found \"10,0 5,0 0\",exit\n",
     "file",
     "reference-point-unreadable"},
};

// Thirty-five angles, one fewer than the 36 announced by the header that vexa() makes, so the
// database lacks just its last record.
const std::vector<double> kAnglesTo340 = {0,   10,  20,  30,  40,  50,  60,  70,  80,  90,  100, 110,
                                          120, 130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230,
                                          240, 250, 260, 270, 280, 290, 300, 310, 320, 330, 340};

// A database that ends at a record marker before its last key: the dialogue
// ends there without a word, options mode says where.
struct EndCase {
  const char* what;
  // The records to write. An empty list gives a header with no record after it, which is not the
  // same as leaving db.keys unset, as vexa() does, where the full sweep is written.
  std::vector<double> keys;
  std::string message;  // without ",exit" and the line end
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

const EndCase kEnds[] = {
    {"after record 35 of 36", kAnglesTo340,
     "The database case.wdb ends after record 35 of the 36 records its header announces"},
    {"after its header",
     {},
     "The database case.wdb ends after its header: it holds none of the 36 records its "
     "header announces"},
};

class OptionsEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(OptionsEnd, SaysWhichRecordItEndedAfter) {
  const EndCase& c = GetParam();
  TempDir dir;
  td::VexaDb db = vexa(td::VexaKind::Wdb, 1);
  db.keys = c.keys;
  // Capturing db by reference is sound here because lay_out calls the maker before it returns,
  // while db still exists. The makers in the static tables cannot do this and capture by value.
  lay_out(dir.path(), {{".pld", box_project(false)}, {".wdb", [&] { return td::vexa_bytes(db); }}});
  write_file(dir.file("case.lb2"), "earlier\n");
  RunResult r = run_options(dir.path(), {"--report", "run.json", "case"});
  EXPECT_EQ(r.status, 1);
  // On the standard output the message ends with ",exit"; in the report, checked below, the same
  // message stands without it.
  EXPECT_TRUE(r.out.ends_with(c.message + ",exit\n")) << r.out;
  EXPECT_EQ(read_file(dir.file("case.lb2")), "earlier\n");
  EXPECT_EQ(schema_errors(dir.file("run.json")), "");
  const std::string report = maybe_read(dir.file("run.json"));
  EXPECT_NE(
      report.find("\"stop\": {\"kind\": \"end\", \"message\": \"" + c.message + "\", \"code\": \"end-at-marker\"}"),
      std::string::npos)
      << report;

  // The dialogue keeps its silence there.
  RunResult d = run_binary(dir.path(), {"case"}, "1\n1\n\n");
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.out.find("ends after"), std::string::npos) << d.out;
  // The last line printed shows how far the dialogue came: with no record it stops right after the
  // header's values, with 35 records during the search that follows.
  EXPECT_TRUE(d.out.ends_with(c.keys.empty() ? "Z=0.000000\n" : "Searching wind pressure/species level in RUV file\n"))
      << d.out;
  EXPECT_EQ(d.err, "\a\nPress ENTER to continue...");
}

INSTANTIATE_TEST_SUITE_P(Ends, OptionsEnd, ::testing::ValuesIn(kEnds), case_name<EndCase>);

// On the Vexa roads the database's own point is the frame: a project point
// that does not read as three numbers is a warning, and the run goes on.
TEST(OptionsMode, UnreadableReferencePointIsAWarningOnTheVexaRoads) {
  TempDir dir;
  td::Pld pld = box_pld(kOpenings, "case");
  // Replaces the point's line by three numbers with decimal commas. The row in kStops with the
  // same slip ends with status 1 on the pyx road; here the run must finish with 0.
  pld.ref_line = "1,0 2,0 3,0";
  td::write_pld(dir.file("case.pld"), pld);
  write_file(dir.file("case.wdb"), td::vexa_bytes(vexa(td::VexaKind::Wdb, 1)));
  RunResult r = run_options(dir.path(), {"--report", "run.json", "case"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(schema_errors(dir.file("run.json")), "");
  const std::string report = maybe_read(dir.file("run.json"));
  EXPECT_NE(report.find("{\"code\": \"reference-point-unreadable\", \"text\": \"case.pld line 5: expected a "
                        "reference point \\\"X Y Z\\\", found \\\"1,0 2,0 3,0\\\"\", \"paths\": []}"),
            std::string::npos)
      << report;
  // A point that reads, with a comment after it, is no slip.
  pld.ref_line = "1 2 3 ! the project's own point";
  td::write_pld(dir.file("case.pld"), pld);
  // The second run uses the same folder and report name, so the last check also shows that a new
  // report replaces the old one: the old one would still hold the warning's code.
  r = run_options(dir.path(), {"--report", "run.json", "case"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("run.json")).find("reference-point-unreadable"), std::string::npos);
}

class OptionsStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(OptionsStop, EndsWithStatusOneAndLeavesTheEarlierLibrary) {
  const StopCase& c = GetParam();
  TempDir dir;
  lay_out(dir.path(), c.files);
  // Both library names are planted, whichever link the case uses, so a run that opens its output
  // before it meets the error is caught by the lost text.
  write_file(dir.file("case.lb2"), "earlier\n");
  write_file(dir.file("case.cfdlb2"), "earlier\n");
  RunResult r = run_options(dir.path(), c.args);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Press ENTER"), std::string::npos);
  EXPECT_EQ(read_file(dir.file("case.lb2")), "earlier\n");
  EXPECT_EQ(read_file(dir.file("case.cfdlb2")), "earlier\n");
  EXPECT_EQ(schema_errors(dir.file("run.json")), "");
  const std::string report = maybe_read(dir.file("run.json"));
  EXPECT_NE(report.find(std::string("\"stop\": {\"kind\": \"") + c.kind + "\""), std::string::npos) << report;
  // The closing brace in the search ties the code to the end of the stop object; a warning's code,
  // which is followed by its text, cannot match.
  EXPECT_NE(report.find(std::string("\"code\": \"") + c.code + "\"}"), std::string::npos) << report;
  // The message is the run's own, without the dialogue's closing ",exit" (or ", exit").
  EXPECT_EQ(report.find("exit\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"exit_status\": 1"), std::string::npos) << report;
  EXPECT_NE(report.find("\"outputs\": []"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Stops, OptionsStop, ::testing::ValuesIn(kStops), case_name<StopCase>);

// A report that cannot be written turns a written run into status 1.
TEST(OptionsMode, ReportThatCannotBeWrittenIsStatusOne) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device (/dev/full) on Windows";
#endif
  TempDir dir;
  lay_out(dir.path(), kWdb);
  // /dev/full can be opened but refuses what is written to it with "No space left on device". The
  // failure therefore comes when the run's work is done, and the library checked below is complete
  // in spite of status 1.
  RunResult r = run_options(dir.path(), {"--report", "/dev/full", "case"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cfdlink: the report /dev/full could not be written (No space left on device)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(read_file(dir.file("case.lb2")).find("-999 end library"), std::string::npos);
}

// "--" ends the options: a project whose name starts with "--".
TEST(OptionsMode, DoubleDashEndsTheOptions) {
  TempDir dir;
  // The files are laid out as --case.pld and --case.wdb. Without the "--" in front, the project's
  // name would be read as an unknown option.
  lay_out(dir.path(), kWdb, "--case");
  RunResult r = run_options(dir.path(), {"--link", "wind", "--", "--case"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(file_exists(dir.file("--case.lb2")));
}

// A project path of 300 characters, and every name made from it, in both modes.
TEST(LongNames, ProjectPathOf300Characters) {
  // Five folders of 57 letters and a slash make 290 characters. Six letters p bring the path to
  // 296, the size asserted below, and ".pld" to 300. The length is spread over folders because
  // file systems commonly limit a single name to 255 bytes.
  std::string deep;
  for (int i = 0; i < 5; ++i) deep += std::string(57, static_cast<char>('a' + i)) + "/";
  deep += std::string(300 - deep.size() - 4, 'p');  // with ".pld": 304 characters
  ASSERT_EQ(deep.size(), 296u);
  TempDir shortdir, dialogue, options;
  lay_out(shortdir.path(), kWdb);
  lay_out(dialogue.path(), kWdb, deep);
  lay_out(options.path(), kWdb, deep);
  // A run under the short name gives the reference library: the files have the same bytes, so the
  // long path must not change the result.
  ASSERT_EQ(run_binary(shortdir.path(), {"case"}, "1\n1\n\n\n").status, 1);
  const std::string lib = read_file(shortdir.file("case.lb2"));
  // With no argument the dialogue asks for the project first, so the long name goes in through the
  // typed answer, while the options run below takes it from the command line. Both give it with
  // ".pld", and the library's name still comes from the part before it.
  RunResult d = run_binary(dialogue.path(), {}, deep + ".pld\n1\n1\n\n\n");  // typed
  EXPECT_NE(d.out.find("\nReading PLD file: " + deep + ".pld\n"), std::string::npos) << d.out;
  EXPECT_EQ(maybe_read(dialogue.file(deep + ".lb2")), lib);
  RunResult o = run_options(options.path(), {"--report", deep + ".json", deep + ".pld"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(maybe_read(options.file(deep + ".lb2")), lib);
  EXPECT_NE(o.out.find("Reading WDB file: " + deep + ".wdb\n"), std::string::npos);
  EXPECT_EQ(schema_errors(options.file(deep + ".json")), "");
}

// ---- the report never replaces a file of the run ----

namespace files_of_the_run {

// Every file of a folder with its bytes (a link as its target's bytes).
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // fs::exists follows a link, so one whose target is not there yet is noted as "(dangling)". If
    // a run wrote through such a link, both the link's entry and a new file would change the
    // snapshot.
    all[name] = fs::exists(e.path()) ? read_file(e.path().string()) : "(dangling)";
  }
  return all;
}

struct Clash {
  const char* what;
  // May be null when the project's files are enough; the test asks before it calls. It runs after
  // lay_out, since a hard link needs its target to exist.
  std::function<void(const TempDir&)> prepare;  // links and folders besides the project's files
  std::vector<std::string> args;
  std::string message;  // after "cfdlink: ", before the usage line
  bool needs_links;
};

void PrintTo(const Clash& c, std::ostream* os) { *os << c.what; }

// Gives the refusal as the program words it: the report as it was typed, then the file of the run
// it stands for. For run.json linked to the project it reads "--report run.json is the project
// file case.pld of this run: ...".
std::string names(const std::string& report, const std::string& what, const std::string& file) {
  return "--report " + report + " is " + what + " " + file + " of this run: name the report another file";
}

// The rows show that files are compared by what they are and not by spelling: through sub/..,
// through hard and symbolic links, and for a library or statistics file that does not exist yet.
// In the second row two slips are told together, the unknown option first, each with its own
// "cfdlink: ".
const Clash kClashes[] = {
    {"the project file",
     nullptr,
     {"--link", "wind", "--report", "case.pld", "case"},
     names("case.pld", "the project file", "case.pld"),
     false},
    {"the project file and an unknown option",
     nullptr,
     {"--report", "case.pld", "--bogus", "case"},
     "unknown option --bogus (allowed: --source, --link, --species, --report, --strict, --threads, --help, "
     "--version, --)\n"
     "cfdlink: " +
         names("case.pld", "the project file", "case.pld"),
     false},
    {"the database", nullptr, {"--report=case.wdb", "case"}, names("case.wdb", "the wind database", "case.wdb"), false},
    {"the library of a first run",
     nullptr,
     {"case", "--report", "case.lb2"},
     names("case.lb2", "the wind pressure library", "case.lb2"),
     false},
    {"the statistics file by another way to the folder",
     [](const TempDir& d) { fs::create_directory(d.file("sub")); },
     {"--report", "sub/../case.sta", "case"},
     names("sub/../case.sta", "the statistics file", "case.sta"),
     false},
    {"a hard link to the project",
     [](const TempDir& d) { fs::create_hard_link(d.file("case.pld"), d.file("run.json")); },
     {"--report", "run.json", "case"},
     names("run.json", "the project file", "case.pld"),
     true},
    {"a symbolic link to the project",
     [](const TempDir& d) { fs::create_symlink("case.pld", d.file("run.json")); },
     {"--report", "run.json", "--link", "wind", "case"},
     names("run.json", "the project file", "case.pld"),
     true},
    {"a symbolic link to the library not made yet",
     [](const TempDir& d) { fs::create_symlink("case.lb2", d.file("run.json")); },
     {"--report", "run.json", "case"},
     names("run.json", "the wind pressure library", "case.lb2"),
     true},
};

class ReportClash : public ::testing::TestWithParam<Clash> {};

TEST_P(ReportClash, IsRefusedAndNothingIsWritten) {
  const Clash& c = GetParam();
#ifdef _WIN32
  if (c.needs_links) GTEST_SKIP() << "links need privileges under Windows";
#endif
  TempDir dir;
  lay_out(dir.path(), kWdb);
  if (c.prepare) c.prepare(dir);
  // Taken after the links and folders are made and before the run, so any difference later is the
  // program's doing.
  const auto before = snapshot(dir.path());
  RunResult r = run_options(dir.path(), c.args);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(r.err, "cfdlink: " + c.message +
                       "\nUsage: cfdlink [--source vexa|pyx] [--link wind|contaminant] [--species N] [--report FILE] "
                       "[--strict] [--threads N] [--] PROJECT\n");
  // An empty standard output shows that the refusal comes before the run reports any reading.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(FilesOfTheRun, ReportClash, ::testing::ValuesIn(kClashes), case_name<Clash>);

// A report beside the project under another name is written as always.
TEST(ReportClash, AnotherNameBesideTheProjectIsWritten) {
  TempDir dir;
  lay_out(dir.path(), kWdb);
  RunResult r = run_options(dir.path(), {"--report", "case.json", "case"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(schema_errors(dir.file("case.json")), "");
}

}  // namespace files_of_the_run

// ---- the report wherever it stands; a report that cannot be made ----

struct ReportPlace {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string err_has;
  // Compared as the text that follows "stop": in the report. An empty string also tells the test
  // that run.json must keep its stale contents.
  std::string stop;  // the report's stop, "" when no report is written
};

void PrintTo(const ReportPlace& c, std::ostream* os) { *os << c.what; }

// With --report given twice, the first name receives the report and other.json is not made. When
// --report is followed by an option, that option is not taken as a file name, so no file called
// --link may appear.
const ReportPlace kPlaces[] = {
    {"usage error before the report",
     {"--link", "air", "--report", "run.json", "case"},
     2,
     "cfdlink: --link takes wind or contaminant, not \"air\"\n",
     "{\"kind\": \"usage\", \"message\": \"--link takes wind or contaminant, not \\\"air\\\"\", \"code\": \"usage\"}"},
    {"usage error after the report",
     {"--report", "run.json", "--link", "air", "case"},
     2,
     "cfdlink: --link takes wind or contaminant, not \"air\"\n",
     "{\"kind\": \"usage\", \"message\": \"--link takes wind or contaminant, not \\\"air\\\"\", \"code\": \"usage\"}"},
    {"an option given twice",
     {"--link", "wind", "--link", "wind", "--report", "run.json", "case"},
     2,
     "cfdlink: --link is given twice\n",
     "{\"kind\": \"usage\", \"message\": \"--link is given twice\", \"code\": \"usage\"}"},
    {"the report given twice",
     {"--report", "run.json", "case", "--report", "other.json"},
     2,
     "cfdlink: --report is given twice\n",
     "{\"kind\": \"usage\", \"message\": \"--report is given twice\", \"code\": \"usage\"}"},
    {"an option where the report's name belongs",
     {"--report", "--link", "wind", "case"},
     2,
     "cfdlink: --report needs a value: a file name, not the option --link\n",
     ""},
    {"the report's folder missing",
     {"--report", "missing/run.json", "--link", "wind", "case"},
     1,
     "cfdlink: the report missing/run.json could not be written (No such file or directory)\n",
     ""},
};

class ReportWhereverItStands : public ::testing::TestWithParam<ReportPlace> {};

TEST_P(ReportWhereverItStands, ReplacesTheStaleReportOrTouchesNothing) {
  const ReportPlace& c = GetParam();
  TempDir dir;
  lay_out(dir.path(), kWdb);
  write_file(dir.file("case.lb2"), "earlier\n");
  // The stale report claims status 0, which none of these cases ends with, so it cannot pass for
  // the new one.
  const std::string stale = "{\"exit_status\": 0}\n";
  write_file(dir.file("run.json"), stale);
  RunResult r = run_options(dir.path(), c.args);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  // Holds for the missing folder too: that report fails before the library is replaced, whereas
  // /dev/full fails only after the library is written.
  EXPECT_EQ(read_file(dir.file("case.lb2")), "earlier\n");
  EXPECT_FALSE(file_exists(dir.file("--link")));
  EXPECT_FALSE(file_exists(dir.file("other.json")));
  if (c.stop.empty()) {
    EXPECT_EQ(read_file(dir.file("run.json")), stale);
    return;
  }
  const std::string report = read_file(dir.file("run.json"));
  EXPECT_EQ(schema_errors(dir.file("run.json")), "");
  EXPECT_NE(report.find("\"stop\": " + c.stop), std::string::npos) << report;
  EXPECT_NE(report.find("\"exit_status\": " + std::to_string(c.status)), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Report, ReportWhereverItStands, ::testing::ValuesIn(kPlaces), case_name<ReportPlace>);

// ---- warnings: one line each on the error stream, --strict, a path list longer than its count ----

namespace warnings {

const std::string kBox = kSource + "/examples/box/box";

// The example box, whose openings give no warning; `edit` changes its project text.
Files box_example(const std::function<void(std::string&)>& edit = nullptr) {
  // edit is copied into the maker and applied to a fresh copy of the text at each call, so the
  // test can lay the files out twice, for options mode and for the dialogue, and get the same
  // bytes.
  return {{".pld",
           [=] {
             std::string t = read_file(kBox + ".pld");
             if (edit) edit(t);
             return t;
           }},
          {".wdb", [] { return read_file(kBox + ".wdb"); }}};
}

// The example's count line (line 13), "11 0.01", replaced.
std::function<void(std::string&)> count(const std::string& line) {
  // Searching with the line ends on both sides matches the whole line; the + 1 skips the first of
  // them and 7 is the length of "11 0.01", so both line ends stay and the line numbers do not
  // move.
  return [=](std::string& t) { t.replace(t.find("\n11 0.01\n") + 1, 7, line); };
}
std::function<void(std::string&)> append(const std::string& text) {
  return [=](std::string& t) { t += text; };
}

const std::string kBeyond9 =
    "Line 13 of case.pld counts 9 flow paths, but line 24 after the last of them is a flow path too: the paths "
    "beyond the count are not translated";

struct WarningCase {
  const char* what;
  Files files;
  std::string warning;  // the one warning's text, "" for none
  int status = 3;       // path 11 of the example is on no surface
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.what; }

const WarningCase kWarnings[] = {
    {"a count below the path lines", box_example(count("9 0.01")), kBeyond9, 0},
    {"a path line after blank lines", box_example(append("\n\n  12 -13 -3 0.5\r\n")),
     "Line 13 of case.pld counts 11 flow paths, but line 28 after the last of them is a flow path too: the paths "
     "beyond the count are not translated"},
    {"text after the list", box_example(append("end of the openings\n12 -13 -3 0.5\n")), ""},
    {"three numbers after the list", box_example(append("12 -13 -3\n")), ""},
    {"five numbers after the list", box_example(append("12 -13 -3 0.5 7\n")), ""},
    {"a number run into text after the list", box_example(append("12 -13 -3 0.5m\n")), ""},
    {"the list as its count says", box_example(), ""},
};

class PathLinesBeyondCount : public ::testing::TestWithParam<WarningCase> {};

TEST_P(PathLinesBeyondCount, WarnsOnlyOfAWholePathLine) {
  const WarningCase& c = GetParam();
  TempDir dir, dialogue;
  lay_out(dir.path(), c.files);
  lay_out(dialogue.path(), c.files);
  RunResult r = run_options(dir.path(), {"--report", "run.json", "case"});
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_EQ(r.err, c.warning.empty() ? "" : "warning: " + c.warning + "\n");
  const std::string report = read_file(dir.file("run.json"));
  EXPECT_EQ(schema_errors(dir.file("run.json")), "");
  if (c.warning.empty()) {
    EXPECT_NE(report.find("\"warnings\": [],"), std::string::npos) << report;
  } else {
    EXPECT_NE(report.find("{\"code\": \"path-lines-beyond-count\", \"text\": \"" + c.warning + "\", \"paths\": []}"),
              std::string::npos)
        << report;
  }
  // The dialogue shows no warning.
  RunResult d = run_binary(dialogue.path(), {"case"}, "1\n1\n\n\n");
  EXPECT_EQ(d.err.find("warning"), std::string::npos) << d.err;
  // A warning must not touch the result: options mode writes the same library as the dialogue,
  // with the paths beyond the count left out in both.
  EXPECT_EQ(read_file(dialogue.file("case.lb2")), read_file(dir.file("case.lb2")));
}

INSTANTIATE_TEST_SUITE_P(Warnings, PathLinesBeyondCount, ::testing::ValuesIn(kWarnings), case_name<WarningCase>);

struct StrictCase {
  const char* what;
  Files files;
  int status;
  std::string warning_code;  // "" when the run is written
};

void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.what; }

// A path on no surface is not a warning, so the unedited box still writes its library and ends
// with 3 under --strict.
const StrictCase kStrict[] = {
    {"a path line beyond the count", box_example(count("9 0.01")), 1, "path-lines-beyond-count"},
    {"reference points that differ", kWdb, 1, "reference-points-differ"},
    {"no warning and a path on no surface", box_example(), 3, ""},
    {"no warning on the pyx road", {{".pld", example("pyx/pyx.pld")}, {".cdb", example("pyx/pyx.cdb")}}, 0, ""},
};

class Strict : public ::testing::TestWithParam<StrictCase> {};

TEST_P(Strict, AnyWarningStopsBeforeAnOutputIsReplaced) {
  const StrictCase& c = GetParam();
  TempDir dir;
  lay_out(dir.path(), c.files);
  // All three possible outputs are planted, so the test need not know which of them a case would
  // write, and a stop that replaces any of them shows.
  for (const char* ext : {".lb2", ".cfdlb2", ".sta"}) write_file(dir.file(std::string("case") + ext), "earlier\n");
  RunResult r = run_options(dir.path(), {"--strict", "--report", "run.json", "case"});
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  const std::string report = read_file(dir.file("run.json"));
  EXPECT_EQ(schema_errors(dir.file("run.json")), "");
  if (c.warning_code.empty()) {
    // Without a warning the run finishes and replaces outputs, so the checks for "earlier" below
    // do not apply and the test returns early.
    EXPECT_EQ(r.err, "");
    EXPECT_NE(report.find("\"stop\": null"), std::string::npos) << report;
    return;
  }
  // rfind with position 0 looks at the start alone, so this asks whether the error stream begins
  // with a warning; for a strict stop the warning itself is still told.
  EXPECT_EQ(r.err.rfind("warning: ", 0), 0u) << r.err;
  // The number is part of the text, so a case listed with a warning code has to give exactly one
  // warning.
  const std::string stop = "Stopped by --strict on 1 warning: no output written";
  EXPECT_NE(r.out.find("\n" + stop + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("successfull"), std::string::npos) << r.out;
  for (const char* ext : {".lb2", ".cfdlb2", ".sta"})
    EXPECT_EQ(read_file(dir.file(std::string("case") + ext)), "earlier\n");
  EXPECT_NE(report.find("{\"code\": \"" + c.warning_code + "\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"stop\": {\"kind\": \"strict\", \"message\": \"" + stop + "\", \"code\": \"strict\"}"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\"outputs\": []"), std::string::npos) << report;
  EXPECT_NE(report.find("\"exit_status\": 1"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Warnings, Strict, ::testing::ValuesIn(kStrict), case_name<StrictCase>);

}  // namespace warnings

// ---- memory exhausted: the FATAL text, status 1, the report when it can be written ----

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CFDLINK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Set for the thread sanitizer as well as the address sanitizer, despite its name. __has_feature
// is used in an inner #if because a preprocessor that lacks it could not parse the call, even
// behind a defined() test on the same line.
#define CFDLINK_UNDER_ASAN 1
#endif
#endif

// The example box with 100,000 openings: its warnings and report take tens
// of megabytes, so address-space limits between its start and its end fall
// on every step, the report's making included.
TEST(MemoryExhausted, EndsWithTheFatalTextAndLeavesTheLibrary) {
#if defined(_WIN32) || defined(CFDLINK_UNDER_ASAN)
  GTEST_SKIP() << "needs an address-space limit (ulimit -v) the sanitizer's shadow memory does not fit in";
#else
  TempDir dir;
  std::string pld = read_file(kSource + "/examples/box/box.pld");
  // The + 1 steps over the line end in front, so list is the offset of "11 0.01" and the text
  // before it can be kept unchanged.
  const std::size_t list = pld.find("\n11 0.01\nid x y z\n") + 1;
  std::vector<std::string> paths;
  // "11 0.01" and its line end take 8 characters and "id x y z" another 8, so the next line end is
  // at list + 16 and the first path starts at list + 17. The loop relies on each path line, the
  // last one too, ending in a line end.
  for (std::size_t at = pld.find('\n', list + 15) + 1; at < pld.size();) {
    const std::size_t end = pld.find('\n', at);
    const std::string line = pld.substr(at, end - at);
    // Keeps the line from its first blank on, which drops the id and leaves the coordinates ready
    // to follow a new one.
    paths.push_back(line.substr(line.find(' ')));
    at = end + 1;
  }
  // The 11 places are used in turn under new ids: opening 12 has i = 11, and 11 % 11 = 0 gives it
  // the place of path 1. The count line must say the same number as the loop below writes.
  std::string big = pld.substr(0, list) + "100000 0.01\nid x y z\n";
  for (int i = 0; i < 100000; ++i)
    big += std::to_string(i + 1) + paths[static_cast<std::size_t>(i) % paths.size()] + "\n";
  write_file(dir.file("case.pld"), big);
  write_file(dir.file("case.wdb"), read_file(kSource + "/examples/box/box.wdb"));
  int fatal = 0;
  // Twelve limits, from 36 to 124 MB in steps of 8, so that memory runs out at different points of
  // the run.
  for (int mb = 36; mb <= 124; mb += 8) {
    SCOPED_TRACE("ulimit -v of " + std::to_string(mb) + " MB");
    // Both files are set back for each limit, because a run that had enough memory replaces them.
    write_file(dir.file("case.lb2"), "earlier\n");
    write_file(dir.file("run.json"), "stale\n");
    // ulimit -v counts in units of 1024 bytes, hence 36 MB as 36864. The && keeps the program from
    // running without its limit, and exec puts it in the shell's place, so the status is the
    // program's own.
    const std::string limit = "ulimit -v " + std::to_string(mb * 1024) + " && exec " + shell_quote(CFDLINK_BINARY);
    RunResult r = run_shell(dir.path(), limit + " --link wind --report run.json case", nullptr);
    // 0 and 3 mean the memory was enough, 1 that the run stopped by itself; a crash would give
    // another status. The output is cut to 2000 characters because so many openings can fill it
    // with a very long text.
    ASSERT_TRUE(r.status == 0 || r.status == 1 || r.status == 3) << r.status << "\n" << r.err.substr(0, 2000);
    if (r.status == 1) {
      ++fatal;
      EXPECT_NE(r.err.find("FATAL Insufficient memory to allocate: "), std::string::npos) << r.err.substr(0, 2000);
      EXPECT_EQ(read_file(dir.file("case.lb2")), "earlier\n");
      // The report must have replaced "stale" although memory had just run out, so writing it has
      // to succeed under the same limit that stopped the run.
      const std::string report = read_file(dir.file("run.json"));
      EXPECT_NE(report.find("\"stop\": {\"kind\": \"fatal\", \"message\": \"FATAL Insufficient memory to allocate: "),
                std::string::npos)
          << report.substr(0, 2000);
      EXPECT_NE(report.find("\"exit_status\": 1"), std::string::npos);
    }
    const std::string answers = "1\n1\n\n\n";
    RunResult d = run_shell(dir.path(), limit + " case", &answers);
    // The dialogue ends with 1 after a complete run and after a stop alike, so this check shows
    // that it ended in order under the limit, not how far it came.
    EXPECT_EQ(d.status, 1) << d.err.substr(0, 2000);
  }
  // Keeps the test from passing without having tested anything: if the program comes to need less
  // memory than the lowest limit, the range has to be moved.
  EXPECT_GT(fatal, 0) << "no limit made the run stop: the sweep misses the run's memory";
#endif
}

}  // namespace
