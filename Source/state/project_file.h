// The project file (PLD) as cfdlink reads it: strictly by position, a run of
// characters up to the first "!", whole-line skips and free-format numbers
// (fscanf's "%lld" and "%lf"). One reader decides where each field is read,
// over the open stream of a run or over a text held in memory; the latter can
// also note the line each field came from, for a tool that shows a layout
// that is off by a line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "run_state.h"

namespace project_file {

// The database name before the first "!" is at most this long.
constexpr std::size_t kDbNameMax = 1023;

// One numeric read: where it started and ended, and how many numbers of the
// format it took before it stopped.
struct FieldLines {
  long line = 0;       // line of its first number (or where it stopped); 0: never reached
  long last_line = 0;  // line of its last number
  int got = 0;
  int want = 0;
  bool ok() const { return line != 0 && got == want; }
};

// The line each field came from.
struct Lines {
  long name_line = 0;  // the line whose "!" ends the database name
  FieldLines ref, section, count;
  std::vector<FieldLines> paths;
  std::int64_t paths_at = -1;  // the byte where the path records start
};

enum class End {
  Complete,       // every announced path read
  NotAProject,    // no "!" within the first kDbNameMax characters
  NoPaths,        // a path count below 1
  TooManyPaths,   // more paths announced than the bytes left can hold
  PathUnreadable  // a path record does not hold four numbers
};

// The fields as read, in the order of the file.
struct Fields {
  std::string db_name;
  double ref[3] = {0, 0, 0};
  bool ref_sound = true;  // three numbers, the last ended by white space
  long ref_line = 1;      // the line the reference point's reading starts on
  long long section_first = 0, section_n = 0;
  std::int64_t count_at = -1;  // the byte where the path count's reading starts
  std::int32_t npaths = 0;
  double tolerance = 0.0;
  long long bytes_left = -1;  // after the count (-1: unknown)
  long paths_read = 0;
  std::int64_t failed_at = -1;  // PathUnreadable: the byte where that record's read started
};

// The characters of a project file with fscanf's conversions.
class Source {
 public:
  virtual ~Source() = default;
  virtual int get() = 0;
  virtual void unget(int c) = 0;
  // One "%lld" or "%lf" (white space first): false when no number converts.
  virtual bool integer(long long& v) = 0;
  virtual bool real(double& v) = 0;
  // n skips of at most 1023 characters up to and including a line end (at
  // the end of the file they do nothing); the line ends passed.
  virtual long skip_lines(long long n) = 0;
  virtual void skip_blanks() = 0;
  // The position in bytes (-1 unknown), and the bytes left from it.
  virtual std::int64_t tell() = 0;
  virtual long long bytes_left() = 0;
  // Where a path record's read starts, for the stop that names its line.
  virtual std::int64_t record_at() { return tell(); }
  // The path records: a source may read the plain ones faster.
  virtual void begin_paths() {}
  virtual bool plain_path(long long&, double&, double&, double&) { return false; }
  virtual void end_paths() {}
  // Only a source that keeps lines: the line of a byte, where the last
  // number's read began (after its white space), and whether it is at the
  // end of the text.
  virtual long line_of(std::int64_t) const { return 0; }
  virtual std::int64_t number_at() const { return -1; }
  virtual bool at_end() const { return false; }
  virtual long line_count() const { return 0; }
};

// Where the path records go.
class Sink {
 public:
  virtual ~Sink() = default;
  // Once the count is read and found possible: the fields before the paths.
  virtual void begin(const Fields& f) = 0;
  // Record i (from 1), complete or not.
  virtual void path(long i, long long id, double x, double y, double z, bool complete) = 0;
};

// Reads a project file. `section_n` >= 0 reads that section length instead
// of the file's. With `lines`, the source must keep lines.
End read(Source& in, Fields& f, Sink& sink, Lines* lines = nullptr, long long section_n = -1);

// A project file's text in memory, its lines kept.
class TextSource : public Source {
 public:
  explicit TextSource(const std::string& text);
  int get() override;
  void unget(int c) override;
  bool integer(long long& v) override;
  bool real(double& v) override;
  long skip_lines(long long n) override;
  void skip_blanks() override;
  std::int64_t tell() override { return static_cast<std::int64_t>(pos_); }
  long long bytes_left() override { return static_cast<long long>(s_.size() - std::min(s_.size(), pos_)); }
  long line_of(std::int64_t p) const override;
  std::int64_t number_at() const override { return static_cast<std::int64_t>(at_); }
  bool at_end() const override { return pos_ >= s_.size(); }
  long line_count() const override;

 private:
  // The word a number is read from (after white space; a number holds none),
  // its start noted.
  std::string next_word();

  const std::string& s_;
  std::vector<std::size_t> starts_;
  std::size_t pos_ = 0;
  std::size_t at_ = 0;
};

}  // namespace project_file

// Reads the open project file st.pld_file into the project fields: the
// database name, the reference point, the tolerance and the flow paths; the
// stops of a file that does not read as a project.
void read_project_stream(RunState& st);
