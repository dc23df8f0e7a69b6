// The project file reader and the run flow must survive any project file, on
// every road. Control byte: bit 0 mapped or streamed, bits 1-3 the road (a
// valid database of each kind lies beside the project file).
#include <string>

#include "harness.h"
#include "scene.h"

namespace {

struct Road {
  std::string db;
  const char* ext;
  std::string answers;
};

const Road& road(int n) {
  static const Road roads[] = {
      {fuzz_scene::wdb_database(), ".wdb", "1\n1\n\n\n"},
      {fuzz_scene::cdb_steady_database(), ".cdb", fuzz_cdb_answers(0)},
      {fuzz_scene::cdb_transient_database(), ".cdb", fuzz_cdb_answers(0)},
      {fuzz_scene::pyx_database(), ".cdb", "3\n2\n"},
      {fuzz_scene::wdb_database(), ".wdb", "3\n1\n"},    // PYX road without a reader
      {fuzz_scene::wdb_database(), ".wdb", "2\n1\n\n"},  // RUV
  };
  return roads[n % 6];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in;
  if (!fuzz_split(data, size, in)) return 0;
  const Road& r = road((in.control >> 1) & 7);
  FuzzProject p{std::move(in.payload), r.db, r.ext, r.answers};
  fuzz_run(p, in.mapped());
  return 0;
}
