// Shared helpers of the tests: temporary folders, files and runs of built
// programs. Nothing here needs the translator's code (see in_process.h).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// A fresh folder under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
// A text file a program wrote, its line ends read back as "\n": text
// streams end lines in CR LF on Windows.
std::string read_text(const std::string& path);
// The same for text already read.
std::string from_text(std::string text);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// std::tmpfile(), which Windows' C library cannot be relied on for (it
// names its files in the drive's root): a file removed when closed.
std::FILE* temp_stream();

// A built program, started in folder cwd with the given arguments and
// standard input (the sanitizers' own exit codes show in status); a null input means
// standard input closed off (/dev/null). The console texts come back with
// their line ends as "\n" (see read_text).
RunResult run_program(const std::string& program, const std::string& cwd, const std::vector<std::string>& args,
                      const std::string* input);

// A shell command line (already quoted) started the same way in folder cwd.
RunResult run_shell(const std::string& cwd, const std::string& command, const std::string* input);

// s as one word of a shell command line.
std::string shell_quote(const std::string& s);
