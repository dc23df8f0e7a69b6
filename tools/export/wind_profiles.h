// A library's profiles made ready for a simulation program: the paths the run
// located, each with its face and its entries at their exact angles, and the
// arithmetic the writers share (angles on the circle, the linear periodic
// interpolation EnergyPlus evaluates).
#pragma once

#include <string>
#include <vector>

#include "profile_library.h"
#include "report_reader.h"

namespace exporter {

struct ExportOptions;

// A face of the report: its angle (the wind angle that blows straight onto
// it, clockwise from grid +y) and whether it is a roof or a floor, whose
// azimuth means nothing. False for a name that is no face.
bool face_angle(const std::string& face, double& angle, bool& horizontal);

struct Point {
  double angle = 0.0;  // degrees, [0, 360)
  double value = 0.0;
};

struct ProfilePath {
  long number = 0;  // place in the project file, from 1
  long long id = 0;
  std::string face;  // "+x", "top"; empty without a report
  double face_angle = 0.0;
  bool horizontal = false;
  std::vector<Point> points;  // ascending keys: exact relative angles, or times
};

struct ProfileSet {
  std::vector<ProfilePath> paths;     // those written, in library order
  std::vector<std::string> warnings;  // for the user, one sentence each
};

// Why an export cannot be made: the message, and whether it is a wrong use
// of the command line (then the help is offered).
struct Refusal {
  std::string why;
  bool usage = false;
};

// The located paths of a wind library at the exact angles its report's
// record keys give, each entry at 360 folded onto 0, values divided as the
// options ask. False with the refusal when library and report do not fit.
bool wind_profiles(const profiles::Library& lib, const profiles::ReportSummary& report, const ExportOptions& opt,
                   ProfileSet& set, Refusal& no);

// The paths of a time-keyed library, the PYX closing average left out, and
// with a report only the located ones.
bool time_profiles(const profiles::Library& lib, const profiles::ReportSummary* report, const ExportOptions& opt,
                   ProfileSet& set, Refusal& no);

// a on [0, 360): 360 itself, and what rounds to it, is 0.
double on_circle(double a);

// The value of a profile (points ascending on [0, 360)) at angle x, linear
// between neighbours and periodic over 360; a point's own value at its angle.
double periodic_linear(const std::vector<Point>& points, double x);

}  // namespace exporter
