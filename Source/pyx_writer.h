/*
 * Declares one function, which works on the caller's RunState by reference.
 */
#pragma once

#include "run_state.h"

void write_pyx_library(RunState& st);
