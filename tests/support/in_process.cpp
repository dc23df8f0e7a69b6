/*
 * Drives the translator's run() on a RunState whose console is three temporary streams, and wraps
 * the built binary for the same kind of result. run_in_process attaches the console, sets the
 * mapping threshold, calls run_whole, then collects the text.
 */
#include "in_process.h"

#include <stdexcept>

#include "driver.h"

namespace {

std::string slurp(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fseek(f, 0, SEEK_END);
  return s;
}

}  // namespace

Console::Console(const std::string& input) : in_(temp_stream()), out_(temp_stream()), err_(temp_stream()) {
  if (in_ == nullptr || out_ == nullptr || err_ == nullptr) throw std::runtime_error("tmpfile failed");
  std::fwrite(input.data(), 1, input.size(), in_);
  // Reading must start at the first input byte, and C requires a reposition between writing and
  // reading.
  std::rewind(in_);
}

Console::~Console() {
  std::fclose(in_);
  std::fclose(out_);
  std::fclose(err_);
}

void Console::attach(RunState& st) const {
  st.in = in_;
  st.out = out_;
  st.err = err_;
}

std::string Console::out() const { return slurp(out_); }
std::string Console::err() const { return slurp(err_); }

int run_whole(RunState& st, const std::vector<std::string>& args) {
  std::vector<std::string> storage{"cfdlink"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  // The closing null follows the argv convention and is left out of the count passed to run.
  argv.push_back(nullptr);
  try {
    return run(st, static_cast<int>(storage.size()), argv.data());
  } catch (const RunStop& stop) {
    return stop.status;
  }
}

RunResult run_in_process(const std::vector<std::string>& args, const std::string& input,
                         const std::function<void(RunState&)>& after, std::uint64_t map_threshold) {
  Console con(input);
  RunResult r;
  {
    RunState st;
    con.attach(st);
    st.map_threshold = map_threshold;
    r.status = run_whole(st, args);
    // Also called after a stop, while the state and its streams are still alive; an empty function
    // is skipped.
    if (after) after(st);
  }
  r.out = con.out();
  r.err = con.err();
  return r;
}

RunResult run_binary(const std::string& cwd, const std::vector<std::string>& args, const std::string& input) {
  return run_program(CFDLINK_BINARY, cwd, args, &input);
}

RunResult run_binary_no_input(const std::string& cwd, const std::vector<std::string>& args) {
  return run_program(CFDLINK_BINARY, cwd, args, nullptr);
}
