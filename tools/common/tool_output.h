// Where the tools write a file: through the translator's own output file, so
// a picture or a table replaces the earlier one only once it is complete.
#pragma once

#include <cstdio>
#include <string>

#include "output_file.h"

namespace toolcli {

// out opened for path, in binary mode: the tools write their line ends as
// they are on every platform. Null on failure, with errno set.
std::FILE* open_output(OutputFile& out, const std::string& path);

}  // namespace toolcli
