// Tidy tables from cfdlink's outputs: one row per path and entry of a profile
// library (path, id, key, key kind, value), one row per path of a statistics
// file (path, id, minimum, maximum, average), as CSV or as JSON records.
#pragma once

#include <cstdio>
#include <string>

#include "profile_library.h"
#include "statistics_file.h"

namespace exporter {

enum class Format { Csv, Json };

// The shortest text that reads back (strtod) to the same double; "inf",
// "-inf" and "nan" for the values that are no numbers.
std::string shortest(double v);

// Writes rows to a stream, CSV with a head line or a JSON array of objects
// (a value that is no number becomes null there, as JSON has no such number).
class TableWriter {
 public:
  TableWriter(std::FILE* out, Format format) : out_(out), format_(format) {}
  void library_row(const plot::PathProfile& path, double key, plot::KeyKind kind, double value);
  void statistics_row(const plot::PathStatistics& row);
  // Ends the table (the head line of an empty CSV table, the closing bracket
  // of JSON); false when the stream failed at any point.
  bool finish(bool statistics);

 private:
  void begin(bool statistics);
  void number(double v);
  void flush_if_full();

  std::FILE* out_;
  Format format_;
  bool begun_ = false;
  std::string buf_;
};

enum class Outcome { Written, BadInput, WriteFailed };

// The whole export of a named file, told by its first line: a statistics
// file or a profile library of either layout (the library is read twice,
// once to learn its key kind, once to pass its rows on, so the whole file is
// checked before the first row is written). BadInput fills err.
Outcome export_file(const std::string& path, std::FILE* out, Format format, plot::LibraryError& err);

}  // namespace exporter
