#pragma once

#include "run_state.h"

void write_vexa_library(RunState& st);
