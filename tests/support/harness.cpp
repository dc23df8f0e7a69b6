/*
 * Runs programs through the shell, or the driver inside the test process, and gathers exit status,
 * output and errors into one RunResult. The binary runners quote their arguments and end in
 * run_shell, which redirects the standard streams to files in a temporary folder. In-process runs
 * attach a Console's temporary streams to a RunState instead, and read them back once that state
 * is gone.
 */
#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "driver.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "cfdlink-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and path_ can be taken only
  // afterwards.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored instead of being thrown out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

bool file_exists(const std::string& path) { return fs::exists(path); }

namespace {

std::string slurp(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  // Back to the end, so that anything written after this read is appended and not laid over
  // earlier text.
  std::fseek(f, 0, SEEK_END);
  return s;
}

}  // namespace

std::string shell_quote(const std::string& s) {
  std::string q(1, '\'');
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the quote closes the word, adds an escaped
    // one and reopens it: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  q += '\'';
  return q;
}

RunResult run_program(const std::string& program, const std::string& cwd, const std::vector<std::string>& args,
                      const std::string* input) {
  std::string command = shell_quote(program);
  for (const auto& a : args) {
    command += ' ';
    command += shell_quote(a);
  }
  return run_shell(cwd, command, input);
}

RunResult run_shell(const std::string& cwd, const std::string& command, const std::string* input) {
  TempDir io;
  std::string cmd = "cd ";
  cmd += shell_quote(cwd);
  cmd += " && ";
  cmd += command;
  if (input != nullptr) {
    write_file(io.file("in"), *input);
    cmd += " < " + shell_quote(io.file("in"));
  } else {
    cmd += " < /dev/null";
  }
  cmd += " > " + shell_quote(io.file("out")) + " 2> " + shell_quote(io.file("err"));
  int rc = std::system(cmd.c_str());
  RunResult r;
  // Death by a signal is reported as 128 plus its number, as shells do: signal 9 gives 137.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  r.out = read_file(io.file("out"));
  r.err = read_file(io.file("err"));
  return r;
}

Console::Console(const std::string& input) : in_(std::tmpfile()), out_(std::tmpfile()), err_(std::tmpfile()) {
  if (in_ == nullptr || out_ == nullptr || err_ == nullptr) throw std::runtime_error("tmpfile failed");
  std::fwrite(input.data(), 1, input.size(), in_);
  std::rewind(in_);
}

Console::~Console() {
  std::fclose(in_);
  std::fclose(out_);
  std::fclose(err_);
}

void Console::attach(RunState& st) const {
  // The state only borrows the streams; this Console closes them and so must outlive their use.
  st.in = in_;
  st.out = out_;
  st.err = err_;
}

std::string Console::out() const { return slurp(out_); }
std::string Console::err() const { return slurp(err_); }

RunResult run_in_process(const std::vector<std::string>& args, const std::string& input,
                         std::uint64_t map_threshold) {
  Console con(input);
  RunResult r;
  {
    RunState st;
    con.attach(st);
    st.map_threshold = map_threshold;
    std::vector<std::string> storage{"cfdlink"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken once storage is complete, because growing it could move the strings and
    // leave them dangling.
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    try {
      r.status = run(st, static_cast<int>(storage.size()), argv.data());
    } catch (const RunStop& stop) {
      // A stop becomes the status; other exceptions pass through to the test.
      r.status = stop.status;
    }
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
