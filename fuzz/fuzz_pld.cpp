// The project file reader and the run flow must survive any project file.
#include <cstring>
#include <string>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string db = [] {
    // A header with no record: the run reads the project file, answers both
    // questions, reads the header and ends at the first record marker.
    std::string h(61, '\0');
    float a[3] = {0.0f, 0.0f, 10.0f};
    std::memcpy(&h[48], a, sizeof a);
    return h;
  }();
  FuzzProject p{std::string(reinterpret_cast<const char*>(data), size), db, ".wdb", "1\n1\n\n\n"};
  fuzz_run(p, false);
  return 0;
}
