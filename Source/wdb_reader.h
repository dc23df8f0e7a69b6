/*
 * Declares the reader's one entry point, which takes just the run state.
 */
#pragma once

#include "run_state.h"

void read_wdb(RunState& st);
