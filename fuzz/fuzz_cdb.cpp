// The contaminant database reader, steady and transient (the kind comes from
// the bytes), must survive any database. Control byte: bit 0 mapped or
// streamed, bits 1-2 the project file, bits 3-5 the species answers.
#include "harness.h"
#include "scene.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in;
  if (!fuzz_split(data, size, in)) return 0;
  FuzzProject p{fuzz_scene::project((in.control >> 1) & 3), std::move(in.payload), ".cdb",
                fuzz_cdb_answers(in.control >> 3)};
  fuzz_run(p, in.mapped());
  return 0;
}
