// The run flow as steps: start, the project file, the source and link, the
// database, its records, the outputs. run() takes them in the order of the
// dialogue; another caller (a tool, a mode without questions) takes the same
// steps and sets itself what the dialogue would ask.
//
// Every step writes what the dialogue writes at that point and ends a run by
// throwing RunStop (its code tells why, its text what the console showed). What the steps share lives in
// the RunState:
//   - source_kind '1' Vexa, '2' RUV, '3' PYX; link_kind '1' wind pressure,
//     '2' ambient contaminant: asked by ask_questions, or set by the caller;
//   - species: 0 asks for it when a Vexa contaminant database is read, else
//     the species sampled without the prompt;
//   - mode: who drives the run (RunMode); only the dialogue pauses;
//   - paths_located: after the records, the paths on a building surface.
//
// A caller without the dialogue, in order:
//   start_run(st);
//   set_project_name(st, name);            // or take_project_name
//   read_project_file(st, false);
//   st.source_kind = '1'; st.link_kind = '1';  // instead of ask_questions
//   open_database(st);                     // or name_database + open_database_file
//   open_library(st);                      // skip it to write nothing
//   read_database(st, 0);                  // 0: every record
//   write_outputs(st);
#pragma once

#include <cstdint>

#include "run_state.h"

// One whole run as the dialogue takes it; returns 1 after a completed run. A
// stop throws RunStop.
int run(RunState& st, int argc, char** argv);

// The start of every run: the path separator from the working folder, the defaults.
void start_run(RunState& st);

// The project file's name from argv[1], or asked for on the console when there
// is none. True when it was typed (the name read is then shown).
bool take_project_name(RunState& st, int argc, char** argv);

// The project file's name as given.
void set_project_name(RunState& st, const char* name);

// Reads the project file named by pld_input into the project fields; `typed`
// shows the name read.
void read_project_file(RunState& st, bool typed);

// The source and link questions of the dialogue.
void ask_questions(RunState& st);

// Names db_path and link_path after the project file, as link_kind asks.
void name_database(RunState& st);

// Opens db_path for reading; false (errno set) when it cannot be opened or is
// a folder.
bool open_database_file(RunState& st);

// On the PYX road a reference point that did not read as three numbers
// stops the run (the project's point is the frame there).
void refuse_unread_frame(RunState& st);

// name_database and open_database_file for the chosen source, with the
// dialogue's stop when the database is not there. Nothing for RUV.
void open_database(RunState& st);

// Creates the library file link_path; a stop when it cannot be created. The
// library is opened only once the database is there, so a wrong name never
// empties the library of an earlier run. Nothing for RUV.
void open_library(RunState& st);

// Reads the open database with the chosen source's reader: its header and at
// most max_records records (0: every record, as a translation does).
void read_database(RunState& st, std::int32_t max_records);

// Writes the chosen source's outputs into the open library.
void write_outputs(RunState& st);

// The writers' thread count: --threads in options mode, this variable for
// both modes; a whole number from 1 to kThreadsMost.
inline constexpr const char* kThreadsVariable = "CFDLINK_THREADS";
inline constexpr int kThreadsMost = 1024;
inline constexpr const char* kThreadsAllowed = "a whole number from 1 to 1024";

// text as a thread count; 0 when it is not one.
int thread_count(const char* text);

// CFDLINK_THREADS when it is set, else the CPUs the process may run on; 0
// when the variable holds no thread count, `wrong` then its text.
int threads_from_environment(std::string& wrong);

// The dialogue's thread count from the environment: a variable that holds no
// count is passed over with a warning on the error stream, and the run takes
// the CPUs the process may run on.
void take_thread_variable(RunState& st);
