// What the tools take from a run report (the JSON file a translation
// writes): for each path its number, whether the run located it and on which
// face. Read defensively: members it does not know are skipped, so the report
// may grow; and read as a stream, keeping only those three members, so a huge
// report costs no more memory than its paths.
#pragma once

#include <string>
#include <vector>

namespace profiles {

struct ReportedPath {
  long number = 0;
  bool known = true;     // false: the report leaves it open (a run that stopped first)
  bool located = true;
  std::string face;      // the face it was sampled on ("+y", "top"); empty: none named
};

struct ReportSummary {
  std::vector<ReportedPath> paths;  // in the report's order
};

// The report's top-level "paths" list, each object's "number", "located"
// (true, false, or null for not known; objects without a whole number, or
// with another kind of "located", are skipped) and "face" (a string, else
// none). On failure (unreadable, not JSON, no "paths" list) fills why and
// returns false.
bool read_report_summary(const std::string& path, ReportSummary& summary, std::string& why);

// The same from the report's text.
bool parse_report_summary(const std::string& text, ReportSummary& summary, std::string& why);

}  // namespace profiles
