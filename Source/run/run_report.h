// The JSON run report of options mode (docs/report.md): what was read, what
// was written, where each path was sampled, warnings, and how the run ended.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plausibility.h"
#include "run_state.h"

struct ReportInput {
  std::string program_version;
  bool project_read = false;
  bool database_read = false;          // its header and records (as far as the run came)
  std::vector<Point3> project_points;  // each path as the project file gives it
  std::vector<std::string> outputs;    // kinds written: "library", "statistics"
  std::string statistics_path;
  std::optional<RunStop> stop;
  std::string usage_error;                    // a usage error, when that ended the run
  std::vector<PlausibilityWarning> warnings;  // as the console showed them
  int exit_status = 0;
};

// The warnings for the run as far as it came: the project file's once it is
// read, all of them once the database's grid is sampled.
std::vector<PlausibilityWarning> run_warnings(const RunState& st, const ReportInput& in);

// The report's text for the run state as the run left it.
std::string report_json(const RunState& st, const ReportInput& in);

// Where no path counts as located: the number of paths on no building surface.
std::int32_t paths_unlocated(const RunState& st);
