// cfdlink-export's formats for simulation programs, through the built
// programs: a database made by cfdlink-synth, translated by cfdlink with its
// run report, exported, and the written file read back by this test's own
// evaluation of what EnergyPlus and Modelica compute from it. At every
// database angle that must give the library's value, and between two angles
// EnergyPlus's linear interpolation must give their mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

// The tests' conversions between degrees and radians, and the folding by 2*kPi, use this one
// value, so both sides of a comparison carry the same rounding.
constexpr double kPi = 3.14159265358979323846;

RunResult run(const std::string& program, const std::string& dir, const std::vector<std::string>& args) {
  return run_program(program, dir, args, nullptr);
}
RunResult run_export(const std::string& dir, const std::vector<std::string>& args) {
  return run(CFDLINK_EXPORT_BINARY, dir, args);
}

// Bearing of the face's outward side in degrees clockwise from grid +y. Roofs and floors have no
// such direction and get 0, so for them the angle relative to the face is the database angle
// itself. An empty face also gives 0, which is why the checks below skip unlocated paths before
// they rely on this.
double face_angle_of(const std::string& face) {
  if (face == "+x") return 90;
  if (face == "-y") return 180;
  if (face == "-x") return 270;
  return 0;  // +y, top, bottom
}
// Decides which wind angle a node is expected to use: walls are checked as relative to the
// surface, these two as absolute directions from north.
bool horizontal(const std::string& face) { return face == "top" || face == "bottom"; }

// Folds an angle onto one turn. std::fmod keeps the sign of its first argument, so a negative
// remainder needs the extra turn: 390 gives 30, and -100 gives 260.
double circle(double a) {
  a = std::fmod(a, 360.0);
  return a < 0 ? a + 360.0 : a;
}

// What a translation wrote: each path's entries and its face (empty: not located).
struct Path {
  // The path's number in the library. The report's lines and the names in the exported files are
  // matched to a path by this number, not by its position or its id.
  long number = 0;
  long long id = 0;
  // Filled in by read_faces after the library is read. It stays empty when the report has no
  // located line for the path, and the checks then require the path to be absent from the export.
  std::string face;
  std::vector<std::pair<double, double>> entries;  // key, value as the library has them
};

// The expected side of each comparison: the library's own entries together with the exact angles,
// which the library's whole-degree keys may have lost.
struct Translation {
  std::vector<Path> paths;
  std::vector<double> angles;  // the database's, as made
};

// Reads a library line by line. A line holding " Path_" opens a path, and the lines after it that
// begin with a space are its key and value pairs. Other lines, and entries before the first path,
// are ignored.
std::vector<Path> read_library(const std::string& text) {
  std::vector<Path> paths;
  std::istringstream in(text);
  std::string line;
  // The first three lines are the head of the library and hold no path.
  for (int i = 0; i < 3; ++i) std::getline(in, line);
  while (std::getline(in, line)) {
    // A file with CRLF line ends leaves the '\r' on the line. Without this an otherwise blank line
    // would not count as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(" Path_") != std::string::npos) {
      Path p;
      // std::atol skips leading blanks and stops at the first character that is no digit, so it
      // takes the number in front of the name.
      p.number = std::atol(line.c_str());
      // The 5 is the length of "Path_", so the parse starts at the first digit of the id.
      p.id = std::atoll(line.c_str() + line.find("Path_") + 5);
      paths.push_back(p);
    } else if (!line.empty() && line[0] == ' ' && !paths.empty()) {
      char* end = nullptr;
      // The first std::strtod leaves end just behind the key, and the second one reads on from
      // there to get the value.
      const double k = std::strtod(line.c_str(), &end);
      paths.back().entries.emplace_back(k, std::strtod(end, nullptr));
    }
  }
  return paths;
}

// The report's faces: one path a line, as cfdlink writes it.
void read_faces(const std::string& report, std::vector<Path>& paths) {
  // Captures the number and the face from a line that says the path is located. A line for an
  // unlocated path does not match, so that path keeps its empty face. The pattern also fixes the
  // order of the report's fields within a line.
  const std::regex located("\\{\"number\": (\\d+), .*\"located\": true, \"block\": \\d+, \"face\": \"([^\"]+)\"");
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, located)) continue;
    const long n = std::atol(m[1].str().c_str());
    for (Path& p : paths)
      if (p.number == n) p.face = m[2].str();
  }
}

// Lists the angles from start to end, both included. The small allowance keeps the last angle when
// the repeated additions round a little above end. With 0, 337.5 and 22.5 this gives 16 angles,
// with 0, 350 and 10 it gives 36.
std::vector<double> angle_list(double start, double end, double step) {
  std::vector<double> a;
  for (double x = start; x <= end + 1e-9; x += step) a.push_back(x);
  return a;
}

// synth's box of two blocks with openings on every face kind, translated
// with its report; true when the library and the report are there.
Translation translate(const TempDir& dir, double start, double end, double step, bool off_surface = false) {
  // The angles go to the generator as text. The format %g keeps six significant digits, which is
  // enough for values such as 337.5, so the database and angle_list start from the same numbers.
  char angles[80];
  std::snprintf(angles, sizeof angles, "%g,%g,%g", start, end, step);
  // The seed and the sizes are fixed so that every run makes the same paths and values. The
  // refusal messages further down quote them, among them the 11 paths, the roof and floor paths 9
  // and 10 and the value 1.3, so a change here changes those texts as well.
  std::vector<std::string> synth = {"-q",       "-o",     ".",      "-n",      "box",      "--kind", "wdb",
                                    "--angles", angles,   "--grid", "12,10,6", "--blocks", "2",      "--openings",
                                    "10",       "--seed", "7",      "--ref",   "10,5,0"};
  // Adds an opening that lies on no building surface, which gives the exports a path to leave out.
  if (off_surface) synth.push_back("--off-surface");
  RunResult s = run(CFDLINK_SYNTH_BINARY, dir.path(), synth);
  EXPECT_EQ(s.status, 0) << s.err;
  RunResult t = run(CFDLINK_BINARY, dir.path(), {"--link", "wind", "--report", "box.json", "box.pld"});
  // With an opening off the surface the expected status is 3 instead of 0. The library and the
  // report are still read afterwards, so that status must not mean that nothing was written.
  EXPECT_EQ(t.status, off_surface ? 3 : 0) << t.out << t.err;
  Translation tr;
  tr.paths = read_library(read_text(dir.file("box.lb2")));
  // Must follow read_library, because it only fills in faces on paths that are already in the
  // list.
  read_faces(read_file(dir.file("box.json")), tr.paths);
  tr.angles = angle_list(start, end, step);
  return tr;
}

// What the library says at each database angle, in the face's own frame:
// (exact relative angle, value). The entry is the one whose key is the
// relative angle's whole degrees; a record at 360 may be filed at 360.
std::vector<std::pair<double, double>> samples(const Path& p, const std::vector<double>& angles) {
  std::vector<std::pair<double, double>> s;
  const double fa = face_angle_of(p.face);
  for (double a : angles) {
    // Turns the database angle into the face's frame. On face -x the angle 22.5 gives 22.5 - 270 =
    // -247.5, then 112.5. The entry is looked up under key 112, but 112.5 is returned with its
    // value, since the exporters must work with the exact angle.
    double rel = a - fa;
    if (rel < 0) rel += 360;
    const std::pair<double, double>* hit = nullptr;
    for (const auto& e : p.entries)
      if (e.first == std::trunc(rel)) hit = &e;
    // Taken when a record at 360 has no entry under its relative angle. It is then looked for
    // under key 360, and its angle is reported as 360 so that circle_samples can fold it.
    if (hit == nullptr && a == 360.0) {
      rel = 360.0;
      for (const auto& e : p.entries)
        if (e.first == 360.0) hit = &e;
    }
    // A missing entry is recorded as a failure but does not stop the loop, so the result can be
    // shorter than the list of angles and callers have to allow for that.
    EXPECT_NE(hit, nullptr) << "path " << p.number << " angle " << a;
    if (hit != nullptr) s.emplace_back(rel, hit->second);
  }
  return s;
}

// The same folded onto [0, 360), ascending: an entry at 360 is the one at 0.
std::vector<std::pair<double, double>> circle_samples(std::vector<std::pair<double, double>> s) {
  // Looks for a sample at exactly 0 before anything is copied, because the decision about a sample
  // at 360 depends on it wherever the two stand in the list.
  bool zero = false;
  for (auto& q : s) zero = zero || q.first == 0.0;
  std::vector<std::pair<double, double>> out;
  for (auto& q : s) {
    // 0 and 360 are one direction. If both are present the one at 360 is dropped, otherwise it is
    // moved to 0. Keeping both would give two points for one angle and an interval of no width
    // between them.
    if (q.first == 360.0) {
      if (!zero) out.emplace_back(0.0, q.second);
    } else {
      out.push_back(q);
    }
  }
  // Relative angles come out rotated by the face's bearing, for example 270 ... 350, 0 ... 260 on
  // face +x. The interval check needs neighbours in ascending order.
  std::sort(out.begin(), out.end());
  return out;
}

// ---------------------------------------------------------------------------
// EnergyPlus as it reads an IDF and evaluates a node.

struct Object {
  std::string type;
  // Index 0 is the object's name where it has one, so the data of an object start at index 1 or
  // later.
  std::vector<std::string> fields;  // after the type
};

// Strips blanks and line ends on both sides. Text made of nothing else gives an empty string,
// which parse_idf uses to drop what follows the last semicolon.
std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Splits an IDF into objects at ';' and into fields at ','. It knows no field names, so
// energyplus_nodes addresses fields by position.
std::vector<Object> parse_idf(const std::string& text) {
  std::string plain;
  std::istringstream in(text);
  // Comments are cut before any splitting, since a comma or semicolon inside one would otherwise
  // end a field or an object. A line without '!' is kept whole, because std::string::npos as a
  // length means the rest of the string.
  for (std::string line; std::getline(in, line);) plain += line.substr(0, line.find('!')) + "\n";
  std::vector<Object> objects;
  std::istringstream objs(plain);
  for (std::string obj; std::getline(objs, obj, ';');) {
    if (trim(obj).empty()) continue;
    std::vector<std::string> f;
    std::istringstream fs(obj);
    for (std::string x; std::getline(fs, x, ',');) f.push_back(trim(x));
    Object o;
    // There is a first field here, because blank objects were skipped above.
    o.type = f[0];
    o.fields.assign(f.begin() + 1, f.end());
    objects.push_back(o);
  }
  return objects;
}

// Reads a number and demands that it fills the whole text. An empty field or trailing characters
// record a failure with the text shown, and the value parsed so far is still returned.
double num(const std::string& s) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  EXPECT_TRUE(!s.empty() && *end == '\0') << "'" << s << "'";
  return v;
}

// A curve of EnergyPlus: points on 0 ... 360, linear between them; an array
// that stops short of 360 is closed there with its value at 0.
struct Curve {
  // Both lists have the same length, hold at least one point, and x is strictly ascending. The
  // interpolation divides by the distance between neighbours.
  std::vector<double> x, y;
  double at(double a) const {
    std::vector<double> xs = x, ys = y;
    // With points 0 ... 350 the added point at 360 repeats the value at 0, so 355 gives the mean
    // of the values at 350 and 0. A table that already ends at 360 is used as it is.
    if (xs.back() < 360.0) {
      xs.push_back(360.0);
      ys.push_back(ys.front());
    }
    if (a <= xs.front()) return ys.front();
    for (std::size_t i = 1; i < xs.size(); ++i) {
      // The first point at or above the angle ends the interval to use. For 12.5 between points at
      // 10 and 20 the weight of the upper value is 0.25.
      if (a <= xs[i]) return ys[i - 1] + (a - xs[i - 1]) / (xs[i] - xs[i - 1]) * (ys[i] - ys[i - 1]);
    }
    return ys.back();
  }
};

// A node as the evaluator needs it. The flag decides whether its curve is read at the true wind
// direction or at the wind measured from the surface's azimuth.
struct Node {
  double height = 0;
  bool relative = false;
  Curve curve;
};

// Every node of an IDF, by name, with its curve (array form or table form).
std::map<std::string, Node> energyplus_nodes(const std::string& text) {
  // Goes over the objects three times: first for the angles, then for the curves that use them,
  // then for the nodes that name the curves. This way the order of objects in the file does not
  // matter.
  const std::vector<Object> objs = parse_idf(text);
  std::map<std::string, Curve> curves;
  std::vector<double> directions;
  int arrays = 0;
  std::map<std::string, std::vector<double>> variables;
  std::map<std::string, std::string> lists;
  for (const Object& o : objs) {
    if (o.type == "AirflowNetwork:MultiZone:WindPressureCoefficientArray") {
      ++arrays;
      // Field 0 is the array's name, and the directions follow it. All coefficient curves of the
      // array form share this one list.
      for (std::size_t i = 1; i < o.fields.size(); ++i) directions.push_back(num(o.fields[i]));
      EXPECT_LE(directions.size(), 36u);
      EXPECT_GE(directions.size(), 2u);
      EXPECT_EQ(directions.front(), 0.0) << "must begin at zero";
      EXPECT_TRUE(std::is_sorted(directions.begin(), directions.end()));
      // Together with the sorted check this demands strictly ascending directions, as a repeated
      // one would make an interval of width 0.
      EXPECT_EQ(std::adjacent_find(directions.begin(), directions.end()), directions.end());
      // The array form leaves 360 out, and Curve::at closes the circle with the value at 0.
      EXPECT_LT(directions.back(), 360.0);
    } else if (o.type == "Table:IndependentVariable") {
      // The method between points and the method beyond them. The midpoint checks hold only for
      // linear interpolation.
      EXPECT_EQ(o.fields[1], "Linear");
      EXPECT_EQ(o.fields[2], "Constant");
      std::vector<double> v;
      // Fields 0 to 9 are the name and the settings, so the values start at index 10. Table:Lookup
      // below has its values at the same position.
      for (std::size_t i = 10; i < o.fields.size(); ++i) v.push_back(num(o.fields[i]));
      // Unlike the array, a table has to span the whole circle itself, with a point at each end.
      EXPECT_EQ(v.front(), 0.0);
      EXPECT_EQ(v.back(), 360.0);
      variables[o.fields[0]] = v;
    } else if (o.type == "Table:IndependentVariableList") {
      // Keeps the first variable of the list, as a wind pressure curve depends on the angle alone.
      lists[o.fields[0]] = o.fields[1];
    }
  }
  EXPECT_LE(arrays, 1) << "one array per simulation";
  for (const Object& o : objs) {
    if (o.type == "AirflowNetwork:MultiZone:WindPressureCoefficientValues") {
      Curve c;
      // Takes the single array's directions without looking up the array's name in field 1, which
      // relies on the check that there is at most one array.
      c.x = directions;
      for (std::size_t i = 2; i < o.fields.size(); ++i) c.y.push_back(num(o.fields[i]));
      EXPECT_EQ(c.y.size(), c.x.size()) << o.fields[0];
      curves[o.fields[0]] = c;
    } else if (o.type == "Table:Lookup") {
      Curve c;
      // Follows the names from the lookup to its variable list and from there to the variable's
      // angles. A name that leads nowhere gives an empty list here, and the size comparison then
      // fails.
      c.x = variables[lists[o.fields[1]]];
      for (std::size_t i = 10; i < o.fields.size(); ++i) c.y.push_back(num(o.fields[i]));
      EXPECT_EQ(c.y.size(), c.x.size()) << o.fields[0];
      EXPECT_EQ(c.y.front(), c.y.back()) << "the value at 360 is the one at 0";
      curves[o.fields[0]] = c;
    }
  }
  std::map<std::string, Node> nodes;
  for (const Object& o : objs) {
    if (o.type != "AirflowNetwork:MultiZone:ExternalNode") continue;
    Node n;
    n.height = num(o.fields[1]);
    // Checked before the lookup, because operator[] on the map would quietly create an empty curve
    // for an unknown name.
    EXPECT_EQ(curves.count(o.fields[2]), 1u) << o.fields[2];
    n.curve = curves[o.fields[2]];
    // The curves cover the full circle, so the node must not declare its curve symmetric.
    EXPECT_EQ(o.fields[3], "No");
    n.relative = o.fields[4] == "Relative";
    nodes[o.fields[0]] = n;
  }
  return nodes;
}

// The coefficient EnergyPlus uses at the true wind direction w (from north)
// for a node on a surface of azimuth az.
double energyplus_cp(const Node& n, double w, double az) {
  // Example for a wall of azimuth 120 and wind from 40: 40 - 120 = -80, folded to 280, is where a
  // relative node reads its curve. An absolute node reads it at 40, and az plays no part.
  double angle = circle(w);
  if (n.relative) {
    angle = w - az;
    while (angle < 0) angle += 360;
    while (angle >= 360) angle -= 360;
  }
  return n.curve.at(angle);
}

// Every node checked at the database's angles and between them.
void check_energyplus(const std::map<std::string, Node>& nodes, const Translation& tr, double north, double height) {
  // Counts the paths that should have a node. The comparison at the end then catches extra nodes
  // that no path accounts for.
  std::size_t written = 0;
  for (const Path& p : tr.paths) {
    const std::string name = "Path_" + std::to_string(p.number) + "_Node";
    SCOPED_TRACE(name + " face " + p.face);
    if (p.face.empty()) {
      EXPECT_EQ(nodes.count(name), 0u) << "an unlocated path is left out";
      continue;
    }
    // Ends this function on failure, since nodes.at would throw for a missing name.
    ASSERT_EQ(nodes.count(name), 1u);
    ++written;
    const Node& n = nodes.at(name);
    EXPECT_EQ(n.height, height);
    EXPECT_EQ(n.relative, !horizontal(p.face));
    // For a wall at face +x and north 30 this is 120. For a roof it is north itself, so a sample
    // at database angle 10 is read at the true direction 40, and the exporter must have turned the
    // roof's curve by north.
    const double theta = circle(north + face_angle_of(p.face));  // the surface's azimuth
    const auto s = circle_samples(samples(p, tr.angles));
    for (const auto& [rel, value] : s) {
      EXPECT_NEAR(energyplus_cp(n, theta + rel, theta), value, 1e-12) << "at " << rel;
    }
    // Takes each sample with its successor, the last one with the first. The curve may have more
    // points in between, from the angles of other faces that share its list, and the midpoint test
    // holds only if these lie on the straight line.
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto& a = s[i];
      const auto& b = s[(i + 1) % s.size()];
      // The last interval runs across north, so its upper end is moved on by a full turn. Samples
      // ending at 350 and starting at 10 give 350 to 370, with the middle at 360.
      const double hi = i + 1 < s.size() ? b.first : b.first + 360.0;
      const double mid = (a.first + hi) / 2;
      EXPECT_NEAR(energyplus_cp(n, theta + mid, theta), (a.second + b.second) / 2, 1e-12)
          << "between " << a.first << " and " << hi;
    }
  }
  // As each expected node was found by name, equal counts mean that no node was written beyond
  // those.
  EXPECT_EQ(nodes.size(), written);
}

// ---------------------------------------------------------------------------
// Modelica: Outside_CpData's incidence angle alpha = winDir - (azi - pi).

struct Opening {
  // The library name that stands before ".Fluid.Sources" in the model.
  std::string prefix;
  // In radians, as the model states it. With alpha = winDir - (azi - pi), a surface of bearing 120
  // degrees needs an azi of -60: wind from 120 then gives 120 + 240 = 360, which is incidence 0.
  double azi = 0;
  std::vector<double> angles, cp;  // radians
  // Tells a Cs that was written from the default of 1 below, which holds when the model has none.
  bool has_cs = false;
  double cs = 1;
  std::string doc;
};

// Splits at commas and passes each part through num, so an empty or malformed element is recorded
// as a failure.
std::vector<double> number_list(const std::string& s) {
  std::vector<double> v;
  std::istringstream in(s);
  for (std::string x; std::getline(in, x, ',');) v.push_back(num(trim(x)));
  return v;
}

// Collects the models of an exported package by name and returns the package's name through the
// second argument. That argument keeps its old content if the head of the file does not match.
std::map<std::string, Opening> modelica_openings(const std::string& text, std::string& package) {
  std::map<std::string, Opening> out;
  EXPECT_EQ(text.rfind("within;\npackage ", 0), 0u);
  std::smatch m;
  if (std::regex_search(text, m, std::regex("^within;\npackage ([A-Za-z_][A-Za-z0-9_]*) "))) package = m[1];
  // Modelica requires the end clause to repeat the name of the package it closes.
  EXPECT_NE(text.find("\nend " + package + ";\n"), std::string::npos);
  // The groups are the model name, the library, azi, the optional Cs clause and its value, the
  // angles, the coefficients and the description. A model laid out in another way is not
  // collected, and check_modelica then reports it as missing by name.
  const std::regex model(
      "model (Path_\\d+) = ([A-Za-z]+)\\.Fluid\\.Sources\\.Outside_CpData\\(\\s*azi = ([^,]+),\\s*(Cs = ([^,]+),\\s*)?"
      "incAngSurNor = \\{([^}]*)\\}\\*Modelica\\.Constants\\.pi/180,\\s*Cp = \\{([^}]*)\\}\\)\\s*\"([^\"]*)\";");
  for (std::sregex_iterator i(text.begin(), text.end(), model), e; i != e; ++i) {
    const std::smatch& g = *i;
    Opening o;
    o.prefix = g[2];
    o.azi = num(g[3]);
    o.has_cs = g[4].matched;
    if (o.has_cs) o.cs = num(g[5]);
    // The model lists degrees and multiplies the list by pi/180, so the same conversion is made
    // here to get the radians Modelica would see.
    for (double d : number_list(g[6])) o.angles.push_back(d * kPi / 180);
    o.cp = number_list(g[7]);
    o.doc = g[8];
    out[g[1]] = o;
  }
  return out;
}

// Cp at a wind from winDir (radians from north): the table's value where
// alpha meets one of its angles, which must happen at every database angle.
bool modelica_cp(const Opening& o, double win_dir, double& cp) {
  // Example in degrees: azi -60 and wind from 130 give 130 + 240 = 370, folded to 10.
  double alpha = std::fmod(win_dir - (o.azi - kPi), 2 * kPi);
  if (alpha < 0) alpha += 2 * kPi;
  // Rounding can leave a full turn slightly below 2 pi. The list has no row at 360, so such an
  // angle has to count as 0 to find its row.
  if (alpha > 2 * kPi - 1e-9) alpha = 0;
  for (std::size_t i = 0; i < o.angles.size(); ++i) {
    // Compares with a tolerance, as both angles come from separate conversions to radians. No
    // interpolation is done, so an angle between two rows makes the function return false.
    if (std::fabs(o.angles[i] - alpha) < 1e-9) {
      cp = o.cp[i];
      return true;
    }
  }
  return false;
}

void check_modelica(const std::map<std::string, Opening>& openings, const Translation& tr, double north,
                    const std::string& prefix) {
  std::size_t written = 0;
  for (const Path& p : tr.paths) {
    const std::string name = "Path_" + std::to_string(p.number);
    SCOPED_TRACE(name + " face " + p.face);
    if (p.face.empty()) {
      EXPECT_EQ(openings.count(name), 0u);
      continue;
    }
    ASSERT_EQ(openings.count(name), 1u);
    ++written;
    const Opening& o = openings.at(name);
    EXPECT_EQ(o.prefix, prefix);
    // The azimuth must be folded to the half-open range from -pi to pi, with pi itself allowed.
    EXPECT_GT(o.azi, -kPi);
    EXPECT_LE(o.azi, kPi);
    ASSERT_FALSE(o.angles.empty());
    EXPECT_EQ(o.angles.front(), 0.0);
    // A row at 360 would repeat the direction at 0, so the last angle has to stay clear of a full
    // turn.
    EXPECT_LT(o.angles.back(), 2 * kPi - 1e-9) << "no 360 row";
    EXPECT_TRUE(std::is_sorted(o.angles.begin(), o.angles.end()));
    EXPECT_EQ(o.angles.size(), o.cp.size());
    EXPECT_NE(o.doc.find("(id " + std::to_string(p.id) + ") on face " + p.face), std::string::npos) << o.doc;
    // The library's value at each database angle, for the wind from the
    // face's bearing turned by the angle relative to the face (B + a).
    const double theta = north + face_angle_of(p.face);
    for (double a : tr.angles) {
      // Asks for one database angle at a time, so that a failure can name the angle it belongs to.
      // An empty result was already recorded as a failure in samples.
      const auto s = samples(p, {a});
      if (s.empty()) continue;
      double cp = 0;
      // Not folded here: the sum can pass 360 degrees, and modelica_cp brings the resulting alpha
      // back onto one turn.
      const double win = (theta + s[0].first) * kPi / 180;
      ASSERT_TRUE(modelica_cp(o, win, cp)) << "no incidence angle for the wind from " << theta + s[0].first;
      // Compared exactly, as no arithmetic lies between the library's value and the table's. The
      // file must therefore carry enough digits for the number to read back unchanged.
      EXPECT_EQ(cp, s[0].second) << "wind angle " << a;
    }
  }
  EXPECT_EQ(openings.size(), written);
}

// epJSON read by Python's json module, handed back as IDF-like text for the
// evaluator above; every field name checked on the way.
std::string epjson_as_idf(const std::string& dir, const std::string& file) {
  // The script asserts that the file has exactly the three object kinds, that the numbered fields
  // run from 1 without gaps, and that each set of values names an existing array. It prints the
  // fields in the order energyplus_nodes expects, and repr writes numbers that read back to the
  // same double.
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1]))\n"
      "A='AirflowNetwork:MultiZone:WindPressureCoefficientArray'\n"
      "V='AirflowNetwork:MultiZone:WindPressureCoefficientValues'\n"
      "N='AirflowNetwork:MultiZone:ExternalNode'\n"
      "assert sorted(d)==sorted([A,V,N]), list(d)\n"
      "assert len(d[A])==1\n"
      "for name,a in d[A].items():\n"
      "  n=len(a)\n"
      "  assert sorted(a)==sorted('wind_direction_%d'%(i+1) for i in range(n)), a\n"
      "  print(A+','+name+''.join(','+repr(a['wind_direction_%d'%(i+1)]) for i in range(n))+';')\n"
      "for name,v in d[V].items():\n"
      "  k='airflownetwork_multizone_windpressurecoefficientarray_name'\n"
      "  assert v[k] in d[A]\n"
      "  m=len(v)-1\n"
      "  assert sorted(x for x in v if x!=k)==sorted('wind_pressure_coefficient_value_%d'%(i+1) for i in range(m))\n"
      "  print(V+','+name+','+v[k]+''.join(','+repr(v['wind_pressure_coefficient_value_%d'%(i+1)]) for i in "
      "range(m))+';')\n"
      "for name,n in d[N].items():\n"
      "  assert sorted(n)==sorted(['external_node_height','wind_pressure_coefficient_curve_name',"
      "'symmetric_wind_pressure_coefficient_curve','wind_angle_type']), n\n"
      "  assert n['wind_angle_type'] in ('Absolute','Relative')\n"
      "  print(N+','+name+','+repr(n['external_node_height'])+','+n['wind_pressure_coefficient_curve_name']+','+"
      "n['symmetric_wind_pressure_coefficient_curve']+','+n['wind_angle_type']+';')\n";
  write_file(dir + "/epjson.py", script);
  RunResult r = run_shell(dir, "python3 epjson.py " + shell_quote(file), nullptr);
  // A failed assertion in the script ends Python with a nonzero status, and its traceback is shown
  // from the error output.
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// ---------------------------------------------------------------------------

struct DatabaseCase {
  const char* label;
  double start, end, step;
  // True bearing of grid +y in degrees, passed on as --north. It may be negative.
  double north;
  bool table;  // the IDF comes in the table form (more than 36 directions)
};

// GoogleTest finds this overload by argument type and prints the label instead of the raw bytes of
// the structure.
void PrintTo(const DatabaseCase& c, std::ostream* os) { *os << c.label; }

class SimExport : public testing::TestWithParam<DatabaseCase> {};

TEST_P(SimExport, EveryFormatGivesTheLibrarysValues) {
  const DatabaseCase& c = GetParam();
  TempDir dir;
  const Translation tr = translate(dir, c.start, c.end, c.step, true);
  // Ten openings and the one off the surface.
  ASSERT_EQ(tr.paths.size(), 11u);
  // The report lists the angle of every record as the database holds it.
  std::string values = "\"values\": [";
  for (std::size_t i = 0; i < tr.angles.size(); ++i) {
    char v[32];
    // 17 significant digits identify a double exactly, while a value such as 337.5 still prints in
    // its short form.
    std::snprintf(v, sizeof v, "%s%.17g", i ? ", " : "", tr.angles[i]);
    values += v;
  }
  // The closing bracket is part of the search, so a report that lists further angles after the
  // expected ones does not match.
  EXPECT_NE(read_file(dir.file("box.json")).find(values + "]"), std::string::npos) << values;
  char north[32];
  std::snprintf(north, sizeof north, "%g", c.north);

  RunResult idf = run_export(dir.path(), {"box.lb2", "--format", "energyplus", "--report", "box.json", "--north", north,
                                          "--node-height", "10", "-o", "box.idf"});
  ASSERT_EQ(idf.status, 0) << idf.err;
  // The path left out is announced on the error output, yet the export as a whole still succeeds.
  EXPECT_EQ(idf.err,
            "cfdlink-export: warning: path 11 (id 11) is left out: the run located it on no building "
            "surface, so its profile means nothing\n");
  const std::string text = read_file(dir.file("box.idf"));
  // Checks both directions: the table form appears when the directions do not fit the array, and
  // stays away when they do.
  EXPECT_EQ(text.find("Table:Lookup") != std::string::npos, c.table);
  check_energyplus(energyplus_nodes(text), tr, c.north, 10);

  // The table form whatever the profiles.
  RunResult tab = run_export(dir.path(), {"box.lb2", "--format=energyplus", "--report=box.json", "--north", north,
                                          "--node-height=2.5", "--table"});
  // This run also writes its options with '=' and has no -o, so the result is taken from the
  // standard output.
  ASSERT_EQ(tab.status, 0) << tab.err;
  // With --table there must be no array object left, even for a database whose directions would
  // fit one.
  EXPECT_EQ(tab.out.find("WindPressureCoefficientArray"), std::string::npos);
  check_energyplus(energyplus_nodes(tab.out), tr, c.north, 2.5);

  RunResult mo = run_export(dir.path(), {"box.lb2", "--format", "modelica", "--report", "box.json", "--north", north,
                                         "-o", "Box.mo", "--package", "Box"});
  ASSERT_EQ(mo.status, 0) << mo.err;
  std::string package;
  check_modelica(modelica_openings(read_file(dir.file("Box.mo")), package), tr, c.north, "Buildings");
  EXPECT_EQ(package, "Box");

#ifdef _WIN32
  GTEST_SKIP() << "epJSON is read back by Python, which Wine cannot start";
#endif
  RunResult js = run_export(dir.path(), {"box.lb2", "--format", "epjson", "--report", "box.json", "--north", north,
                                         "--node-height", "10", "-o", "box.epJSON"});
  // epJSON is not offered in the table form. A database that needs that form is refused, and no
  // output file may appear.
  if (c.table) {
    EXPECT_EQ(js.status, 2);
    EXPECT_NE(js.err.find("use --format energyplus"), std::string::npos) << js.err;
    EXPECT_FALSE(file_exists(dir.file("box.epJSON")));
    return;
  }
  ASSERT_EQ(js.status, 0) << js.err;
  check_energyplus(energyplus_nodes(epjson_as_idf(dir.path(), "box.epJSON")), tr, c.north, 10);
}

// Walls are read relative to their azimuth, roofs from north, and all share one list. Steps of 10
// with north 30 fall on the same 36 directions. With north 5 the walls need 0, 10 ... and the
// roofs 5, 15 ..., 72 in all, so the table form is due. Steps of 22.5 with north 30 give 16 + 16 =
// 32, which still fits.
INSTANTIATE_TEST_SUITE_P(Databases, SimExport,
                         testing::Values(DatabaseCase{"TenDegrees", 0, 350, 10, 30, false},
                                         DatabaseCase{"TwentyTwoAndAHalf", 0, 337.5, 22.5, 30, false},
                                         DatabaseCase{"TwentyTwoAndAHalfTo360", 22.5, 360, 22.5, 30, false},
                                         DatabaseCase{"NorthOffTheGridOfAngles", 0, 350, 10, 5, true},
                                         DatabaseCase{"NorthNegative", 0, 337.5, 22.5, -100, false},
                                         DatabaseCase{"WithoutZero", 10, 350, 10, 30, false}),
                         [](const testing::TestParamInfo<DatabaseCase>& i) { return std::string(i.param.label); });

// The shipped example, exported with --north 30 in every format.
TEST(SimExport, TheBoxExample) {
  TempDir dir;
  for (const char* f : {"box.pld", "box.wdb"})
    write_file(dir.file(f), read_file(std::string(CFDLINK_SOURCE_DIR) + "/examples/box/" + f));
  RunResult t = run(CFDLINK_BINARY, dir.path(), {"--link", "wind", "--report", "box.json", "box.pld"});
  // The expected status is 3, the one translate expects for a run with an opening off every
  // surface.
  ASSERT_EQ(t.status, 3) << t.out << t.err;
  Translation tr;
  tr.paths = read_library(read_text(dir.file("box.lb2")));
  read_faces(read_file(dir.file("box.json")), tr.paths);
  // The example's database is not generated here, so its angles are stated by hand and have to
  // agree with the shipped box.wdb.
  tr.angles = angle_list(0, 350, 10);

  RunResult idf = run_export(dir.path(), {"box.lb2", "--format", "energyplus", "--report", "box.json", "--north", "30",
                                          "--node-height", "10"});
  ASSERT_EQ(idf.status, 0) << idf.err;
  check_energyplus(energyplus_nodes(idf.out), tr, 30, 10);
  for (const char* lib : {"ibpsa", "aixlib"}) {
    RunResult mo = run_export(dir.path(), {"box.lb2", "--format", "modelica", "--report", "box.json", "--north", "30",
                                           "--library", lib, "--cs", "1.44"});
    ASSERT_EQ(mo.status, 0) << mo.err;
    std::string package;
    const auto openings = modelica_openings(mo.out, package);
    // The option's value is in lower case while the model uses the library's own spelling, so the
    // two are paired here.
    check_modelica(openings, tr, 30, std::string(lib) == "ibpsa" ? "IBPSA" : "AixLib");
    // No --package was given, and the package is then expected to carry the base name of box.lb2.
    EXPECT_EQ(package, "box");
    for (const auto& [name, o] : openings) {
      EXPECT_TRUE(o.has_cs);
      EXPECT_EQ(o.cs, 1.44);
    }
  }
  // Pressures divided by a dynamic pressure.
  RunResult div = run_export(
      dir.path(), {"box.lb2", "--format", "modelica", "--report", "box.json", "--north", "30", "--divide-by", "0.5"});
  ASSERT_EQ(div.status, 0) << div.err;
  std::string package;
  const auto halves = modelica_openings(div.out, package);
  ASSERT_EQ(halves.count("Path_1"), 1u);
  // Dividing by 0.5 doubles the value, which binary floating point does without rounding, so exact
  // equality can be asked for. The comparison pairs the first row of the table with the first
  // entry of the library's first path.
  ASSERT_EQ(halves.at("Path_1").cp.front(), tr.paths[0].entries.front().second / 0.5);
}

struct WorkedCase {
  std::string face;
  // All in degrees: the database angle, the true wind direction, the face's bearing, the angle
  // relative to the face and Modelica's azimuth. With north 30, angle 10 on face +x has wind 40,
  // bearing 120, relative angle 280 and azimuth -60.
  double a = 0, w = 0, theta = 0, r = 0, azi = 0;
};

// The table of worked cases in docs/tools.md, its minus signs as '-'.
std::vector<WorkedCase> documented_cases() {
  // Reading the cases from the documentation keeps its numbers under test: an edit there that no
  // longer agrees with the programs fails WorkedCases.
  std::vector<WorkedCase> cases;
  std::istringstream in(read_text(std::string(CFDLINK_SOURCE_DIR) + "/docs/tools.md"));
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 can match only at the start of the line, so this tests for a prefix.
    // The heading must stay worded as it is here for the table to be found.
    if (line.rfind("| face | database angle a | W |", 0) == 0) {
      table = true;
      continue;
    }
    if (!table || line.rfind("|---", 0) == 0) continue;
    // The first line that is no table row ends the table, so later tables in the document are not
    // read.
    if (line.empty() || line[0] != '|') break;
    // std::strtod accepts only the ASCII hyphen as a minus sign, so num would reject a cell with
    // the typographic one.
    line = std::regex_replace(line, std::regex("\xE2\x88\x92"), "-");
    std::vector<std::string> cells;
    // Dropping the leading bar makes the face the first cell. The closing bar adds no seventh
    // cell, because std::getline returns nothing after a final delimiter.
    std::istringstream row(line.substr(1));
    for (std::string c; std::getline(row, c, '|');) cells.push_back(trim(c));
    EXPECT_EQ(cells.size(), 6u) << line;
    if (cells.size() != 6) continue;
    cases.push_back({cells[0], num(cells[1]), num(cells[2]), num(cells[3]), num(cells[4]), num(cells[5])});
  }
  return cases;
}

// The worked cases, B = 30, as docs/tools.md states them: the face's bearing,
// the relative angle each format evaluates a database angle at, and
// Modelica's azimuth.
TEST(SimExport, WorkedCases) {
  const std::vector<WorkedCase> cases = documented_cases();
  ASSERT_EQ(cases.size(), 4u);
  std::vector<std::string> seen;  // every case is met by one of the databases
  // Two databases between them hold every case's angle.
  for (const double step : {10.0, 45.0}) {
    SCOPED_TRACE(step);
    TempDir dir;
    // The last angle is one step short of the full turn: 350 for steps of 10, 315 for steps of 45.
    const Translation tr = translate(dir, 0, 360 - step, step);
    RunResult idf = run_export(dir.path(), {"box.lb2", "--format", "energyplus", "--report", "box.json", "--north",
                                            "30", "--node-height", "10"});
    ASSERT_EQ(idf.status, 0) << idf.err;
    const auto nodes = energyplus_nodes(idf.out);
    RunResult mo = run_export(dir.path(), {"box.lb2", "--format", "modelica", "--report", "box.json", "--north", "30"});
    ASSERT_EQ(mo.status, 0) << mo.err;
    std::string package;
    const auto openings = modelica_openings(mo.out, package);
    std::map<std::string, Node> json_nodes;
#ifndef _WIN32
    RunResult js = run_export(dir.path(), {"box.lb2", "--format", "epjson", "--report", "box.json", "--north", "30",
                                           "--node-height", "10", "-o", "box.epJSON"});
    ASSERT_EQ(js.status, 0) << js.err;
    json_nodes = energyplus_nodes(epjson_as_idf(dir.path(), "box.epJSON"));
#endif
    for (const WorkedCase& c : cases) {
      // A case is checked only where the database has its angle. An angle of 45 waits for the
      // second database, while 90 would be met by both.
      if (std::fmod(c.a, step) != 0) continue;
      SCOPED_TRACE(c.face);
      seen.push_back(c.face);
      const Path* p = nullptr;
      for (const Path& q : tr.paths)
        if (q.face == c.face) p = &q;
      ASSERT_NE(p, nullptr);
      const std::pair<double, double>* entry = nullptr;
      for (const auto& e : p->entries)
        if (e.first == c.r) entry = &e;
      ASSERT_NE(entry, nullptr) << "the library's key";
      const double want = entry->second;
      // Checks the document's own arithmetic for north 30, independently of what the programs
      // wrote.
      EXPECT_EQ(circle(30 + c.a), c.w);
      EXPECT_EQ(circle(30 + face_angle_of(c.face)), c.theta);
      // EnergyPlus: the IDF lists the face's bearing; the node gives key r at W.
      const std::string n = std::to_string(p->number);
      // The IDF lists each path in a comment. A path 3 with id 3 on face +x would read "3 -> 3,
      // +x, 120", while a roof or floor has the word horizontal in place of the bearing.
      char line[80];
      std::snprintf(line, sizeof line, "!   %s -> %lld, %s, %s\n", n.c_str(), p->id, c.face.c_str(),
                    horizontal(c.face) ? "horizontal" : std::to_string(static_cast<int>(c.theta)).c_str());
      EXPECT_NE(idf.out.find(line), std::string::npos) << line;
      EXPECT_EQ(energyplus_cp(nodes.at("Path_" + n + "_Node"), c.w, c.theta), want);
      // The map is empty on Windows, where the epJSON export is not read back.
      if (!json_nodes.empty()) {
        EXPECT_EQ(energyplus_cp(json_nodes.at("Path_" + n + "_Node"), c.w, c.theta), want);
      }
      // Modelica: azi, and alpha at winDir W is the key r.
      const Opening& o = openings.at("Path_" + n);
      EXPECT_NEAR(o.azi, c.azi * kPi / 180, 1e-15);
      // Works out the incidence angle itself instead of relying on modelica_cp, so the documented
      // relative angle is confirmed as the angle and not only through the value found there.
      double alpha = std::fmod(c.w * kPi / 180 - (o.azi - kPi), 2 * kPi);
      if (alpha < 0) alpha += 2 * kPi;
      EXPECT_NEAR(alpha, c.r * kPi / 180, 1e-12);
      double cp = 0;
      ASSERT_TRUE(modelica_cp(o, c.w * kPi / 180, cp));
      EXPECT_EQ(cp, want);
    }
  }
  // A documented case whose angle is in neither database would be skipped in both rounds without
  // notice, and this makes it a failure.
  for (const WorkedCase& c : cases) EXPECT_NE(std::find(seen.begin(), seen.end(), c.face), seen.end()) << c.face;
}

// Levels by time for CombiTimeTable; a PYX library's closing average left out.
TEST(SimExport, ModelicaTables) {
  TempDir dir;
  RunResult s = run(CFDLINK_SYNTH_BINARY, dir.path(),
                    {"-q", "-o", ".", "-n", "pyx", "--kind", "pyx", "--grid", "8,8,4", "--openings", "6", "--times",
                     "2,20", "--groups", "10", "--species", "2", "--seed", "7"});
  ASSERT_EQ(s.status, 0) << s.err;
  RunResult t = run(CFDLINK_BINARY, dir.path(), {"--source", "pyx", "--report", "pyx.json", "pyx.pld"});
  ASSERT_EQ(t.status, 0) << t.out << t.err;
  // Tables are compared with this list by position, so the export has to keep the library's order
  // of paths.
  const std::vector<Path> lib = read_library(read_text(dir.file("pyx.cfdlb2")));
  ASSERT_EQ(lib.size(), 6u);
  RunResult m = run_export(dir.path(), {"pyx.cfdlb2", "--format", "modelica-table", "--report", "pyx.json"});
  ASSERT_EQ(m.status, 0) << m.err;
  // Modelica's table files must begin with "#1", the mark of their text format, so nothing may
  // come before it.
  EXPECT_EQ(m.out.rfind("#1\n", 0), 0u);
  EXPECT_NE(m.out.find("# The window average that closes each path of a PYX library is left out.\n"),
            std::string::npos);
  // Each table: its head, then one line per time, the average left out.
  std::istringstream in(m.out);
  std::string line;
  std::size_t tables = 0;
  while (std::getline(in, line)) {
    // Passes over comments and blank lines up to the head of the next table.
    if (line.rfind("double ", 0) != 0) continue;
    const Path& p = lib[tables++];
    // The head states the number of rows, one fewer than the library's entries, and two columns
    // for time and level.
    const std::string head = "double Path_" + std::to_string(p.number) + "(" + std::to_string(p.entries.size() - 1) +
                             ",2)  # id " + std::to_string(p.id);
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    // Stops before the last entry, which is the window average and no point in time.
    for (std::size_t k = 0; k + 1 < p.entries.size(); ++k) {
      // Rows must follow the head directly, as each line read here is taken as a row.
      ASSERT_TRUE(std::getline(in, line));
      std::istringstream row(line);
      double time = 0, level = 0;
      row >> time >> level;
      EXPECT_EQ(time, p.entries[k].first);
      EXPECT_EQ(level, p.entries[k].second) << line;
    }
  }
  EXPECT_EQ(tables, lib.size());
}

// ---------------------------------------------------------------------------
// Refusals: status 2, the message, nothing written.

struct RefusalCase {
  const char* label;
  std::vector<std::string> args;
  // The complete error output, compared character for character, including the final line break.
  std::string err;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class SimExportRefusal : public testing::TestWithParam<RefusalCase> {
 protected:
  // One wind run with its report, another with fewer paths, a transient one.
  static void SetUpTestSuite() {
    // Made once for the whole suite, since the runs below are costly compared with a refusal. The
    // cases can share it because a refusal must not write anything.
    dir_ = new TempDir;
    // Only the files it leaves in the directory are needed, so the returned Translation is
    // ignored.
    translate(*dir_, 0, 350, 10, true);
    // The second run uses the same base name in its own directory, so its report can be given with
    // the first library and the other way round.
    std::filesystem::create_directory(dir_->file("other"));
    TempDir& d = *dir_;
    RunResult s = run(CFDLINK_SYNTH_BINARY, d.file("other"),
                      {"-q", "-o", ".", "-n", "box", "--angles", "0,350,10", "--openings", "4", "--seed", "3"});
    ASSERT_EQ(s.status, 0) << s.err;
    RunResult t = run(CFDLINK_BINARY, d.file("other"), {"--link", "wind", "--report", "box.json", "box.pld"});
    ASSERT_EQ(t.status, 0) << t.out;
    RunResult c = run(CFDLINK_SYNTH_BINARY, d.path(),
                      {"-q", "-o", ".", "-n", "tr", "--kind", "cdb-transient", "--times", "10,50", "--openings", "4"});
    ASSERT_EQ(c.status, 0) << c.err;
    RunResult ct = run(CFDLINK_BINARY, d.path(), {"--link", "contaminant", "--species", "1", "tr.pld"});
    ASSERT_EQ(ct.status, 0) << ct.out;
    RunResult st =
        run(CFDLINK_SYNTH_BINARY, d.path(), {"-q", "-o", ".", "-n", "st", "--kind", "cdb-steady", "--openings", "4"});
    ASSERT_EQ(st.status, 0) << st.err;
    RunResult stt = run(CFDLINK_BINARY, d.path(), {"--link", "contaminant", "--species", "1", "st.pld"});
    ASSERT_EQ(stt.status, 0) << stt.out;
    // The report of this run with one id changed.
    std::string r = read_file(d.file("box.json"));
    // Replaces the 8 characters of the search text. With the comma included the search matches the
    // id 4 alone, not a longer number that begins with 4.
    r.replace(r.find("\"id\": 4,"), 8, "\"id\": 40,");
    write_file(d.file("ids.json"), r);
    // An earlier output that a refusal must leave alone.
    write_file(d.file("out.idf"), "earlier");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};

// The static member needs this definition outside the class. It stays null until SetUpTestSuite
// runs.
TempDir* SimExportRefusal::dir_ = nullptr;

TEST_P(SimExportRefusal, StatusTwoAndItsMessage) {
  const RefusalCase& c = GetParam();
  std::vector<std::string> args = c.args;
  // Every case names the same existing output file, whatever its format, so the last check can
  // show that a refusal leaves earlier results as they were.
  args.insert(args.end(), {"-o", "out.idf"});
  RunResult r = run_export(dir_->path(), args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir_->file("out.idf")), "earlier");
}

// Closes the messages about how the command was called. Refusals that come from what the library
// or the report holds end without this hint.
const std::string kTry = "\nTry 'cfdlink-export --help'.\n";

// Several cases break more than one rule, so they also fix which complaint comes first: a node
// height of 0 is reported although the report is missing too. In EpjsonPastTheArray the division
// by 0.25 multiplies the values by 4, which takes path 1 to 1.3 and past the array's limit of 1.
INSTANTIATE_TEST_SUITE_P(
    Args, SimExportRefusal,
    testing::Values(
        RefusalCase{"NoReport",
                    {"box.lb2", "--format", "energyplus", "--north", "30", "--node-height", "10"},
                    "cfdlink-export: --format energyplus needs --report REPORT, the run report of the run that wrote "
                    "box.lb2: it names each path's face and the exact wind angle of each record" +
                        kTry},
        RefusalCase{"NoReportModelica",
                    {"box.lb2", "--format", "modelica", "--north", "30"},
                    "cfdlink-export: --format modelica needs --report REPORT, the run report of the run that wrote "
                    "box.lb2: it names each path's face and the exact wind angle of each record" +
                        kTry},
        RefusalCase{"NoNorthModelica",
                    {"box.lb2", "--format", "modelica", "--report", "box.json"},
                    "cfdlink-export: --format modelica needs --north B for every path's azimuth: B is the true "
                    "bearing of grid +y, in degrees clockwise from north; the database does not say where north "
                    "is" +
                        kTry},
        RefusalCase{"NoNorthForRoofs",
                    {"box.lb2", "--format", "energyplus", "--report", "box.json", "--node-height", "10"},
                    "cfdlink-export: --format energyplus needs --north B for the roof and floor paths (9, 10), whose "
                    "wind directions EnergyPlus takes as absolute ones: B is the true bearing of grid +y, in degrees "
                    "clockwise from north; the database does not say where north is" +
                        kTry},
        RefusalCase{"NoNodeHeight",
                    {"box.lb2", "--format", "epjson", "--report", "box.json", "--north", "30"},
                    "cfdlink-export: --format epjson needs --node-height H, the CFD reference height in metres at "
                    "which the coefficients hold: the nodes are put there, as EnergyPlus gives a node at 0 m no "
                    "wind pressure" +
                        kTry},
        RefusalCase{"NodeHeightZero",
                    {"box.lb2", "--format", "energyplus", "--node-height", "0"},
                    "cfdlink-export: --node-height needs a height in metres above 0, not '0'" + kTry},
        RefusalCase{"ContaminantAsCoefficients",
                    {"tr.cfdlb2", "--format", "energyplus", "--report", "box.json", "--node-height", "10"},
                    "cfdlink-export: tr.cfdlb2 is a library of levels by time: --format energyplus takes a wind "
                    "library (.lb2); modelica-table, csv and json take this one\n"},
        RefusalCase{"SteadyContaminantAsCoefficients",
                    {"st.cfdlb2", "--format", "modelica", "--report", "box.json", "--north", "30"},
                    "cfdlink-export: st.cfdlb2 is a library of contaminant levels by wind angle, not of wind "
                    "pressures: --format modelica takes a wind library (.lb2); csv and json take this one\n"},
        RefusalCase{"SteadyContaminantAsTable",
                    {"st.cfdlb2", "--format", "modelica-table"},
                    "cfdlink-export: st.cfdlb2 is a library of contaminant levels by wind angle: --format "
                    "modelica-table takes a library by time (.cfdlb2 of a transient or PYX run); "
                    "csv and json take this one\n"},
        RefusalCase{"WindAsTable",
                    {"box.lb2", "--format", "modelica-table"},
                    "cfdlink-export: box.lb2 is a library of wind pressures by wind angle: --format modelica-table "
                    "takes a library by time (.cfdlb2 of a transient or PYX run); energyplus, epjson, modelica, csv "
                    "and json take this one\n"},
        RefusalCase{"ReportOfAnotherRun",
                    {"box.lb2", "--format", "modelica", "--report", "other/box.json", "--north", "30"},
                    "cfdlink-export: the report other/box.json names 4 paths, box.lb2 holds 11; is it the report of "
                    "the run that wrote box.lb2?\n"},
        RefusalCase{
            "ReportWithOtherIds",
            {"box.lb2", "--format", "energyplus", "--report", "ids.json", "--north", "30", "--node-height", "10"},
            "cfdlink-export: the report ids.json names path 4 with the id 40 where box.lb2 has path 4 with "
            "the id 4; is it the report of the run that wrote box.lb2?\n"},
        RefusalCase{"LibraryOfAnotherRun",
                    {"other/box.lb2", "--format", "modelica", "--report", "box.json", "--north", "30"},
                    "cfdlink-export: the report box.json names 11 paths, other/box.lb2 holds 4; is it the report of "
                    "the run that wrote other/box.lb2?\n"},
        RefusalCase{"EpjsonPastTheArray",
                    {"box.lb2", "--format", "epjson", "--report", "box.json", "--north", "30", "--node-height", "10",
                     "--divide-by", "0.25"},
                    "cfdlink-export: these profiles need EnergyPlus's table form (path 1 holds 1.3, beyond "
                    "the -1 to 1 the array form limits its values to), which epJSON is not written in here: use "
                    "--format energyplus\n"},
        RefusalCase{"EpjsonTable",
                    {"box.lb2", "--format", "epjson", "--report", "box.json", "--north", "30", "--node-height", "10",
                     "--table"},
                    "cfdlink-export: these profiles need EnergyPlus's table form (--table asks for it), "
                    "which epJSON is not written in here: use --format energyplus" +
                        kTry},
        RefusalCase{"PackageNoIdentifier",
                    {"box.lb2", "--format", "modelica", "--report", "box.json", "--north", "30", "--package", "1box"},
                    "cfdlink-export: --package needs a Modelica name (a letter or '_', then letters, digits or '_'; "
                    "no keyword), not '1box'" +
                        kTry},
        RefusalCase{"PackageKeyword",
                    {"box.lb2", "--format", "modelica", "--report", "box.json", "--north", "30", "--package", "model"},
                    "cfdlink-export: --package needs a Modelica name (a letter or '_', then letters, digits or '_'; "
                    "no keyword), not 'model'" +
                        kTry},
        RefusalCase{"LibraryIdeas",
                    {"box.lb2", "--format", "modelica", "--library", "ideas"},
                    "cfdlink-export: --library needs ibpsa or aixlib, not 'ideas'" + kTry},
        RefusalCase{"OptionOfAnotherFormat",
                    {"box.lb2", "--format", "energyplus", "--cs", "2"},
                    "cfdlink-export: --cs is for --format modelica, not energyplus" + kTry},
        RefusalCase{"NorthForATable",
                    {"box.lb2", "--north", "30"},
                    "cfdlink-export: --north is for --format energyplus, epjson or modelica, not csv" + kTry}),
    [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.label); });

}  // namespace
