// What the tools take from a run report (the JSON file a translation
// writes): for each path its number, whether the run located it and on which
// face, and of the database its kind and the wind angles of its records.
// Read defensively: members it does not know are skipped, so the report
// may grow; and read as a stream, keeping only those three members, so a huge
// report costs no more memory than its paths.
#pragma once

#include <string>
#include <vector>

namespace profiles {

struct ReportedPath {
  long number = 0;
  long long id = 0;
  bool has_id = false;
  bool known = true;  // false: the report leaves it open (a run that stopped first)
  bool located = true;
  std::string face;  // the face it was sampled on ("+y", "top"); empty: none named
};

struct ReportSummary {
  std::vector<ReportedPath> paths;  // in the report's order
  std::string database_kind;        // "vexa-wind", ...; empty: none named
  bool has_key_values = false;      // database.keys.values is there
  std::vector<double> key_values;   // the record keys it lists (numbers only)
};

// The report's top-level "paths" list, each object's "number", "located"
// (true, false, or null for not known; objects without a whole number, or
// with another kind of "located", are skipped), "id" (a whole number, else
// none) and "face" (a string, else none); "database"'s "kind" and its
// "keys" "values". On failure (unreadable, not JSON, no "paths" list) fills why and
// returns false.
bool read_report_summary(const std::string& path, ReportSummary& summary, std::string& why);

// The same from the report's text.
bool parse_report_summary(const std::string& text, ReportSummary& summary, std::string& why);

}  // namespace profiles
