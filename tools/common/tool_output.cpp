#include "tool_output.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace toolcli {

std::FILE* open_output(OutputFile& out, const std::string& path) {
  std::FILE* f = out.open(path);
#ifdef _WIN32
  // The output file opens in text mode, which would end every line in CR LF.
  if (f != nullptr) _setmode(_fileno(f), _O_BINARY);
#endif
  return f;
}

}  // namespace toolcli
