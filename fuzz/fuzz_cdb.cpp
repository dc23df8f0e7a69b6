// The contaminant database reader, steady and transient must survive any database: the input is the database beside a
// fixed project file. Odd-sized inputs go through the mapped path, even-sized
// ones through the stream, so both readers of a record are exercised.
#include <string>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzProject p{fuzz_default_pld(), std::string(reinterpret_cast<const char*>(data), size), ".cdb", "1\n2\n\n2\n\n"};
  fuzz_run(p, (size & 1) != 0);
  return 0;
}
