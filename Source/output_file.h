// An output file that replaces the one of an earlier run only once it is
// complete, and never destroys it before: written where no one sees it (a
// file with no name on Linux, a hidden temporary beside the target
// elsewhere) and renamed over the old file at commit. A run that stops,
// fails to write or is killed leaves the earlier output as it was; one that
// cannot make its temporary writes nothing at all.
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
  // link has its target replaced, or made when it dangles. Null on failure,
  // with errno set (EISDIR for a folder); the old file is then untouched.
  std::FILE* open(const std::string& path);

  std::FILE* stream() const { return f_; }
  bool is_open() const { return f_ != nullptr; }

  // Closes the stream and puts the file in place: 0, or the errno of the
  // first failure (the earlier file is then left as it was).
  int commit();

  // Closes the stream and removes what was written; the earlier file stays.
  void discard();

 private:
  enum class Kind { kInPlace, kUnnamed, kNamed };
  // A free hidden name beside the target for a temporary: false (errno set)
  // when none could be made.
  template <class Make>
  bool make_named(Make make);
  std::string hidden_name(bool shortest) const;
  void forget_temp();

  Kind kind_ = Kind::kInPlace;
  std::string target_;  // the file replaced at commit
  std::string temp_;    // the hidden name, while the file has one
  int slot_ = -1;       // temp_'s place among the temporaries a signal removes
  std::FILE* f_ = nullptr;
};

// Commits `out` when f is its stream and sets f to null; a stream opened by
// other means is only flushed. 0 or the errno of the failure.
int commit_output(OutputFile& out, std::FILE*& f);

// Sets up what the programs need for their outputs' sake: TERM, HUP and INT
// remove the temporaries, then end the process by the same signal; a write
// past the file-size limit fails (EFBIG) instead of killing the process.
void protect_outputs_from_signals();
