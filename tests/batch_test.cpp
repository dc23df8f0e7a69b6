// Options mode in a batch: three projects through `xargs -P 3`, one of them
// damaged. The statuses tell them apart and the damaged one keeps its old library.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "harness.h"
#include "vexa_road.h"

using namespace vexa_road;

namespace {

// Leaves the header's angles and the keys at their defaults. All three projects share the bytes
// made from it.
td::VexaDb wind() {
  td::VexaDb db;
  db.kind = td::VexaKind::Wdb;
  db.header.ref = kCfdRef;
  db.scene = box_scene(wind_field());
  return db;
}

TEST(Batch, ThreeProjectsThroughXargs) {
#ifdef _WIN32
  GTEST_SKIP() << "xargs and a POSIX shell";
#endif
  TempDir dir;
  const std::string wdb = td::vexa_bytes(wind());
  td::write_pld(dir.file("good.pld"), box_pld(kOpenings, "good"));
  write_file(dir.file("good.wdb"), wdb);
  td::write_pld(dir.file("offside.pld"), box_pld(all_openings(), "offside"));
  write_file(dir.file("offside.wdb"), wdb);
  td::write_pld(dir.file("damaged.pld"), box_pld(kOpenings, "damaged"));
  // Only the last 100 bytes go, so the header and the start of the file stay intact and the fault
  // shows late in the run.
  write_file(dir.file("damaged.wdb"), wdb.substr(0, wdb.size() - 100));
  write_file(dir.file("damaged.lb2"), "the library of an earlier run\n");

  // The inner shell gets "sh" as $0 and the project as $1, and ${1%.pld} strips the suffix for the
  // report name. Three processes finish in any order, so sort makes the output fixed.
  const std::string cmd =
      "export CFDLINK=" + shell_quote(CFDLINK_BINARY) +
      "; printf '%s\\n' good.pld offside.pld damaged.pld | xargs -P 3 -I{} sh -c '"
      "\"$CFDLINK\" --report \"${1%.pld}.json\" \"$1\" >/dev/null 2>&1; echo \"$? $1\"' sh {} | sort";
  RunResult r = run_shell(dir.path(), "(" + cmd + ")", nullptr);
  // Status 0 is a full match, 3 a library written with an opening off every surface, 1 a stop.
  EXPECT_EQ(r.out, "0 good.pld\n1 damaged.pld\n3 offside.pld\n") << r.err;
  EXPECT_EQ(read_file(dir.file("damaged.lb2")), "the library of an earlier run\n");
  EXPECT_NE(read_file(dir.file("good.lb2")).find("-999 end library"), std::string::npos);
  EXPECT_NE(read_file(dir.file("offside.lb2")).find("-999 end library"), std::string::npos);
  for (const char* name : {"good", "offside", "damaged"}) {
    const std::string report = read_file(dir.file(std::string(name) + ".json"));
    EXPECT_NE(report.find("\"exit_status\": "), std::string::npos) << name;
  }
  // The report is written even for the stopped run and names the kind of stop.
  EXPECT_NE(read_file(dir.file("damaged.json")).find("\"stop\": {\"kind\": \"file\""), std::string::npos);
}

}  // namespace
