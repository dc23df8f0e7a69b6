// Sorts every path's profile by key, closes wind-angle profiles at 360 and
// writes the profile library of a Vexa run to link_file.
#pragma once

#include "run_state.h"

void write_vexa_library(RunState& st);
