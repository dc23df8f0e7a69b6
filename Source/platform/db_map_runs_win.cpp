#ifdef _WIN32
#include "db_map.h"

namespace db_map {

// One request per run; the system skips the pages it already holds.
void will_need(const Mapping& m, const Run* runs, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) will_need(m, runs[k].from, runs[k].to);
}

}  // namespace db_map
#endif
