// What cfdlink-plot takes from a run report (the JSON file a translation
// writes): for each path its number and whether the run located it. Read
// defensively: members it does not know are skipped, so the report may grow.
#pragma once

#include <string>
#include <vector>

namespace plot {

struct ReportedPath {
  long number = 0;
  bool known = true;     // false: the report leaves it open (a run that stopped first)
  bool located = true;
};

// The report's top-level "paths" list, each object's "number" and "located"
// (true, false, or null for not known; objects without a whole number, or
// with another kind of "located", are skipped). On failure
// (unreadable, not JSON, no "paths" list) fills why and returns false.
bool read_run_report(const std::string& path, std::vector<ReportedPath>& paths, std::string& why);

// The same from the report's text.
bool parse_run_report(const std::string& text, std::vector<ReportedPath>& paths, std::string& why);

}  // namespace plot
