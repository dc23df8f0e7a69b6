/*
 * Declares the step that writes a run's path pressures as WPC text.
 */
#pragma once

#include "run_state.h"

void write_wpc(RunState& st);
