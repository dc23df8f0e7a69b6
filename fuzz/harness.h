// Drives one whole in-process run over a fuzz input: the input becomes one
// file of a project folder, the console answers are fixed, and a stop is the
// normal end of a run. The promise under test: no crash, no undefined
// behaviour, no unbounded time or memory, whatever the bytes.
//
// Every input starts with one control byte that picks the variant of the run
// (bit 0: the database is mapped or read through the stream; the other bits
// are the target's own: project file variant, console answers, road), so that
// the fuzzer can reach every variant from one corpus. The rest is the file
// under test.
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

struct FuzzInput {
  std::uint8_t control = 0;
  std::string payload;
  bool mapped() const { return (control & 1) != 0; }
};

// False for an empty input, which has no control byte.
bool fuzz_split(const std::uint8_t* data, std::size_t size, FuzzInput& in);

// Console answers of the contaminant database road, chosen by 3 bits: the
// species choice first accepted, refused ones before it, a non-number, the
// end of standard input.
std::string fuzz_cdb_answers(int variant);
