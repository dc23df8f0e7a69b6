// The wind database reader must survive any database. Control byte: bit 0
// mapped or streamed, bits 1-2 the project file, bit 3 standard input ending
// before the pause after the reference point.
#include "harness.h"
#include "scene.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in;
  if (!fuzz_split(data, size, in)) return 0;
  FuzzProject p{fuzz_scene::project((in.control >> 1) & 3), std::move(in.payload), ".wdb",
                (in.control & 8) != 0 ? "1\n1" : "1\n1\n\n\n"};
  fuzz_run(p, in.mapped());
  return 0;
}
