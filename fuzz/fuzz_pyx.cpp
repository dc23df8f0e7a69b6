// The PYX record-stream reader and its library and statistics writer must
// survive any stream. Control byte: bit 0 mapped or streamed, bits 1-2 the
// project file.
#include "harness.h"
#include "scene.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in;
  if (!fuzz_split(data, size, in)) return 0;
  FuzzProject p{fuzz_scene::project((in.control >> 1) & 3), std::move(in.payload), ".cdb", "3\n2\n"};
  fuzz_run(p, in.mapped());
  return 0;
}
