/*
 * Joins a profile library with the report of the same run and hands on a set of paths with their
 * points, or a refusal with its message. Both builders walk library and report side by side by
 * index, so the two are first compared path by path. A path on no known face is dropped with a
 * warning, while data that cannot be used ends the export. The wind builder also recovers exact
 * angles, because the library's keys are whole degrees and the report lists the record keys
 * themselves.
 */
#include "wind_profiles.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "export_format.h"
#include "text_formats.h"

namespace exporter {

using tooltext::shortest;

// Names must match exactly, sign and case included; angle and horizontal stay untouched when none
// does. Roof and floor get the angle 0, so angles relative to them are the record angles
// themselves.
bool face_angle(const std::string& face, double& angle, bool& horizontal) {
  struct Known {
    const char* name;
    double angle;
    bool horizontal;
  };
  static constexpr Known kFaces[] = {{"+y", 0.0, false},   {"+x", 90.0, false}, {"-y", 180.0, false},
                                     {"-x", 270.0, false}, {"top", 0.0, true},  {"bottom", 0.0, true}};
  for (const Known& k : kFaces) {
    if (face == k.name) {
      angle = k.angle;
      horizontal = k.horizontal;
      return true;
    }
  }
  return false;
}

double on_circle(double a) {
  a = std::fmod(a, 360.0);
  // fmod keeps the sign of its first argument: -90 is still -90 here and becomes 270.
  if (a < 0.0) a += 360.0;
  // A tiny negative such as -1e-20 plus 360 rounds to 360 itself, which is outside the range.
  if (a >= 360.0) a = 0.0;
  return a;
}

double periodic_linear(const std::vector<Point>& p, double x) {
  if (p.empty()) return 0.0;
  if (p.size() == 1) return p[0].value;
  x = on_circle(x);
  auto after = std::lower_bound(p.begin(), p.end(), x, [](const Point& q, double v) { return q.angle < v; });
  if (after != p.end() && after->angle == x) return after->value;
  // Past the last point the upper neighbour is the first one, and before the first point the lower
  // neighbour is the last, so the gap across 0 is bridged.
  const Point* hi = after == p.end() ? &p.front() : &*after;
  const Point* lo = after == p.begin() ? &p.back() : &*(after - 1);
  double a0 = lo->angle, a1 = hi->angle;
  // Unrolls that gap so that a0 <= x < a1 holds. With points at 350 and 10, x = 5 becomes 365
  // between 350 and 370, and t is 15 / 20 = 0.75.
  if (a1 <= a0) a1 += 360.0;
  if (x < a0) x += 360.0;
  const double t = (x - a0) / (a1 - a0);
  return lo->value + t * (hi->value - lo->value);
}

namespace {

std::string path_words(const profiles::PathProfile& p) {
  return "path " + std::to_string(p.number) + " (id " + std::to_string(p.id) + ")";
}

// Library and report of one run: as many paths, the same ids.
bool same_run(const profiles::Library& lib, const profiles::ReportSummary& report, const ExportOptions& opt,
              Refusal& no) {
  const std::string tail = "; is it the report of the run that wrote " + opt.input + "?";
  // The counts are compared before the loop uses the library's index on the report; both builders
  // rely on that pairing afterwards.
  if (report.paths.size() != lib.paths.size()) {
    no.why = "the report " + opt.report + " names " + std::to_string(report.paths.size()) + " paths, " + opt.input +
             " holds " + std::to_string(lib.paths.size()) + tail;
    return false;
  }
  for (std::size_t i = 0; i < lib.paths.size(); ++i) {
    const profiles::ReportedPath& r = report.paths[i];
    const profiles::PathProfile& p = lib.paths[i];
    // A path without an id in the report counts as a mismatch, even when its number agrees.
    if (r.number != p.number || !r.has_id || r.id != p.id) {
      no.why = "the report " + opt.report + " names path " + std::to_string(r.number) + " with the id " +
               (r.has_id ? std::to_string(r.id) : std::string("none")) + " where " + opt.input + " has path " +
               std::to_string(p.number) + " with the id " + std::to_string(p.id) + tail;
      return false;
    }
  }
  return true;
}

// Looks at the values, not at the keys; the first infinite or NaN one fills the refusal and ends
// the search.
bool numbers_only(const profiles::PathProfile& p, const ExportOptions& opt, Refusal& no) {
  for (const profiles::Entry& e : p.entries) {
    if (!std::isfinite(e.value)) {
      no.why = opt.input + " holds no number for " + path_words(p) + " at the key " + shortest(e.key) + " (" +
               shortest(e.value) + "): a simulation cannot take it";
      return false;
    }
  }
  return true;
}

// Applied to wind values; time_profiles copies its values as they are.
double divided(double v, const ExportOptions& opt) { return opt.has_divide ? v / opt.divide_by : v; }

}  // namespace

bool wind_profiles(const profiles::Library& lib, const profiles::ReportSummary& report, const ExportOptions& opt,
                   ProfileSet& set, Refusal& no) {
  // Clears what an earlier call left. After a refusal the set may hold the paths finished up to
  // then, so it counts only when the result is true.
  set = ProfileSet{};
  if (!same_run(lib, report, opt, no)) return false;
  if (report.database_kind != "vexa-wind") {
    no.why = "the report " + opt.report + " is of a " +
             (report.database_kind.empty() ? std::string("run without a database") : report.database_kind + " run") +
             ", not of the wind run that wrote " + opt.input;
    return false;
  }
  if (!report.has_key_values) {
    no.why = "the report " + opt.report +
             " lists no record keys (database.keys.values), from which the exact angles come; make it again with "
             "this version of cfdlink";
    return false;
  }
  for (std::size_t i = 0; i < lib.paths.size(); ++i) {
    const profiles::PathProfile& p = lib.paths[i];
    const profiles::ReportedPath& r = report.paths[i];
    ProfilePath out;
    out.number = p.number;
    out.id = p.id;
    out.face = r.face;
    // Tested before the values are looked at, so an unlocated path with infinite values costs a
    // warning and not the whole export.
    if (!r.known || !r.located || !face_angle(r.face, out.face_angle, out.horizontal)) {
      set.warnings.push_back(path_words(p) +
                             " is left out: the run located it on no building surface, so its "
                             "profile means nothing");
      continue;
    }
    if (!numbers_only(p, opt, no)) return false;

    // The exact angle of each entry: the record key relative to the face
    // (a record at 360 may have been filed at 360 as well) whose whole
    // degrees the library wrote, each used once, smallest first.
    std::map<long, std::vector<double>> by_degree;
    // On "+x" (90) a record at 45 gives -45 and then 315, and one at 120.5 gives 30.5, filed under
    // 30.
    for (double k : report.key_values) {
      double rel = k - out.face_angle;
      if (rel < 0.0) rel += 360.0;
      by_degree[static_cast<long>(std::trunc(rel))].push_back(rel);
      // On "+x" a record at 360 is filed as 270 and here as 360 too. On a face at 0 it is 360
      // already and is not added again.
      if (k == 360.0 && rel != 360.0) by_degree[360].push_back(360.0);
    }
    for (auto& [deg, list] : by_degree) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    std::map<long, std::size_t> used;
    std::vector<Point> points;
    for (const profiles::Entry& e : p.entries) {
      const long deg = static_cast<long>(std::trunc(e.key));
      auto it = by_degree.find(deg);
      // Counts the entries of this degree matched so far, from 0. With records at 30.2 and 30.7
      // the first key 30 takes 30.2 and the second 30.7; a third finds no angle left and is
      // refused.
      std::size_t& n = used[deg];
      if (e.key != static_cast<double>(deg) || it == by_degree.end() || n >= it->second.size()) {
        no.why = "the key " + shortest(e.key) + " of " + path_words(p) + " on face " + r.face + " in " + opt.input +
                 " is the angle of no record the report " + opt.report +
                 " lists; is it the report of the run "
                 "that wrote " +
                 opt.input + "?";
        return false;
      }
      points.push_back(Point{it->second[n++], divided(e.value, opt)});
    }
    // periodic_linear finds its neighbours by binary search, which needs ascending angles.
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.angle < b.angle; });
    // 360 closes the profile on 0: dropped where 0 is there, else it is 0.
    const bool has_zero = !points.empty() && points.front().angle == 0.0;
    std::vector<Point> folded;
    // 0, 90, 360 becomes 0, 90; 90, 360 becomes 0, 90 with the value of 360 now at 0. Inserting at
    // the front keeps the angles ascending.
    for (const Point& q : points) {
      if (q.angle < 360.0) {
        folded.push_back(q);
      } else if (!has_zero) {
        folded.insert(folded.begin(), Point{0.0, q.value});
      }
    }
    // Counted after folding: 0 and 360 alone are one angle, and the export is refused.
    if (folded.size() < 2) {
      no.why = path_words(p) + " of " + opt.input + " has " + std::to_string(folded.size()) + " wind angle" +
               (folded.size() == 1 ? "" : "s") + "; a profile needs at least two";
      return false;
    }
    out.points = std::move(folded);
    set.paths.push_back(std::move(out));
  }
  if (set.paths.empty()) {
    no.why = "no path of " + opt.input + " was located on a building surface: there is nothing to write";
    return false;
  }
  return true;
}

// Without a report no path can be judged, so none is dropped and the faces stay empty. Times go
// into Point::angle as they are, in library order, neither folded nor sorted.
bool time_profiles(const profiles::Library& lib, const profiles::ReportSummary* report, const ExportOptions& opt,
                   ProfileSet& set, Refusal& no) {
  set = ProfileSet{};
  if (report != nullptr && !same_run(lib, *report, opt, no)) return false;
  for (std::size_t i = 0; i < lib.paths.size(); ++i) {
    const profiles::PathProfile& p = lib.paths[i];
    ProfilePath out;
    out.number = p.number;
    out.id = p.id;
    if (report != nullptr) {
      const profiles::ReportedPath& r = report->paths[i];
      out.face = r.face;
      if (!r.known || !r.located || !face_angle(r.face, out.face_angle, out.horizontal)) {
        set.warnings.push_back(path_words(p) +
                               " is left out: the run located it on no building surface, so its "
                               "profile means nothing");
        continue;
      }
    }
    // A PYX path closes on its window average, which is no time's level.
    profiles::PathProfile timed = p;
    // Taken from a copy, as the library is const, and before the number check, so that an average
    // which is no number cannot refuse the export.
    if (lib.pyx && !timed.entries.empty()) timed.entries.pop_back();
    if (!numbers_only(timed, opt, no)) return false;
    for (const profiles::Entry& e : timed.entries) out.points.push_back(Point{e.key, e.value});
    set.paths.push_back(std::move(out));
  }
  if (set.paths.empty()) {
    no.why = "no path of " + opt.input + " is left to write";
    return false;
  }
  return true;
}

}  // namespace exporter
