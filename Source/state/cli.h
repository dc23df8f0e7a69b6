// The two informational calls of the translator: "cfdlink --help" (or "-h")
// and "cfdlink --version". Anything else is a translation run.
#pragma once

#include "run_state.h"

// When the only argument is exactly "--help", "-h" or "--version", writes the usage
// text or the version line on st.out and returns true (exit status 0).
// Otherwise writes nothing and returns false; the argument then names the
// project as always.
bool answer_info_request(RunState& st, int argc, char** argv);
