// An output file that replaces the one of an earlier run only once it is
// complete: written under a temporary name in the output's own folder and
// renamed over the old file at commit. A run that stops, fails to write or
// is killed leaves the earlier output as it was.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens a stream for `path` in text mode ("w"). An existing path that is
  // not a regular file (a device, a pipe) is written in place; a symbolic
  // link to a regular file has its target replaced. Null on failure, with
  // errno set.
  std::FILE* open(const std::string& path);

  std::FILE* stream() const { return f_; }
  bool is_open() const { return f_ != nullptr; }

  // Closes the stream and puts the file in place: 0, or the errno of the
  // first failure (the earlier file is then left as it was).
  int commit();

  // Closes the stream and removes what was written; the earlier file stays.
  void discard();

 private:
  std::string target_;  // the file replaced at commit
  std::string temp_;    // empty: written in place
  std::FILE* f_ = nullptr;
};

// Commits `out` when f is its stream and sets f to null; a stream opened by
// other means is only flushed. 0 or the errno of the failure.
int commit_output(OutputFile& out, std::FILE*& f);
