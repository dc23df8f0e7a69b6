/*
 * Declares a single entry point that works on the shared run state.
 */
#pragma once

#include "run_state.h"

void read_cdb(RunState& st);
