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
  ~OutputFile() {
    discard();
    keep();
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens a stream for `path` in text mode ("w"). An existing path that is
  // not a regular file (a device, a pipe) is written in place; a symbolic
  // link has its target replaced, or made when it dangles. Null on failure,
  // with errno set (EISDIR for a folder); the old file is then untouched.
  std::FILE* open(const std::string& path);

  std::FILE* stream() const { return f_; }
  bool is_open() const { return f_ != nullptr; }

  // Everything of the commit but the rename: the stream flushed, the file
  // given its hidden name. A run with several outputs prepares them all
  // before it commits any, so that only a failing rename can part them.
  // 0, or the errno of the first failure (the stream stays to be discarded).
  int prepare();

  // Closes the stream and puts the file in place (preparing it first if
  // that was not done): 0, or the errno of the first failure (the earlier
  // file is then left as it was).
  int commit();

  // Closes the stream and removes what was written; the earlier file stays.
  void discard();

  // commit(), keeping the file it replaces aside (a second name of it)
  // until keep() or undo(): a run with several outputs that commits them one
  // after the other puts the earlier ones back when a later one fails.
  int commit_undoably();
  // The file replaced goes for good.
  void keep();
  // The file replaced comes back; where there was none, the new one goes.
  void undo();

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
  bool prepared_ = false;
  // After commit_undoably: the file put in place, and the second name of the
  // one it replaced (empty when there was none).
  std::string committed_, kept_;
};

// Commits `out` when f is its stream and sets f to null; a stream opened by
// other means is only flushed. 0 or the errno of the failure.
int commit_output(OutputFile& out, std::FILE*& f);

// Prepares `out` when f is its stream (OutputFile::prepare); a stream opened
// by other means is only flushed. 0 or the errno of the failure.
int prepare_output(OutputFile& out, std::FILE* f);

// Sets up what the programs need for their outputs' sake: TERM, HUP and INT
// remove the temporaries, then end the process by the same signal; a write
// past the file-size limit fails (EFBIG) instead of killing the process.
void protect_outputs_from_signals();

// Whether two names reach one file, so that no output replaces an input of
// its run: by identity where both exist (hard and symbolic links included),
// else by the folder each resolves to and the name, so that a file not made
// yet, or a dangling link to it, is still recognised.
bool same_file(const std::string& a, const std::string& b);
