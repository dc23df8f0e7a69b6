// The translator driven by options instead of the dialogue:
//   cfdlink [--source vexa|pyx] [--link wind|contaminant] [--species N] [--report FILE] [--strict] [--threads N] [--]
//   PROJECT
// Nothing is read from standard input and nothing pauses; the exit status
// tells the outcome (kExit* below).
#pragma once

#include <string>
#include <vector>

#include "run_state.h"

inline constexpr int kExitWritten = 0;    // outputs written, every path located
inline constexpr int kExitStopped = 1;    // missing or damaged input, refused database, FATAL report, failed write,
                                          // a warning under --strict
inline constexpr int kExitUsage = 2;      // unknown option, bad value, missing project name, a report that
                                          // would replace a file of the run
inline constexpr int kExitUnlocated = 3;  // outputs written, some paths on no building surface

struct Options {
  std::string project;
  char source = 0;  // '1' Vexa, '2' RUV (refused as the dialogue refuses it), '3' PYX; 0: from the files
  char link = 0;    // '1' wind pressure, '2' ambient contaminant; 0: from the files
  int species = 0;  // 0: the only one the database holds
  std::string report;
  bool strict = false;  // any warning stops the run before an output is replaced
  int threads = 0;      // 0: from CFDLINK_THREADS, else the CPUs the process may run on
  bool help = false, version = false;
  std::string error;  // the first usage error, when parse_options refused the arguments
};

// True when the arguments ask for options mode: any of them starts with
// "--", but for a lone "--help", "-h" or "--version".
bool wants_options(int argc, char** argv);

// Reads every argument into `o`, also past a slip; false when one was
// refused (o.error tells the first). Writes nothing.
bool parse_options(int argc, char** argv, Options& o);

// One whole run in options mode, the report included; returns the exit status.
int run_options(RunState& st, int argc, char** argv);
