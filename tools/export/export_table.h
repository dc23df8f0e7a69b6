// Tidy tables from cfdlink's outputs: one row per path and entry of a profile
// library (path, id, key, key kind, value), one row per path of a statistics
// file (path, id, minimum, maximum, average), as CSV or as JSON records.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "profile_library.h"
#include "statistics_file.h"

namespace exporter {

enum class Format { Csv, Json };

// The shortest text that reads back (strtod) to the same double; "inf",
// "-inf" and "nan" for the values that are no numbers.
std::string shortest(double v);

// The kind of a library row's key: `relative-angle` (a wind angle relative
// to the face the path lies on, as every wind-angle library holds them),
// `time`, or `average` (a PYX library's closing entry: the window average,
// filed under the last time).
extern const char kRelativeAngle[];
extern const char kTime[];
extern const char kAverage[];

// Writes rows to a stream, CSV with a head line or a JSON array of objects
// (a value that is no number becomes null there, as JSON has no such number).
// With faces (by path number from 1; empty: none named) every row also names
// the face of its path.
class TableWriter {
 public:
  TableWriter(std::FILE* out, Format format, const std::vector<std::string>* faces = nullptr)
      : out_(out), format_(format), faces_(faces) {}
  void library_row(const profiles::PathProfile& path, double key, const char* kind, double value);
  void statistics_row(const profiles::PathStatistics& row);
  // Ends the table (the head line of an empty CSV table, the closing bracket
  // of JSON); false when the stream failed at any point.
  bool finish(bool statistics);

 private:
  void begin(bool statistics);
  void number(double v);
  void face(long path);
  void flush_if_full();

  std::FILE* out_;
  Format format_;
  const std::vector<std::string>* faces_;
  bool begun_ = false;
  std::string buf_;
};

enum class Outcome { Written, BadInput, WriteFailed };

// What the input holds, learnt from a whole reading of it.
struct Checked {
  bool statistics = false;  // else a profile library
  bool pyx = false;
  profiles::KeyKind keys = profiles::KeyKind::Time;
  long npaths = 0;
};

// Reads the whole of in, told by its first line a statistics file or a
// library of either layout, and checks it, keeping nothing; then goes back
// to its start (in must be able to: see profiles::open_rewindable). False, with
// err filled, for damage.
bool check_input(std::FILE* in, Checked& c, profiles::LibraryError& err);

// The table of a checked input, read once more from its start. BadInput
// (err filled) only when the input changed since it was checked.
Outcome write_table(std::FILE* in, const Checked& c, std::FILE* out, Format format,
                    const std::vector<std::string>* faces, profiles::LibraryError& err);

}  // namespace exporter
