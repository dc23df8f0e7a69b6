// Reading cfdlink's text outputs line by line, with messages that quote what
// a damaged line holds.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace profiles {

// The longest line accepted; real lines are far shorter, this only stops a
// binary file from being buffered whole.
constexpr std::size_t kMaxLineLength = 8192;

// Thrown inside the readers, turned into their error result at their edge.
struct Damage {
  long line;
  std::string message;
};

// Lines ended by LF or CR LF (a file written on Windows), the last one
// possibly without an end.
class LineReader {
 public:
  // what names the kind of file in messages: "a profile library".
  LineReader(std::FILE* f, const char* what) : f_(f), what_(what) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its end; false at the end of the file. Throws
  // Damage for a read error or an overlong line.
  bool next(std::string& line);
  long number() const { return number_; }

 private:
  std::FILE* f_;
  const char* what_;
  char buf_[65536];
  std::size_t pos_ = 0, len_ = 0;
  long number_ = 0;
};

// A short, printable excerpt of a line for a message, in double quotes.
std::string excerpt(std::string_view s);
std::vector<std::string_view> split_blanks(std::string_view s);
std::string_view trim(std::string_view s);
bool has_nul(std::string_view s);
// The whole token as a number (C conversions, the C locale).
bool to_double(std::string_view tok, double& v);
bool to_integer(std::string_view tok, long long& v);

// f opened for reading, refusing a directory; on failure the reason, for a
// message "FILE REASON".
std::FILE* open_for_reading(const std::string& path, const char* what, std::string& why);

// f opened as open_for_reading opens it, but always able to go back to its
// start: a pipe, a FIFO or a device is read once, into an anonymous
// temporary file that is removed when f is closed.
std::FILE* open_rewindable(const std::string& path, const char* what, std::string& why);

}  // namespace profiles
