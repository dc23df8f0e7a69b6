// Exporting cfdlink's outputs: a profile library or a statistics file,
// checked whole, then read once more and handed to the writer of the format
// asked for (export_format.h).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "export_format.h"
#include "profile_library.h"
#include "statistics_file.h"
#include "text_formats.h"

namespace exporter {

using tooltext::shortest;

// The kind of a library row's key: `relative-angle` (a wind angle relative
// to the face the path lies on, as every wind-angle library holds them),
// `time`, or `average` (a PYX library's closing entry: the window average,
// filed under the last time).
extern const char kRelativeAngle[];
extern const char kTime[];
extern const char kAverage[];

enum class Outcome { Written, BadInput, WriteFailed };

// What the input holds, learnt from a whole reading of it.
struct Checked {
  bool statistics = false;    // else a profile library
  profiles::Library library;  // a library's head: kind, keys and counts, no paths
  long npaths = 0;
};

// Reads the whole of in, told by its first line a statistics file or a
// library of either layout, and checks it, keeping nothing; then goes back
// to its start (in must be able to: see profiles::open_rewindable). False,
// with err filled, for damage.
// keep_paths: a library's paths are kept whole in c.library.
bool check_input(std::FILE* in, Checked& c, profiles::LibraryError& err, bool keep_paths = false);

// The checked input, read once more from its start, through the writer.
// report and faces as in ExportSource (null: none). BadInput (err filled)
// only when the input changed since it was checked.
Outcome write_table(std::FILE* in, const Checked& c, ExportFormat& format, const profiles::ReportSummary* report,
                    const std::vector<std::string>* faces, const ExportOptions* options, profiles::LibraryError& err);

}  // namespace exporter
