#pragma once

#include "run_state.h"

// The last sequence number held against the groups read, as the writer
// holds it before anything is sized by it: a stop when it does not count
// them. cfdlink-inspect asks it too, so it reports the stop a run would meet.
void check_pyx_sequence(RunState& st);

void write_pyx_library(RunState& st);
