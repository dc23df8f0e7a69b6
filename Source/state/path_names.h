// Taking file names apart and putting them together again, so that every file
// of a run is named after the project file. Both "\\" and "/" separate.
#pragma once

#include <string>

#include "run_state.h"

// Position of the first "\\" or "/" in text, or null; sets path_sep when found.
const char* PathSetSep(RunState& st, const char* text);

// Splits path into drive, directory, base name and extension. Any buffer may
// be null; a piece that does not fit is cut and an overrun message printed.
void PathSplit(RunState& st, const char* path, char* drive, int drive_limit, char* dir, int dir_limit, char* name,
               int name_limit, char* ext, int ext_limit);

// Assembles drive, directory, name and extension into out; returns the count
// placed, or the limit itself when the result was cut to limit - 1.
int PathMerge(RunState& st, char* out, int limit, const char* drive, const char* dir, const char* name,
              const char* ext);

// The same for names of any length: the pieces are never cut.
void split_name(RunState& st, const std::string& path, std::string& drive, std::string& dir, std::string& name);
std::string merge_name(RunState& st, const std::string& drive, const std::string& dir, const std::string& name,
                       const char* ext);
