// Drives one whole in-process run over a fuzz input: the input becomes one
// file of a project folder, the console answers are fixed, and a stop is the
// normal end of a run. The promise under test: no crash, no undefined
// behaviour, no unbounded time or memory, whatever the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FuzzProject {
  std::string pld;      // project file text
  std::string db;       // database bytes
  std::string db_ext;   // ".wdb" or ".cdb"
  std::string answers;  // standard input of the run
};

void fuzz_run(const FuzzProject& project, bool mapped);

// A small valid project file naming `paths` openings, used when the database is the fuzzed input.
std::string fuzz_default_pld();
