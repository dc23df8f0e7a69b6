// The flow-path records of a project file, "%lld %lf %lf %lf\n" each, read
// fast where they have their plain shape. fscanf spends microseconds on a
// record; a project of 50,000 openings paid for that on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

class PathLineReader {
 public:
  // Reads ahead from f's position in a buffer of its own; a stream that
  // cannot tell its position is left to fscanf entirely.
  explicit PathLineReader(std::FILE* f);
  // Leaves f exactly where fscanf would stand after the records taken.
  ~PathLineReader();
  PathLineReader(const PathLineReader&) = delete;
  PathLineReader& operator=(const PathLineReader&) = delete;

  // The next record, when it is white space, an integer of at most 18 digits
  // and three plain decimal numbers ([+-]digits[.digits][e[+-]digits]), each
  // ended by white space (the last also by the end of the file), with the
  // white space after it: the values fscanf gives and the bytes it takes.
  // Otherwise false, f is put where the record starts and the reader stays
  // off; the caller reads that record and the rest with fscanf.
  bool next(long long& id, double& x, double& y, double& z);

 private:
  enum class Parse { kOk, kNeedMore, kNo };
  Parse parse(long long& id, double& x, double& y, double& z, std::size_t& used) const;
  bool refill();
  void stop();

  std::FILE* f_;
  char* buf_ = nullptr;
  std::int64_t start_ = 0;  // the stream's position where the reader began
  std::int64_t base_ = 0;   // characters read before buf_[0]
  std::size_t len_ = 0, pos_ = 0;
  bool eof_ = false;
  bool on_ = false;
};

// Whether a whole line (its line end left out) is one flow-path record and
// nothing else: an integer and three numbers as fscanf's "%lld %lf %lf %lf"
// reads them, separated and surrounded by white space only.
bool is_whole_path_line(std::string_view line);
