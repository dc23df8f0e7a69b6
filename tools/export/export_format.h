// The formats cfdlink-export writes, each one writer behind one interface,
// found by its name in one table. A writer is given the whole input: a
// library's head and then each of its paths with all its entries (a library
// is read path by path, so a huge one costs no more memory than its largest
// path; a writer that needs it whole keeps what it is given), or a whole
// statistics file; and the run report when there is one.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "profile_library.h"
#include "report_reader.h"
#include "statistics_file.h"

namespace exporter {

// What the command line asks of the formats that write for a simulation
// program; each is read only by the formats that take it.
struct ExportOptions {
  std::string input, report;  // the names as given
  bool has_north = false;
  double north = 0.0;  // true bearing of grid +y, degrees clockwise from north
  bool has_node_height = false;
  double node_height = 0.0;           // m
  bool table = false;                 // EnergyPlus's table form, whatever the profiles
  std::string package;                // Modelica package; empty: none given
  std::string library = "Buildings";  // Modelica library that holds Outside_CpData
  bool has_cs = false;
  double cs = 1.0;
  bool has_divide = false;
  double divide_by = 1.0;  // Pa
};

// What is exported, as a whole reading found it.
struct ExportSource {
  // FILE as named on the command line (a writer may name what it makes after it).
  std::string input;
  // A library: its head (kind, keys, counts; its paths come one by one), else null.
  const profiles::Library* library = nullptr;
  // A statistics file, whole, else null.
  const profiles::Statistics* statistics = nullptr;
  // The run report given with the input, else null.
  const profiles::ReportSummary* report = nullptr;
  // With a report, each path's face by path number from 1 (empty: the run
  // located it nowhere, or the report names none); else null.
  const std::vector<std::string>* faces = nullptr;
  // The command line's options.
  const ExportOptions* options = nullptr;
};

class ExportFormat {
 public:
  virtual ~ExportFormat() = default;
  // Before anything else: the input as a whole.
  virtual void begin(const ExportSource& source) = 0;
  // Each path of a library in its order, with all its entries; not called
  // for a statistics file.
  virtual void path(const profiles::PathProfile& p) = 0;
  // After the last path: the output ends; false when it failed at any point.
  virtual bool end() = 0;
};

// The options only some formats take, as bits of FormatEntry::takes.
enum OptionBit : unsigned {
  kTakesNorth = 1,
  kTakesNodeHeight = 2,
  kTakesTable = 4,
  kTakesPackage = 8,
  kTakesLibrary = 16,
  kTakesCs = 32,
  kTakesDivideBy = 64
};

struct FormatEntry {
  const char* name;  // as --format names it
  std::unique_ptr<ExportFormat> (*make)(std::FILE* out);
  unsigned takes = 0;  // OptionBit
  // Null: any input. Else the input must be a library, read whole (its paths
  // in source.library), and this says before anything is written whether the
  // format can be made of it: false, with why, when it cannot; warnings for
  // the user either way.
  bool (*fits)(const ExportSource& source, std::string& why, bool& usage, std::vector<std::string>& warnings) = nullptr;
};

// Every format, the default first.
const std::vector<FormatEntry>& formats();
// The format of that name, or null.
const FormatEntry* find_format(std::string_view name);
// The names for a message: "csv or json".
std::string format_names();

}  // namespace exporter
