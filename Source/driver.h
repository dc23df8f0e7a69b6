// The run flow: project file, the two questions, one opener, one reader, one writer.
#pragma once

#include "run_state.h"

// One whole run; returns 1 after a completed run. A stop throws RunStop.
int run(RunState& st, int argc, char** argv);

// Reads the project file named by pld_input into the project fields.
void read_project_file(RunState& st, bool typed);

// The source and link questions.
void ask_questions(RunState& st);

void open_vexa_database(RunState& st);
void wpc_pyx(RunState& st);
