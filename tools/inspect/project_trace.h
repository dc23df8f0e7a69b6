// The project file as cfdlink reads it: by position, a run of characters,
// whole-line skips and free-format numbers. The trace is cfdlink's own
// project reader over the file's text, with the line of each field noted,
// so a layout that is off by a line shows where, and what that line held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "project_file.h"

namespace inspect {

// One numeric read: where it started and ended, and how many numbers of the
// format it took before it stopped.
using FieldRead = project_file::FieldLines;

struct PathRead {
  FieldRead read;
  long long id = 0;
  double x = 0, y = 0, z = 0;
};

struct Finding {
  long line = 0;  // 0: the file as a whole
  std::string text;
};

struct ProjectTrace {
  // Complete, NotAProject, NoPaths (cfdlink stops: FATAL ... x),
  // TooManyPaths, PathUnreadable (cfdlink stops naming the line).
  using End = project_file::End;
  End end = End::Complete;

  std::vector<std::string> lines;  // the file's lines, without their ends
  long name_line = 0;              // the line whose "!" ends the database name
  std::string db_name;
  FieldRead ref;
  double ref_v[3] = {0, 0, 0};
  FieldRead section;
  long long section_first = 0, section_n = 0;
  FieldRead count;
  long long npaths = 0;
  double tolerance = 0.0;
  long caption_line = 0;  // the line skipped just before the paths
  std::vector<PathRead> paths;
  long path_lines_following = 0;  // lines shaped like a flow path, from the first path line on

  // What does not fit the layout, in file order, then the likely cause.
  std::vector<Finding> findings;
  bool clean() const { return findings.empty(); }
};

// The trace of a project file's text. section_n_override >= 0 reads that
// section length instead of the one in the file (to test a correction).
ProjectTrace trace_project(const std::string& text, long long section_n_override = -1);

// The file's text; false when it cannot be read.
bool read_project_text(const std::string& path, std::string& text);

// The fields as read, each with where it was found ("line 5", "lines 15 to
// 16") and what was read there, for a report.
struct FieldLine {
  std::string where;
  std::string what;
};
std::vector<FieldLine> fields_as_read(const ProjectTrace& t);

// "line 5" / "lines 5 to 7" / "lines 5 and 6".
std::string line_span(long first, long last);

}  // namespace inspect
