/*
 * Writes a library's wind pressures as EnergyPlus IDF, epJSON or a Modelica package, and its
 * levels by time as a Modelica text table. Each format pairs a fits function, which can refuse the
 * input with a reason before anything is written, with a writer derived from WholeTextFormat. Both
 * sides run the same check: fits passes on its reasons and warnings, while the writer repeats it
 * in begin() for the ProfileSet that end() turns into text. The paths come from the library kept
 * whole in the source, not from path() calls.
 */
#include "profile_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "text_formats.h"
#include "wind_profiles.h"

namespace exporter {

namespace {

using tooltext::shortest;

// Serves azi alone, which is written in radians; the profile angles are written in degrees and
// multiplied by pi/180 in the Modelica text itself.
constexpr double kPi = 3.14159265358979323846;
// EnergyPlus's array holds at most this many directions.
constexpr std::size_t kArrayDirections = 36;
const char kArrayName[] = "CFD_Wind_Directions";

// Wind is what energyplus, epjson and modelica take, and Times what modelica-table takes; the
// other two kinds suit none of the formats in here and exist for the wording of the refusal.
enum class Held { Wind, AnglesOther, Times, Statistics };

// The order of the tests matters. A statistics file has no library, so null is tested before the
// dereference, and a caller that gets another answer may use *s.library. Time is asked before pyx,
// so a PYX library keyed by time is Times and modelica-table takes it; has_position and pyx count
// only for the rest.
Held held(const ExportSource& s) {
  if (s.library == nullptr) return Held::Statistics;
  const profiles::Library& lib = *s.library;
  if (lib.keys == profiles::KeyKind::Time) return Held::Times;
  return lib.has_position || lib.pyx ? Held::AnglesOther : Held::Wind;
}

// "FILE is ...: --format F takes ...; ... take this one".
std::string wrong_kind(const ExportSource& s, const char* format) {
  const std::string& input = s.options->input;
  // Compared as a std::string, since two const char* would be compared by address. The literal
  // must stay equal to the name in modelica_table_format(), or that format's refusals would ask
  // for a wind library.
  const bool wants_wind = std::string(format) != "modelica-table";
  const char* what = wants_wind ? "a wind library (.lb2)" : "a library by time (.cfdlb2 of a transient or PYX run)";
  std::string is, others;
  switch (held(s)) {
    case Held::Wind:
      is = "a library of wind pressures by wind angle";
      others = "energyplus, epjson, modelica, csv and json take this one";
      break;
    case Held::AnglesOther:
      is = std::string("a library of contaminant levels by wind angle") + (wants_wind ? ", not of wind pressures" : "");
      others = "csv and json take this one";
      break;
    case Held::Times:
      is = "a library of levels by time";
      others = "modelica-table, csv and json take this one";
      break;
    case Held::Statistics:
      is = "a statistics file";
      others = "csv and json take this one";
      break;
  }
  return input + " is " + is + ": --format " + format + " takes " + what + "; " + others;
}

std::string list_numbers(const std::vector<long>& n) {
  std::string s;
  for (std::size_t i = 0; i < n.size(); ++i) s += (i ? ", " : "") + std::to_string(n[i]);
  return s;
}

// B on [0, 360).
double north(const ExportOptions& o) { return on_circle(o.north); }

// The true bearing of a face's outward normal.
double bearing(const ProfilePath& p, const ExportOptions& o) { return on_circle(north(o) + p.face_angle); }

// ---------------------------------------------------------------------------
// EnergyPlus

// A path's profile as EnergyPlus evaluates it: walls at angles relative to
// the surface, roofs and floors at true wind directions (B + key), ascending.
std::vector<Point> energyplus_points(const ProfilePath& p, const ExportOptions& o) {
  // A roof with keys 0, 90, 180 and 270 and B = 200 gets 200, 290, 20 and 110, which must be
  // sorted again to 20, 110, 200 and 290. Without --north, B would count as 0 here, so the set
  // must have passed wind_fits, which refuses roofs in that case.
  if (!p.horizontal) return p.points;
  std::vector<Point> turned;
  for (const Point& q : p.points) turned.push_back(Point{on_circle(north(o) + q.angle), q.value});
  std::sort(turned.begin(), turned.end(), [](const Point& a, const Point& b) { return a.angle < b.angle; });
  return turned;
}

// points runs parallel to ProfileSet::paths, index for index. directions is ascending, without
// duplicates, and starts at 0. When table is false, the array form's two limits hold: at most 36
// directions, and no value beyond -1 to 1. When table is true, directions is still filled, but the
// table form takes each path's own angles instead.
struct EnergyPlusPlan {
  std::vector<std::vector<Point>> points;  // per written path
  std::vector<double> directions;          // the one array's: the union, from 0
  bool table = false;
  std::string why_table;  // why the table form is needed
};

// Merges the angles of all paths into one list, as the array form has one set of directions that
// all paths share. Since each path's own angles are in the union, reading it there keeps each of
// its points and only adds interpolated ones between them.
EnergyPlusPlan energyplus_plan(const ProfileSet& set, const ExportOptions& o) {
  EnergyPlusPlan plan;
  plan.directions.push_back(0.0);
  long beyond = 0;
  double beyond_value = 0.0;
  for (const ProfilePath& p : set.paths) {
    plan.points.push_back(energyplus_points(p, o));
    for (const Point& q : plan.points.back()) {
      plan.directions.push_back(q.angle);
      // Only the first value beyond the limit is kept, for the message. Zero means none found yet,
      // which works because paths are numbered from 1.
      if (beyond == 0 && std::fabs(q.value) > 1.0) {
        beyond = p.number;
        beyond_value = q.value;
      }
    }
  }
  std::sort(plan.directions.begin(), plan.directions.end());
  plan.directions.erase(std::unique(plan.directions.begin(), plan.directions.end()), plan.directions.end());
  // One reason is reported, the user's own request before the limits. The added 0 counts as a
  // direction: walls with 36 records at 5, 15, ... 355 make 37 and so need the table form, while
  // records at 0, 10, ... 350 make 36 and fit the array.
  if (o.table) {
    plan.table = true;
    plan.why_table = "--table asks for it";
  } else if (plan.directions.size() > kArrayDirections) {
    plan.table = true;
    plan.why_table = "the paths' " + std::to_string(plan.directions.size()) +
                     " wind directions are more than the 36 of one WindPressureCoefficientArray";
  } else if (beyond != 0) {
    plan.table = true;
    plan.why_table = "path " + std::to_string(beyond) + " holds " + shortest(beyond_value) +
                     ", beyond the -1 to 1 the array form limits its values to";
  }
  return plan;
}

// Adds the numbers of the horizontal paths to roofs, which must come in empty, as the answer is
// whether it holds anything afterwards.
bool needs_north_for_roofs(const ProfileSet& set, std::vector<long>& roofs) {
  for (const ProfilePath& p : set.paths)
    if (p.horizontal) roofs.push_back(p.number);
  return !roofs.empty();
}

const char kNorthMeaning[] =
    "B is the true bearing of grid +y, in degrees clockwise from north; the database does not say where north is";

// The shared check of the three wind formats, and the source of their profiles. The tests build on
// one another: the kind test makes *s.library valid and the report test makes *s.report valid
// before wind_profiles uses both. usage is set to true for refusals that another command line
// would cure and is otherwise left alone unless wind_profiles refuses, so callers start it at
// false. set is of use only when the result is true.
bool wind_fits(const ExportSource& s, const char* format, bool energyplus, std::string& why, bool& usage,
               std::vector<std::string>& warnings, ProfileSet& set) {
  const ExportOptions& o = *s.options;
  if (held(s) != Held::Wind) {
    why = wrong_kind(s, format);
    return false;
  }
  if (s.report == nullptr) {
    why = std::string("--format ") + format + " needs --report REPORT, the run report of the run that wrote " +
          o.input + ": it names each path's face and the exact wind angle of each record";
    usage = true;
    return false;
  }
  if (energyplus && !o.has_node_height) {
    why = std::string("--format ") + format +
          " needs --node-height H, the CFD reference height in metres at which the coefficients hold: the nodes are "
          "put there, as EnergyPlus gives a node at 0 m no wind pressure";
    usage = true;
    return false;
  }
  if (!energyplus && !o.has_north) {
    why = std::string("--format ") + format + " needs --north B for every path's azimuth: " + kNorthMeaning;
    usage = true;
    return false;
  }
  Refusal no;
  if (!wind_profiles(*s.library, *s.report, o, set, no)) {
    why = no.why;
    usage = no.usage;
    return false;
  }
  std::vector<long> roofs;
  // This waits until the set is made, because only then is it known which paths are horizontal.
  // Walls alone need no north for EnergyPlus, as their angles are relative to the surface;
  // Modelica has already been asked for it above.
  if (energyplus && !o.has_north && needs_north_for_roofs(set, roofs)) {
    why = std::string("--format ") + format + " needs --north B for the roof and floor paths (" + list_numbers(roofs) +
          "), whose wind directions EnergyPlus takes as absolute ones: " + kNorthMeaning;
    usage = true;
    return false;
  }
  warnings = set.warnings;
  return true;
}

// The set is made only for the check and dropped; the writer makes its own in begin().
bool energyplus_fits(const ExportSource& s, std::string& why, bool& usage, std::vector<std::string>& warnings) {
  ProfileSet set;
  return wind_fits(s, "energyplus", true, why, usage, warnings, set);
}

bool epjson_fits(const ExportSource& s, std::string& why, bool& usage, std::vector<std::string>& warnings) {
  ProfileSet set;
  if (!wind_fits(s, "epjson", true, why, usage, warnings, set)) return false;
  const EnergyPlusPlan plan = energyplus_plan(set, *s.options);
  // The plan is made here as it is for writing, because epjson() has the array form only and
  // doesn't look at plan.table itself. Any new reason for the table form in energyplus_plan is
  // thus refused here too.
  if (plan.table) {
    why = "these profiles need EnergyPlus's table form (" + plan.why_table +
          "), which epJSON is not written in here: use --format energyplus";
    // A usage error only if --table was given; otherwise the profiles themselves rule the format
    // out, and no other option would change that.
    usage = s.options->table;
    return false;
  }
  return true;
}

// The IDF text: one object, its fields each on a line with its name.
class Idf {
 public:
  // Keeps a reference to the caller's string, so that the caller can add blank lines to the same
  // text between objects. The string must outlive this object.
  explicit Idf(std::string& out) : out_(out) {}
  void object(const char* type) { out_ += std::string(type) + ",\n"; }
  // Pads to 28 characters so that the names line up: "Linear" takes 9 with its indent and comma
  // and gets 19 spaces, while a longer line gets a single one. IDF fields count by position, so an
  // empty value still writes its comma and fields must be called in the order of the object's
  // definition. last puts the semicolon that ends the object, so exactly one field of each object
  // must set it. The value goes in as it is and must hold no comma, semicolon or exclamation mark.
  void field(const std::string& value, const std::string& name, bool last = false) {
    std::string line = "  " + value + (last ? ";" : ",");
    if (line.size() < 28)
      line.resize(28, ' ');
    else
      line += ' ';
    out_ += line + "!- " + name + "\n";
  }

 private:
  std::string& out_;
};

// A format that needs every path before it writes anything: its profiles
// are made once when the input begins, its whole text written at the end.
class WholeTextFormat : public ExportFormat {
 public:
  explicit WholeTextFormat(std::FILE* out) : out_(out) {}

  // The source is copied, but its members are mostly pointers: the library, report and options
  // must live until end() has run. The profiles come from library->paths, so the library must have
  // been checked with keep_paths set.
  void begin(const ExportSource& source) final {
    source_ = source;
    ok_ = profiles_of(source, set_);
  }
  void path(const profiles::PathProfile&) final {}
  // Writes nothing at all if begin() could not make the profiles. fwrite's count needs no test of
  // its own, because a failed write leaves the stream's error flag set; the flush comes first so
  // that an error in the buffered rest, such as a full disk, is seen as well.
  bool end() final {
    if (!ok_) return false;
    const std::string t = text(*source_.options);
    std::fwrite(t.data(), 1, t.size(), out_);
    return std::fflush(out_) == 0 && !std::ferror(out_);
  }

 protected:
  virtual bool profiles_of(const ExportSource& source, ProfileSet& set) = 0;
  virtual std::string text(const ExportOptions& o) = 0;

  ExportSource source_;
  ProfileSet set_;

 private:
  std::FILE* out_;
  bool ok_ = false;
};

class EnergyPlusFormat : public WholeTextFormat {
 public:
  EnergyPlusFormat(std::FILE* out, bool json) : WholeTextFormat(out), json_(json) {}

 protected:
  // The reason and the warnings are dropped here, since the format's fits function gives them to
  // the user. Going through the same wind_fits keeps the check and the writing from disagreeing
  // about the input.
  bool profiles_of(const ExportSource& source, ProfileSet& set) override {
    std::string why;
    bool usage = false;
    std::vector<std::string> warnings;
    return wind_fits(source, json_ ? "epjson" : "energyplus", true, why, usage, warnings, set);
  }
  std::string text(const ExportOptions& o) override {
    const EnergyPlusPlan plan = energyplus_plan(set_, o);
    return json_ ? epjson(plan, o) : idf(plan, o);
  }

 private:
  std::string node_name(const ProfilePath& p) const { return "Path_" + std::to_string(p.number) + "_Node"; }
  // Both forms give this name to the object that holds the path's values, a Table:Lookup or a
  // WindPressureCoefficientValues, so the external node refers to its curve in the same way
  // whichever form is used.
  std::string curve_name(const ProfilePath& p) const { return "Path_" + std::to_string(p.number) + "_Cp"; }

  std::string idf(const EnergyPlusPlan& plan, const ExportOptions& o) const {
    std::string t;
    t += "! Wind pressure coefficients for EnergyPlus's AirflowNetwork, written by cfdlink-export\n";
    t += "! library: " + o.input + "\n";
    t += "! report: " + o.report + "\n";
    if (o.has_north) {
      t += "! north: grid +y bears " + shortest(north(o)) + " degrees clockwise from true north (B)\n";
    } else {
      t += "! north: not given (no roof or floor path needs it)\n";
    }
    t += "! node height: " + shortest(o.node_height) + " m, the CFD reference height (H)\n";
    if (o.has_divide) t += "! values: the library's divided by " + shortest(o.divide_by) + " Pa\n";
    t += "! In AirflowNetwork:SimulationControl set \"Wind Pressure Coefficient Type\" to Input and\n";
    t += "! \"Height Selection for Local Wind Pressure Calculation\" to ExternalNode.\n";
    t += "! Walls take wind angles relative to their surface (Wind Angle Type Relative): give each\n";
    t += "! surface that uses a node the outward azimuth listed here. Roofs and floors take true wind\n";
    t += "! directions (Absolute), turned by B.\n";
    t += plan.table ? "! Table form: " + plan.why_table + ".\n" : std::string();
    t += "! path number -> id, face";
    t += o.has_north ? ", outward azimuth (degrees from true north)\n" : "\n";
    for (const ProfilePath& p : set_.paths) {
      t += "!   " + std::to_string(p.number) + " -> " + std::to_string(p.id) + ", " + p.face;
      if (o.has_north) t += p.horizontal ? ", horizontal" : ", " + shortest(bearing(p, o));
      t += "\n";
    }
    t += "\n";
    Idf f(t);
    if (!plan.table) {
      f.object("AirflowNetwork:MultiZone:WindPressureCoefficientArray");
      f.field(kArrayName, "Name");
      for (std::size_t i = 0; i < plan.directions.size(); ++i) {
        f.field(shortest(plan.directions[i]), "Wind Direction " + std::to_string(i + 1) + " {deg}",
                i + 1 == plan.directions.size());
      }
      t += "\n";
    }
    for (std::size_t k = 0; k < set_.paths.size(); ++k) {
      const ProfilePath& p = set_.paths[k];
      const std::vector<Point>& pts = plan.points[k];
      if (plan.table) {
        // The table must span 0 to 360, the limits given below, so both ends are added where the
        // profile has none. Points at 10 and 190 give 0, 10, 190 and 360. The profile must hold at
        // least one point, as front() is read.
        std::vector<double> dirs;
        if (pts.front().angle != 0.0) dirs.push_back(0.0);
        for (const Point& q : pts) dirs.push_back(q.angle);
        dirs.push_back(360.0);
        const std::string var = "Path_" + std::to_string(p.number) + "_Directions";
        f.object("Table:IndependentVariable");
        f.field(var, "Name");
        f.field("Linear", "Interpolation Method");
        f.field("Constant", "Extrapolation Method");
        f.field("0", "Minimum Value");
        f.field("360", "Maximum Value");
        f.field("", "Normalization Reference Value");
        f.field("Dimensionless", "Unit Type");
        // These empty fields, and those of the lookup below, hold the places of settings that are
        // not used; without them the values after them would be read as the wrong fields.
        f.field("", "External File Name");
        f.field("", "External File Column Number");
        f.field("", "External File Starting Row Number");
        for (std::size_t i = 0; i < dirs.size(); ++i)
          f.field(shortest(dirs[i]), "Value " + std::to_string(i + 1), i + 1 == dirs.size());
        t += "\n";
        f.object("Table:IndependentVariableList");
        f.field(var + "_List", "Name");
        f.field(var, "Independent Variable 1 Name", true);
        t += "\n";
        f.object("Table:Lookup");
        f.field(curve_name(p), "Name");
        f.field(var + "_List", "Independent Variable List Name");
        f.field("None", "Normalization Method");
        f.field("", "Normalization Divisor");
        f.field("", "Minimum Output");
        f.field("", "Maximum Output");
        f.field("Dimensionless", "Output Unit Type");
        f.field("", "External File Name");
        f.field("", "External File Column Number");
        f.field("", "External File Starting Row Number");
        for (std::size_t i = 0; i < dirs.size(); ++i) {
          // 360 is the same wind as 0 and is read as such, so the table closes without a jump.
          // With 0.6 at 10 and -0.3 at 190, 0 lies 170/180 of the way from 190 round to 10, and
          // both ends get 0.55.
          const double v = periodic_linear(pts, dirs[i] == 360.0 ? 0.0 : dirs[i]);
          f.field(shortest(v), "Output Value " + std::to_string(i + 1), i + 1 == dirs.size());
        }
      } else {
        f.object("AirflowNetwork:MultiZone:WindPressureCoefficientValues");
        f.field(curve_name(p), "Name");
        f.field(kArrayName, "AirflowNetwork:MultiZone:WindPressureCoefficientArray Name");
        // Value i belongs to direction i of the shared array, so this loop must run over
        // plan.directions and not over the path's own points, which may be fewer.
        for (std::size_t i = 0; i < plan.directions.size(); ++i) {
          f.field(shortest(periodic_linear(pts, plan.directions[i])),
                  "Wind Pressure Coefficient Value " + std::to_string(i + 1) + " {dimensionless}",
                  i + 1 == plan.directions.size());
        }
      }
      t += "\n";
      f.object("AirflowNetwork:MultiZone:ExternalNode");
      f.field(node_name(p), "Name");
      f.field(shortest(o.node_height), "External Node Height {m}");
      f.field(curve_name(p), "Wind Pressure Coefficient Curve Name");
      f.field("No", "Symmetric Wind Pressure Coefficient Curve");
      f.field(p.horizontal ? "Absolute" : "Relative", "Wind Angle Type", true);
      // A blank line goes between paths but not after the last one.
      if (k + 1 < set_.paths.size()) t += "\n";
    }
    return t;
  }

  // Writes the array form whatever plan.table says, so it relies on epjson_fits having refused the
  // plans that need a table. The wind_direction and wind_pressure_coefficient_value members are
  // matched by the number at their end, and both loops therefore run over plan.directions from 1.
  std::string epjson(const EnergyPlusPlan& plan, const ExportOptions& o) const {
    using tooltext::Json;
    // The braces around the objects are written by hand, while names and values go through
    // append_json. JSON allows no comma after an object's last member, so the caller has to say
    // which one that is; the single array is its own last.
    auto member = [](std::string& t, const std::string& name, const Json& v, bool last) {
      Json key = name;
      tooltext::append_json(t, key);
      t += ": ";
      tooltext::append_json(t, v);
      t += last ? "\n" : ",\n";
    };
    std::string t = "{\n  \"AirflowNetwork:MultiZone:WindPressureCoefficientArray\": {\n    ";
    Json array = Json::object();
    for (std::size_t i = 0; i < plan.directions.size(); ++i)
      array["wind_direction_" + std::to_string(i + 1)] = plan.directions[i];
    member(t, kArrayName, array, true);
    t += "  },\n  \"AirflowNetwork:MultiZone:WindPressureCoefficientValues\": {\n";
    for (std::size_t k = 0; k < set_.paths.size(); ++k) {
      Json values = Json::object();
      values["airflownetwork_multizone_windpressurecoefficientarray_name"] = kArrayName;
      for (std::size_t i = 0; i < plan.directions.size(); ++i) {
        values["wind_pressure_coefficient_value_" + std::to_string(i + 1)] =
            periodic_linear(plan.points[k], plan.directions[i]);
      }
      t += "    ";
      member(t, curve_name(set_.paths[k]), values, k + 1 == set_.paths.size());
    }
    t += "  },\n  \"AirflowNetwork:MultiZone:ExternalNode\": {\n";
    for (std::size_t k = 0; k < set_.paths.size(); ++k) {
      const ProfilePath& p = set_.paths[k];
      Json node = Json::object();
      node["external_node_height"] = o.node_height;
      node["wind_pressure_coefficient_curve_name"] = curve_name(p);
      node["symmetric_wind_pressure_coefficient_curve"] = "No";
      node["wind_angle_type"] = p.horizontal ? "Absolute" : "Relative";
      t += "    ";
      member(t, node_name(p), node, k + 1 == set_.paths.size());
    }
    t += "  }\n}\n";
    return t;
  }

  bool json_;
};

// ---------------------------------------------------------------------------
// Modelica

bool modelica_fits(const ExportSource& s, std::string& why, bool& usage, std::vector<std::string>& warnings) {
  const ExportOptions& o = *s.options;
  // Only a name given by the user can be wrong here. Without one, package_name() falls back to a
  // valid name by itself, so an awkward file name is no reason to refuse.
  if (!o.package.empty() && !modelica_identifier(o.package)) {
    why = "--package needs a Modelica name (a letter or '_', then letters, digits or '_'; no keyword), not '" +
          o.package + "'";
    usage = true;
    return false;
  }
  ProfileSet set;
  if (!wind_fits(s, "modelica", false, why, usage, warnings, set)) return false;
  return true;
}

// The package's name: as given, else the library's base name if it is one.
std::string package_name(const ExportOptions& o) {
  // The base name ends at its first dot: "runs/house.v2.lb2" gives "house". A name such as
  // "2nd.lb2" gives "2nd", which starts with a digit, so the fixed name is used instead. Both
  // kinds of slash are cut at on every platform.
  if (!o.package.empty()) return o.package;
  std::string base = o.input;
  const std::size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  const std::size_t dot = base.find('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  return modelica_identifier(base) ? base : std::string("CfdWindProfiles");
}

// Text inside a Modelica string.
std::string modelica_string(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Quotes and backslashes get a backslash in front, and control characters, line ends among
    // them, become spaces so that the string stays on one line. The cast matters where char is
    // signed: without it the bytes of UTF-8 letters would be negative and turn into spaces.
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  return out;
}

// Called twice with the same points, once for the angles and once for the values, so that the two
// arrays have equal length and order.
std::string modelica_array(const std::vector<Point>& pts, bool angles) {
  std::string s = "{";
  for (std::size_t i = 0; i < pts.size(); ++i) s += (i ? ", " : "") + shortest(angles ? pts[i].angle : pts[i].value);
  return s + "}";
}

class ModelicaFormat : public WholeTextFormat {
 public:
  using WholeTextFormat::WholeTextFormat;

 protected:
  bool profiles_of(const ExportSource& source, ProfileSet& set) override {
    std::string why;
    bool usage = false;
    std::vector<std::string> warnings;
    return wind_fits(source, "modelica", false, why, usage, warnings, set);
  }
  std::string text(const ExportOptions& o) override {
    const std::string name = package_name(o);
    std::string t = "within;\npackage " + name + " \"Wind pressure coefficients of " + modelica_string(o.input) +
                    ", one opening model per located path\"\n";
    t += "  // Written by cfdlink-export from " + o.input + " and its run report " + o.report + ".\n";
    t += "  // Grid +y bears " + shortest(north(o)) +
         " degrees clockwise from true north (B). azi = face bearing - 180 degrees\n";
    t += "  // (S 0, W pi/2, N pi, E -pi/2), so that alpha = winDir - (azi - pi) is the angle of the\n";
    t += "  // wind relative to the face, the library's key. incAngSurNor holds those angles.\n";
    if (o.has_cs) t += "  // Cs = (U_ref / U_met)^2 carries the CFD reference wind speed over.\n";
    if (o.has_divide) t += "  // Values: the library's divided by " + shortest(o.divide_by) + " Pa.\n";
    for (const ProfilePath& p : set_.paths) {
      const double b = bearing(p, o);
      // Brings azi into -180 (left out) to 180 (included). A face bearing 0 gives -180 and is
      // turned to 180, written as pi; one bearing 270 gives 90, written as pi/2; one bearing 90
      // gives -90 and stays.
      double azi = b - 180.0;
      if (azi <= -180.0) azi += 360.0;
      if (azi > 180.0) azi -= 360.0;
      t += "  model Path_" + std::to_string(p.number) + " = " + o.library + ".Fluid.Sources.Outside_CpData(\n";
      t += "    azi = " + shortest(azi * kPi / 180.0) + ",\n";
      // Without --cs the parameter is left out altogether, and the model's own default holds.
      if (o.has_cs) t += "    Cs = " + shortest(o.cs) + ",\n";
      // The model's angles start at 0: a profile without one gets it, linear
      // between its neighbours.
      std::vector<Point> pts = p.points;
      // The value is read from p.points, which stays unchanged, and put into the copy. With 0.5 at
      // 30 and 0.3 at 330, 0 lies halfway between them and gets 0.4.
      if (pts.front().angle != 0.0) pts.insert(pts.begin(), Point{0.0, periodic_linear(p.points, 0.0)});
      t += "    incAngSurNor = " + modelica_array(pts, true) + "*Modelica.Constants.pi/180,\n";
      t += "    Cp = " + modelica_array(pts, false) + ")\n";
      t += "    \"Path " + std::to_string(p.number) + " (id " + std::to_string(p.id) + ") on face " + p.face +
           (p.horizontal ? " (horizontal)" : " facing " + shortest(b) + " degrees from true north") + ", from " +
           modelica_string(o.input) + "\";\n";
    }
    t += "end " + name + ";\n";
    return t;
  }
};

// ---------------------------------------------------------------------------
// Modelica text tables

bool table_fits(const ExportSource& s, std::string& why, bool& usage, std::vector<std::string>& warnings) {
  (void)usage;
  if (held(s) != Held::Times) {
    why = wrong_kind(s, "modelica-table");
    return false;
  }
  ProfileSet set;
  Refusal no;
  // The report is passed as a pointer and may be null: this format works without one, unlike the
  // wind formats. The kind test above has made sure that there is a library.
  if (!time_profiles(*s.library, s.report, *s.options, set, no)) {
    why = no.why;
    return false;
  }
  warnings = set.warnings;
  return true;
}

class ModelicaTableFormat : public WholeTextFormat {
 public:
  using WholeTextFormat::WholeTextFormat;

 protected:
  bool profiles_of(const ExportSource& source, ProfileSet& set) override {
    Refusal no;
    // The kind is tested first, as a statistics file has no library to dereference. text() runs
    // only after this has succeeded and can thus use source_.library freely.
    return held(source) == Held::Times && time_profiles(*source.library, source.report, *source.options, set, no);
  }
  std::string text(const ExportOptions& o) override {
    // "#1" must be the very first line, as Modelica's table reader knows a text table by it.
    std::string t = "#1\n";
    t += "# Levels by time of " + o.input + ", written by cfdlink-export, for\n";
    t += "# Modelica.Blocks.Sources.CombiTimeTable: one table per path, named Path_<number>;\n";
    t += "# column 1 the time in s, column 2 the level.\n";
    if (source_.library->pyx) t += "# The window average that closes each path of a PYX library is left out.\n";
    for (const ProfilePath& p : set_.paths) {
      // The size in brackets must equal the number of rows that follow, so both come from
      // p.points. Three points on path 4 give "double Path_4(3,2)" and three rows.
      t += "double Path_" + std::to_string(p.number) + "(" + std::to_string(p.points.size()) + ",2)  # id " +
           std::to_string(p.id) + (p.face.empty() ? "" : ", face " + p.face) + "\n";
      // In a set made by time_profiles, the angle member of a Point holds the time.
      for (const Point& q : p.points) t += shortest(q.angle) + " " + shortest(q.value) + "\n";
    }
    return t;
  }
};

}  // namespace

// Judges both a --package name and a name taken from the input file. The quoted form of Modelica
// identifiers is not accepted.
bool modelica_identifier(const std::string& text) {
  static const char* const kKeywords[] = {
      "algorithm",    "and",           "annotation",  "block",     "break",      "class",     "connect",  "connector",
      "constant",     "constrainedby", "der",         "discrete",  "each",       "else",      "elseif",   "elsewhen",
      "encapsulated", "end",           "enumeration", "equation",  "expandable", "extends",   "external", "false",
      "final",        "flow",          "for",         "function",  "if",         "import",    "impure",   "in",
      "initial",      "inner",         "input",       "loop",      "model",      "not",       "operator", "or",
      "outer",        "output",        "package",     "parameter", "partial",    "protected", "public",   "pure",
      "record",       "redeclare",     "replaceable", "return",    "stream",     "then",      "true",     "type",
      "when",         "while",         "within"};
  if (text.empty()) return false;
  // Tests ASCII ranges rather than isalpha, whose answer depends on the locale, so an accented
  // letter is refused everywhere.
  auto letter = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(text[0])) return false;
  for (char c : text)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  // Keywords count only in their exact case: "model" is refused, "Model" passes.
  for (const char* k : kKeywords)
    if (text == k) return false;
  return true;
}

// make is a plain function pointer, so the lambda can capture nothing; that is why the IDF and
// epJSON entries each have their own, with the json flag written in. The name here is repeated in
// the calls of wind_fits, which puts it into its messages, so the two must change together.
FormatEntry energyplus_format() {
  return {
      "energyplus",
      [](std::FILE* out) -> std::unique_ptr<ExportFormat> { return std::make_unique<EnergyPlusFormat>(out, false); },
      kTakesNorth | kTakesNodeHeight | kTakesTable | kTakesDivideBy, energyplus_fits};
}

// Lists the table option although it writes no table: epjson_fits reads it and answers with a
// pointer to energyplus.
FormatEntry epjson_format() {
  return {"epjson",
          [](std::FILE* out) -> std::unique_ptr<ExportFormat> { return std::make_unique<EnergyPlusFormat>(out, true); },
          kTakesNorth | kTakesNodeHeight | kTakesTable | kTakesDivideBy, epjson_fits};
}

FormatEntry modelica_format() {
  return {"modelica",
          [](std::FILE* out) -> std::unique_ptr<ExportFormat> { return std::make_unique<ModelicaFormat>(out); },
          kTakesNorth | kTakesPackage | kTakesLibrary | kTakesCs | kTakesDivideBy, modelica_fits};
}

// Takes none of the optional settings, hence the 0.
FormatEntry modelica_table_format() {
  return {"modelica-table",
          [](std::FILE* out) -> std::unique_ptr<ExportFormat> { return std::make_unique<ModelicaTableFormat>(out); }, 0,
          table_fits};
}

}  // namespace exporter
