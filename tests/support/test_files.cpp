#include "test_files.h"

#ifdef _WIN32
#include <random>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a fresh random name, taken only when the folder is new.
  static std::mt19937_64 rng{std::random_device{}()};
  for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
    fs::path p = fs::temp_directory_path() / ("cfdlink-test-" + std::to_string(rng() % 1000000000));
    if (fs::create_directory(p)) path_ = p.generic_string();
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder");
#else
  std::string templ = (fs::temp_directory_path() / "cfdlink-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
#endif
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

std::string from_text(std::string text) {
#ifdef _WIN32
  std::size_t w = 0;
  for (std::size_t r = 0; r < text.size(); ++r) {
    if (text[r] == '\r' && r + 1 < text.size() && text[r + 1] == '\n') continue;
    text[w++] = text[r];
  }
  text.resize(w);
#endif
  return text;
}

std::string read_text(const std::string& path) { return from_text(read_file(path)); }

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

bool file_exists(const std::string& path) { return fs::exists(path); }

std::FILE* temp_stream() {
#ifdef _WIN32
  static std::mt19937_64 rng{std::random_device{}()};
  for (int tries = 0; tries < 100; ++tries) {
    fs::path p = fs::temp_directory_path() / ("cfdlink-stream-" + std::to_string(rng()) + ".tmp");
    if (fs::exists(p)) continue;
    if (std::FILE* f = std::fopen(p.string().c_str(), "w+bD")) return f;  // D: deleted when closed
  }
  return nullptr;
#else
  return std::tmpfile();
#endif
}

#ifdef _WIN32
// One argument as the C runtime splits a command line: in double quotes,
// backslashes doubled only where a quote follows them.
std::string shell_quote(const std::string& s) {
  std::string q(1, '"');
  std::size_t slashes = 0;
  for (char c : s) {
    if (c == '\\') {
      ++slashes;
    } else if (c == '"') {
      q.append(slashes * 2 + 1, '\\');
      slashes = 0;
    } else {
      q.append(slashes, '\\');
      slashes = 0;
    }
    if (c != '\\') q += c;
  }
  q.append(slashes * 2, '\\');
  q += '"';
  return q;
}
#else
std::string shell_quote(const std::string& s) {
  std::string q(1, '\'');
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  q += '\'';
  return q;
}
#endif

RunResult run_program(const std::string& program, const std::string& cwd, const std::vector<std::string>& args,
                      const std::string* input) {
#ifdef _WIN32
  // cmd.exe resolves the program against the folder it changed to: a full name.
  std::string command = shell_quote(fs::absolute(program).make_preferred().string());
#else
  std::string command = shell_quote(program);
#endif
  for (const auto& a : args) {
    command += ' ';
    command += shell_quote(a);
  }
  return run_shell(cwd, command, input);
}

#ifdef _WIN32
// Through cmd.exe: the whole line quoted once more, since cmd /c takes off
// the first and last quote of it.
RunResult run_shell(const std::string& cwd, const std::string& command, const std::string* input) {
  TempDir io;
  auto native = [](const std::string& p) { return shell_quote(fs::absolute(p).make_preferred().string()); };
  std::string cmd = "cd /d " + native(cwd) + " && " + command;
  if (input != nullptr) {
    write_file(io.file("in"), *input);
    cmd += " < " + native(io.file("in"));
  } else {
    cmd += " < NUL";
  }
  cmd += " > " + native(io.file("out")) + " 2> " + native(io.file("err"));
  cmd = "\"" + cmd + "\"";
  RunResult r;
  // Under Wine, cmd.exe now and then fails to start a program that is there
  // ("not recognized", 9009) while other tests start theirs; no program of
  // ours ends with that status, so the start is tried again.
  constexpr int kNotStarted = 9009;
  for (int attempt = 0; attempt < 3; ++attempt) {
    r.status = std::system(cmd.c_str());
    if (r.status != kNotStarted) break;
  }
  r.out = read_text(io.file("out"));
  r.err = read_text(io.file("err"));
  return r;
}
#else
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
#endif
