#include "test_files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "cfdlink-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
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

std::string shell_quote(const std::string& s) {
  std::string q(1, '\'');
  for (char c : s) {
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
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  r.out = read_file(io.file("out"));
  r.err = read_file(io.file("err"));
  return r;
}
