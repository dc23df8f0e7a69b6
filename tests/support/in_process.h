// Whole runs of the translator inside the test process, and runs of the built
// cfdlink binary.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "db_input.h"
#include "run_state.h"
#include "test_files.h"

// Console streams backed by temporary files, for driving a RunState in-process.
class Console {
 public:
  explicit Console(const std::string& input);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  void attach(RunState& st) const;
  std::string out() const;
  std::string err() const;

 private:
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
};

// The one in-process run: run() of the driver on st, whose console is already
// attached, with the given arguments (argv[0] added); a stop becomes its exit
// status, as main makes it.
int run_whole(RunState& st, const std::vector<std::string>& args);

// run_whole on a fresh state and console with the given input; `after` sees
// the state before it goes. Databases of at least `map_threshold` bytes are
// mapped.
RunResult run_in_process(const std::vector<std::string>& args, const std::string& input,
                         const std::function<void(RunState&)>& after = {},
                         std::uint64_t map_threshold = kDefaultMapThreshold);

// The built cfdlink binary, started in folder cwd with the given arguments
// and standard input; the sanitizers' own exit codes show in status.
RunResult run_binary(const std::string& cwd, const std::vector<std::string>& args, const std::string& input);

// The same with standard input closed off (/dev/null).
RunResult run_binary_no_input(const std::string& cwd, const std::vector<std::string>& args);
