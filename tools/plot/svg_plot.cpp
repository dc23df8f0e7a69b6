/*
 * Builds the whole SVG picture of a library as one string. render_svg has shared_axes derive
 * common axes from the paths to be drawn, lays the panels out row by row and hands each path to
 * the linear, polar or not-located form. The linear and polar forms pass their path through
 * prepare, which splits it at values that cannot be drawn and thins it, then map the result with
 * their own copies of the shared scales. nice_ticks chooses round tick values, and the first and
 * last of them become the ends of the axes. Nothing is kept between calls.
 */
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numbers>
#include <stdexcept>

#include "text_formats.h"

namespace plot {

using profiles::Entry;
using profiles::KeyKind;
using profiles::Library;
using profiles::PathProfile;
using tooltext::xml_escape;

namespace {

// Panel geometry; the plot area sits inside each panel.
constexpr double kPanelW = 300.0;
constexpr double kPanelH = 216.0;
// Taller than a linear panel because the circle's centre lies at 44 + 16 + 78 = 138 and its foot
// at 216, with the 180 label and two lines of axis text still below.
constexpr double kPolarPanelH = 276.0;
constexpr double kMargin = 16.0;
// In a linear panel these leave a plot area from x 62 to 286 and from y 44 to 174, that is 224 by
// 130 units.
constexpr double kLeft = 62.0, kRight = 14.0, kTop = 44.0, kBottom = 42.0;
// Past this the grid grows downwards only: 120 panels would ask for 11 columns and get 6, in 20
// rows.
constexpr int kMaxColumns = 6;

const char kColour[] = "#1f5fa8";
const char kAverageColour[] = "#c0392b";
// Wind angles in a library are relative to the face each path lies on.
const char kWindAngleLabel[] = "wind angle relative to the face (\u00B0)";

// The attribute makes the compiler check the arguments against the format: parameter 2 is the
// format, and the values start at parameter 3.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string& out, const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  // Returns the length the full text needs even when it does not fit, which decides between the
  // two ways below.
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return;
  // The terminator needs a byte as well, so 511 characters still fit and 512 go the longer way.
  if (static_cast<std::size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  // The first vsnprintf has used up the argument list, so it must be started again before the
  // second one.
  va_start(ap, format);
  std::vsnprintf(big.data(), big.size(), format, ap);
  va_end(ap);
  // Drops the place that was reserved for the terminator, which must not reach the SVG.
  big.pop_back();
  out += big;
}

// An entry needs both numbers to be drawn; the same test governs the axes, the curve and the
// closing average, so they agree on what counts.
bool finite(const Entry& e) { return std::isfinite(e.key) && std::isfinite(e.value); }

// Linear map from lo..hi onto a0..a1; halves keep lo..hi spans near the
// largest doubles finite.
struct Scale {
  // a0 may be larger than a1, which turns the axis round. lo and hi must differ, or fraction
  // divides by zero. Values outside lo..hi are not clamped and land outside a0..a1.
  double lo = 0.0, hi = 1.0, a0 = 0.0, a1 = 1.0;
  // With lo -1.5e308 and hi 1.5e308 the plain difference would overflow to infinity, while the
  // halves give 1.5e308.
  double fraction(double v) const { return (v / 2 - lo / 2) / (hi / 2 - lo / 2); }
  double map(double v) const { return a0 + fraction(v) * (a1 - a0); }
};

// Tick labels with just enough digits to tell neighbouring ticks apart.
// Very large or small ticks are shown as multiples of a power of ten that
// the axis label names, so labels stay short ("2" and "x10^-3", not "0.002").
class TickFormat {
 public:
  explicit TickFormat(const std::vector<double>& ticks) {
    double maxabs = 0.0, step = 0.0;
    for (double t : ticks) maxabs = std::max(maxabs, std::fabs(t));
    // The first pair speaks for all, so the ticks are expected to be evenly spaced, as nice_ticks
    // makes them.
    if (ticks.size() > 1) step = std::fabs(ticks[1] - ticks[0]);
    if (maxabs > 0.0 && std::isfinite(maxabs)) {
      int e = static_cast<int>(std::floor(std::log10(maxabs)));
      // Rounded down to a multiple of three. A largest tick of 250000 has e = 5, which gives
      // exponent 3 and the label 250; one of 0.004 has e = -3, which gives -3 and the label 4. One
      // of 20000 has e = 4 and is shown as it is.
      if (e >= 5 || e <= -3) exponent_ = 3 * static_cast<int>(std::floor(e / 3.0));
    }
    scale_ = std::pow(10.0, -exponent_);
    maxabs *= scale_;
    step *= scale_;
    if (maxabs > 0.0 && step > 0.0 && std::isfinite(maxabs) && std::isfinite(step)) {
      int whole = static_cast<int>(std::floor(std::log10(maxabs)));
      // Counts the places from the leading digit of the largest tick to that of the step. For
      // ticks up to 2 in steps of 0.5 that is 0 - (-1) + 1 = 2, enough for "1.5".
      int digits = whole - static_cast<int>(std::floor(std::log10(step))) + 1;
      // Keeps %g from turning to exponents for whole numbers: a largest tick of 200 with step 50
      // needs 2 digits by the rule above, but "%.2g" would print "2e+02", so it gets 3.
      if (maxabs < 1e6) digits = std::max(digits, whole + 1);
      // Fifteen digits are what a double holds reliably; more would print rounding noise.
      precision_ = std::clamp(digits, 1, 15);
    }
  }

  std::string operator()(double t) const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", precision_, t * scale_);
    return buf;
  }

  // "×10⁶" (UTF-8), or empty when the ticks are shown as they are.
  std::string power() const {
    // Callers test for the empty string to leave the power out of the axis label.
    if (exponent_ == 0) return {};
    static const char* const kSup[] = {"\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
                                       "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string s = "\u00D710";
    std::string digits = std::to_string(exponent_ < 0 ? -exponent_ : exponent_);
    if (exponent_ < 0) s += "\u207B";
    // The digits come from the magnitude, so each character indexes the table; the minus sign was
    // added separately. Exponent -6 gives "×10⁻⁶".
    for (char c : digits) s += kSup[c - '0'];
    return s;
  }

 private:
  int exponent_ = 0;
  double scale_ = 1.0;
  int precision_ = 6;
};

std::string value_label(const char* name, const TickFormat& f) {
  std::string p = f.power();
  return p.empty() ? std::string(name) : std::string(name) + " (" + p + ")";
}

std::string key_label(KeyKind keys, const TickFormat& f) {
  if (keys == KeyKind::WindAngle) return kWindAngleLabel;
  std::string p = f.power();
  return p.empty() ? std::string("time (s)") : "time (" + p + " s)";
}

// The scales hold only the data range here. Each panel takes a copy and sets a0 and a1 to its own
// drawing range, so the shared axes stay as they are.
struct Axes {
  Scale key, value;
  std::vector<double> key_ticks, value_ticks;
};

// One run of drawable entries, as the vertices that are drawn.
using Run = std::vector<Entry>;

// What prepare hands to a panel. vertices below drawable is how panel_note learns that the curve
// was thinned. average is meaningful only while has_average is true.
struct Drawn {
  std::vector<Run> runs;
  std::size_t drawable = 0;  // finite entries of the curve
  std::size_t vertices = 0;  // after thinning
  std::size_t bad = 0;       // entries that are not finite, the closing one included
  bool has_average = false;  // the closing window average, drawn apart
  Entry average;
};

// A PYX library closes each path with its window average at the last time:
// no sample, so it is no part of the curve.
bool closes_with_average(const Library& lib, const PathProfile& p) { return lib.pyx && !p.entries.empty(); }

// Splits a profile at entries that cannot be drawn and thins it when it has
// more entries than the panel can show: per key interval the first, lowest,
// highest and last entry stay, in their order, so peaks survive.
Drawn prepare(const Library& lib, const PathProfile& path, const Scale& key, std::size_t max_vertices) {
  Drawn d;
  std::size_t samples = path.entries.size();
  // The closing average is taken off before anything is counted, so it neither ends the curve nor
  // counts as a drawable sample. One that is not finite is counted in bad and not drawn.
  if (closes_with_average(lib, path)) {
    --samples;
    d.average = path.entries.back();
    d.has_average = finite(d.average);
    d.bad += d.has_average ? 0 : 1;
  }
  for (std::size_t i = 0; i < samples; ++i) d.drawable += finite(path.entries[i]) ? 1u : 0u;
  d.bad += samples - d.drawable;
  // Decided once for the whole path, so a profile at or below the limit keeps every finite entry.
  const bool thin = d.drawable > max_vertices;
  // Each interval yields up to four vertices, so a quarter as many intervals keeps an ascending
  // profile without gaps within the limit: 400 vertices mean 100 intervals. At least one is
  // needed, or buckets - 1 below would wrap round.
  const std::size_t buckets = std::max<std::size_t>(1, max_vertices / 4);
  auto bucket_of = [&](const Entry& e) {
    double f = std::clamp(key.fraction(e.key), 0.0, 1.0);
    // A key at the very end of the axis has f = 1 and would get the index after the last interval;
    // the minimum puts it in the last one. Keys outside the axis were already clamped to its ends.
    return std::min(buckets - 1, static_cast<std::size_t>(f * static_cast<double>(buckets)));
  };

  Run run;
  std::vector<Entry> group;
  auto flush_group = [&]() {
    if (group.empty()) return;
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 1; i < group.size(); ++i) {
      // Strict comparisons, so among equal extremes the first one stays.
      if (group[i].value < group[lo].value) lo = i;
      if (group[i].value > group[hi].value) hi = i;
    }
    std::size_t keep[4] = {0, lo, hi, group.size() - 1};
    // Sorting the indices restores the order of the entries and brings equal ones together, so
    // each is drawn once. Values 1, 5, 3 give 0, 0, 1, 2 after sorting, hence three vertices.
    std::sort(keep, keep + 4);
    for (int i = 0; i < 4; ++i) {
      if (i == 0 || keep[i] != keep[i - 1]) run.push_back(group[keep[i]]);
    }
    group.clear();
  };
  auto flush_run = [&]() {
    // The pending group belongs to the run that is ending; it must go in before the run is stored,
    // or its vertices would appear after the gap.
    flush_group();
    if (!run.empty()) {
      d.vertices += run.size();
      d.runs.push_back(std::move(run));
      // A vector that was moved from has unspecified contents, so it is emptied explicitly before
      // it is used again.
      run.clear();
    }
  };
  for (std::size_t i = 0; i < samples; ++i) {
    const Entry& e = path.entries[i];
    // Ends the run here, so the curve shows a gap instead of a line drawn across the missing
    // value.
    if (!finite(e)) {
      flush_run();
      continue;
    }
    if (!thin) {
      run.push_back(e);
      continue;
    }
    // Compares with the previous entry only. That is enough because a group is closed at each
    // change of interval; a key that jumps back starts a new group and the entries are not
    // reordered.
    if (!group.empty() && bucket_of(group.back()) != bucket_of(e)) flush_group();
    group.push_back(e);
  }
  // No later entry closes the last group and run, so this must be done after the loop.
  flush_run();
  return d;
}

const char* value_name(const Library& lib) { return lib.has_position ? "concentration" : "pressure"; }

std::string panel_title(const PathProfile& p) {
  // Two numbers of at most 20 characters and the fixed text make 51 characters, well within the
  // buffer.
  char buf[96];
  std::snprintf(buf, sizeof buf, "Path %ld (id %lld)", p.number, p.id);
  return buf;
}

std::string panel_note(const PathProfile& p, const Drawn& d) {
  std::string note;
  if (p.has_position) {
    appendf(note, "at (%.3g, %.3g, %.3g); ", p.position[0], p.position[1], p.position[2]);
  }
  appendf(note, "%ld %s", p.announced, p.announced == 1 ? "entry" : "entries");
  // For a thinned curve the reader is told how many vertices stand for the entries, so a missing
  // sample is not mistaken for missing data.
  if (d.vertices < d.drawable) appendf(note, "; %zu drawn (thinned)", d.vertices);
  if (d.bad > 0) appendf(note, "; %zu not finite", d.bad);
  return note;
}

// Opens the panel's group and leaves it open: the caller must append the closing tag after its own
// content. The translation makes all later coordinates relative to the panel's upper left corner.
void panel_head(std::string& out, const PathProfile& p, const Drawn& d, double x, double y, double h) {
  appendf(out, "<g class=\"panel\" id=\"path-%ld\" transform=\"translate(%.1f,%.1f)\">\n", p.number, x, y);
  // A stroke one unit wide is centred on its line, so the offset of 0.5 and the size less 1 keep
  // the frame exactly within the panel.
  appendf(out,
          "<rect class=\"frame\" x=\"0.5\" y=\"0.5\" width=\"%.1f\" height=\"%.1f\" fill=\"#ffffff\" "
          "stroke=\"#d0d0d0\"/>\n",
          kPanelW - 1, h - 1);
  out += "<text class=\"panel-title\" x=\"8\" y=\"17\" font-size=\"13\" font-weight=\"bold\">";
  out += xml_escape(panel_title(p));
  out += "</text>\n<text class=\"panel-note\" x=\"8\" y=\"32\" font-size=\"10\" fill=\"#555555\">";
  out += xml_escape(panel_note(p, d));
  out += "</text>\n";
}

void empty_note(std::string& out, double x, double y) {
  appendf(out,
          "<text class=\"empty\" x=\"%.1f\" y=\"%.1f\" font-size=\"11\" fill=\"#888888\" "
          "text-anchor=\"middle\">no entries to draw</text>\n",
          x, y);
}

// Complete in itself, unlike panel_head, as it closes its own group. The entries are not looked
// at, so values recorded for such a path cannot pass for data.
void not_located_panel(std::string& out, const PathProfile& p, double x, double y, double h) {
  appendf(out, "<g class=\"panel not-located\" id=\"path-%ld\" transform=\"translate(%.1f,%.1f)\">\n", p.number, x, y);
  appendf(out,
          "<rect class=\"frame\" x=\"0.5\" y=\"0.5\" width=\"%.1f\" height=\"%.1f\" fill=\"#eeeeee\" "
          "stroke=\"#c0c0c0\"/>\n",
          kPanelW - 1, h - 1);
  out += "<text class=\"panel-title\" x=\"8\" y=\"17\" font-size=\"13\" font-weight=\"bold\" fill=\"#888888\">";
  out += xml_escape(panel_title(p));
  out += "</text>\n";
  appendf(out,
          "<text class=\"not-located-label\" x=\"%.1f\" y=\"%.1f\" font-size=\"14\" fill=\"#888888\" "
          "text-anchor=\"middle\">not located</text>\n",
          kPanelW / 2, h / 2);
  appendf(out,
          "<text class=\"panel-note\" x=\"%.1f\" y=\"%.1f\" font-size=\"10\" fill=\"#888888\" "
          "text-anchor=\"middle\">the run found this opening on no building surface</text>\n",
          kPanelW / 2, h / 2 + 18);
  out += "</g>\n";
}

void markers(std::string& out, const std::vector<std::pair<double, double>>& pts) {
  // The points are already in panel coordinates; the caller decides by their number whether dots
  // are drawn at all.
  appendf(out, "<g class=\"markers\" fill=\"%s\">\n", kColour);
  for (const auto& [px, py] : pts) appendf(out, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2\"/>\n", px, py);
  out += "</g>\n";
}

// The closing window average: a hollow diamond apart from the samples' dots.
void average_marker(std::string& out, double px, double py) {
  // The path starts at the top corner, five units above the point, and goes round by right, bottom
  // and left, so the diamond is centred on the average.
  appendf(out,
          "<g class=\"closing-average\">\n<title>window average (closing entry, not a sample)</title>\n"
          "<path d=\"M%.2f,%.2f l5,5 l-5,5 l-5,-5 z\" fill=\"#ffffff\" stroke=\"%s\" stroke-width=\"1.5\"/>\n"
          "</g>\n",
          px, py - 5, kAverageColour);
}

void average_legend(std::string& out) {
  appendf(out,
          "<text class=\"closing-average-label\" x=\"%.1f\" y=\"17\" font-size=\"10\" fill=\"%s\" "
          "text-anchor=\"end\">\u25C7 window average</text>\n",
          kPanelW - 8, kAverageColour);
}

void polyline(std::string& out, const std::vector<std::pair<double, double>>& pts) {
  // A run of one vertex shows no line; it becomes visible through its marker, as long as markers
  // are drawn.
  appendf(out,
          "<polyline class=\"profile\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" "
          "stroke-linejoin=\"round\" points=\"",
          kColour);
  for (std::size_t i = 0; i < pts.size(); ++i)
    appendf(out, i ? " %.2f,%.2f" : "%.2f,%.2f", pts[i].first, pts[i].second);
  out += "\"/>\n";
}

void linear_panel(std::string& out, const Library& lib, const PathProfile& p, const Axes& ax, const PlotOptions& opt,
                  double x, double y) {
  // Copies, so that setting the drawing range does not touch the axes of the other panels.
  Scale ks = ax.key, vs = ax.value;
  ks.a0 = kLeft;
  ks.a1 = kPanelW - kRight;
  // SVG counts y downwards, so the lowest value maps to the bottom at 174 and the highest to the
  // top at 44.
  vs.a0 = kPanelH - kBottom;
  vs.a1 = kTop;
  // Must come before panel_head, whose note reports the counts of thinned and non-finite entries.
  Drawn d = prepare(lib, p, ks, opt.max_vertices);
  panel_head(out, p, d, x, y, kPanelH);

  const double left = ks.a0, right = ks.a1, top = vs.a1, bottom = vs.a0;
  TickFormat kf(ax.key_ticks), vf(ax.value_ticks);

  out += "<g class=\"axis-x\" font-size=\"10\" fill=\"#333333\">\n";
  for (double t : ax.key_ticks) {
    double px = ks.map(t);
    appendf(out, "<line class=\"grid\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\" stroke=\"#eeeeee\"/>\n", px, top,
            px, bottom);
    appendf(out, "<line class=\"tick\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\" stroke=\"#888888\"/>\n", px,
            bottom, px, bottom + 4);
    appendf(out, "<text class=\"tick-label\" x=\"%.2f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", px, bottom + 15,
            xml_escape(kf(t)).c_str());
  }
  appendf(out, "<text class=\"axis-label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
          (left + right) / 2, kPanelH - 6, xml_escape(key_label(lib.keys, kf)).c_str());
  out += "</g>\n<g class=\"axis-y\" font-size=\"10\" fill=\"#333333\">\n";
  for (double t : ax.value_ticks) {
    double py = vs.map(t);
    // The zero line matters most: it separates suction from pressure.
    appendf(out, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" y2=\"%.2f\" stroke=\"%s\"/>\n", left, py,
            right, py, t == 0.0 ? "#b0b0b0" : "#eeeeee");
    appendf(out, "<line class=\"tick\" x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" y2=\"%.2f\" stroke=\"#888888\"/>\n",
            left - 4, py, left, py);
    // The shift of 3.5 lowers the baseline so that the digits stand centred on their tick.
    appendf(out, "<text class=\"tick-label\" x=\"%.1f\" y=\"%.2f\" text-anchor=\"end\">%s</text>\n", left - 6, py + 3.5,
            xml_escape(vf(t)).c_str());
  }
  appendf(out,
          "<text class=\"axis-label\" x=\"14\" y=\"%.1f\" text-anchor=\"middle\" "
          "transform=\"rotate(-90 14 %.1f)\">%s</text>\n",
          (top + bottom) / 2, (top + bottom) / 2, xml_escape(value_label(value_name(lib), vf)).c_str());
  out += "</g>\n";
  appendf(out,
          "<rect class=\"plot-area\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
          "stroke=\"#888888\"/>\n",
          left, top, right - left, bottom - top);

  // A path may hold nothing but its closing average; the diamond is then drawn and the note would
  // be wrong.
  if (d.vertices == 0 && !d.has_average) empty_note(out, (left + right) / 2, (top + bottom) / 2);
  std::vector<std::pair<double, double>> all;
  for (const Run& r : d.runs) {
    std::vector<std::pair<double, double>> pts;
    for (const Entry& e : r) pts.emplace_back(ks.map(e.key), vs.map(e.value));
    polyline(out, pts);
    all.insert(all.end(), pts.begin(), pts.end());
  }
  // The limit applies to all runs together, and above it no dots are drawn at all. They come after
  // the lines so that they lie on top.
  if (!all.empty() && all.size() <= opt.max_markers) markers(out, all);
  if (d.has_average) {
    // The same scales as the curve serve here, because shared_axes took the closing entry into
    // account as well.
    average_marker(out, ks.map(d.average.key), vs.map(d.average.value));
    average_legend(out);
  }
  out += "</g>\n";
}

using Point = std::pair<double, double>;

// x0 must not exceed x1, nor y0 exceed y1; crosses and segment_box rely on that order.
struct Box {
  double x0, y0, x1, y1;
};

double point_segment(Point p, Point a, Point b) {
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double len2 = dx * dx + dy * dy;
  // The projection of p on the line through a and b, as a fraction of the segment; the clamp then
  // takes the nearer end for points beyond it. For p (5,3), a (0,0) and b (4,0) it is 1.25, cut to
  // 1, and the distance is measured to b. When a and b coincide, 0 gives the distance to a.
  double t = len2 > 0 ? ((p.first - a.first) * dx + (p.second - a.second) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.first - (a.first + t * dx), p.second - (a.second + t * dy));
}

// Whether segment a-b crosses the box (Liang-Barsky clipping).
bool crosses(Point a, Point b, const Box& r) {
  // t0..t1 is the part of the segment still inside the sides tested so far. For a (0,1), b (4,1)
  // and a box from (1,0) to (3,2), the left side raises t0 to 0.25, the right side lowers t1 to
  // 0.75, and the segment crosses.
  double t0 = 0.0, t1 = 1.0;
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.first - r.x0, r.x1 - a.first, a.second - r.y0, r.y1 - a.second};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this side: it is either wholly outside or not limited by it. A
    // segment of no length takes this way for all four sides, which makes the test one of a point
    // in the box.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
    } else {
      const double t = q[i] / p[i];
      // A negative p means the segment enters through this side, a positive one that it leaves.
      if (p[i] < 0.0) {
        t0 = std::max(t0, t);
      } else {
        t1 = std::min(t1, t);
      }
      if (t0 > t1) return false;
    }
  }
  return true;
}

double segment_box(Point a, Point b, const Box& r) {
  if (crosses(a, b, r)) return 0.0;
  const auto box_point = [&](Point p) {
    const double dx = std::max({r.x0 - p.first, 0.0, p.first - r.x1});
    const double dy = std::max({r.y0 - p.second, 0.0, p.second - r.y1});
    return std::hypot(dx, dy);
  };
  // When the two do not touch, the shortest distance starts at an end of the segment or at a
  // corner of the box, so these six candidates suffice.
  return std::min({box_point(a), box_point(b), point_segment({r.x0, r.y0}, a, b), point_segment({r.x1, r.y0}, a, b),
                   point_segment({r.x0, r.y1}, a, b), point_segment({r.x1, r.y1}, a, b)});
}

// Where a ring label stands along the ray at `angle`: beside the point, on
// the side away from the spokes' labels, and its box (9-point digits).
struct RingLabel {
  // x and y are where the text is anchored on its baseline. With end_anchor the text ends at x,
  // otherwise it starts there.
  double x, y;
  bool end_anchor;
  Box box;
};

RingLabel ring_label(Point at, double angle, std::size_t chars) {
  // Angles run clockwise from the top, so 0 to 180 is the right half, and the upper half lies on
  // both sides of 0. Labels on the right run to the right, the others to the left, away from the
  // centre line.
  const double a = std::fmod(angle, 360.0);
  const bool right = a > 0.0 && a < 180.0;
  const bool upper = a < 90.0 || a > 270.0;
  // An estimated width of 5.4 units per character; the real one depends on the viewer's font.
  const double w = 5.4 * static_cast<double>(chars);
  RingLabel l;
  l.end_anchor = !right;
  l.x = right ? at.first + 2 : at.first - 2;
  l.y = upper ? at.second - 2 : at.second + 9;
  // For a point at (150, 60) on the ray at 45 and three characters, the label starts at (152, 58)
  // and the box spans x 152 to 168.2 and y 50.5 to 60.
  l.box = Box{right ? l.x : l.x - w, l.y - 7.5, right ? l.x + w : l.x, l.y + 2.0};
  return l;
}

void polar_panel(std::string& out, const Library& lib, const PathProfile& p, const Axes& ax, const PlotOptions& opt,
                 double x, double y) {
  const double cx = kPanelW / 2;
  const double radius = 78.0;
  // The extra 16 units make room for the label of angle 0, which stands outside the circle.
  const double cy = kTop + 16 + radius;
  // The centre stands for the lowest tick, not for the value 0: with ticks from -1 to 1, the zero
  // ring has radius 39.
  Scale rs = ax.value;
  rs.a0 = 0.0;
  rs.a1 = radius;
  Scale ks = ax.key;  // only for thinning
  Drawn d = prepare(lib, p, ks, opt.max_vertices);
  panel_head(out, p, d, x, y, kPolarPanelH);
  TickFormat vf(ax.value_ticks);
  // Turns an angle and a radius into panel coordinates: 0 points up and 90 to the right, hence
  // sine for x and minus cosine for y.
  auto at = [&](double angle, double r) {
    double a = angle * std::numbers::pi / 180.0;
    return Point(cx + r * std::sin(a), cy - r * std::cos(a));
  };

  // The curve first: the ring labels keep clear of it.
  std::vector<std::vector<Point>> curves;
  for (const Run& r : d.runs) {
    std::vector<Point> pts;
    // A negative radius would place the point on the opposite side of the circle, so it is held at
    // the centre.
    for (const Entry& e : r) pts.push_back(at(e.key, std::max(0.0, rs.map(e.value))));
    curves.push_back(std::move(pts));
  }
  // A wind profile goes round: its last entry joins its first across 360
  // (a segment of its own, so each profile vertex stays one entry), unless
  // an entry that cannot be drawn stands at either end or the two meet.
  // A profile over part of the circle only stays open: the joint may be no
  // wider than its widest step.
  double widest = 0.0;
  // Measured on the entries themselves, since steps between thinned vertices would be wider and
  // could close an open profile.
  for (std::size_t k = 1; k < p.entries.size(); ++k) {
    widest = std::max(widest, p.entries[k].key - p.entries[k - 1].key);
  }
  std::vector<Point> closure;
  // Entries at 0, 30 up to 330 leave a joint of 30, within 1.5 times the widest step, and are
  // closed. Entries at 0, 10 up to 90 leave 270 against a limit of 15 and stay open. Two entries
  // are too few to go round.
  if (!curves.empty() && p.entries.size() > 2 && finite(p.entries.front()) && finite(p.entries.back()) &&
      p.entries.front().key + 360.0 - p.entries.back().key <= 1.5 * widest) {
    const Point a = curves.back().back(), b = curves.front().front();
    // Compared in drawing units: ends closer than 0.01 already meet on the picture.
    if (std::hypot(a.first - b.first, a.second - b.second) > 0.01) closure = {a, b};
  }
  // The joint is drawn apart from the curves, but a label on it would be just as hard to read, so
  // it counts as an obstacle too.
  std::vector<std::vector<Point>> obstacles = curves;
  if (!closure.empty()) obstacles.push_back(closure);

  const std::size_t rings = ax.value_ticks.size();
  // Indices of the rings that get a number. Of seven ticks, 6, 4, 2 and 0 pass the first test;
  // tick 0 lies at the centre, fails the second and sets centre_named.
  std::vector<std::size_t> labelled;
  bool centre_named = false;
  for (std::size_t i = 0; i < rings; ++i) {
    // Every other ring when they are many, the outer one always.
    if (rings > 5 && (rings - 1 - i) % 2 != 0) continue;
    // The centre's value would sit where every curve passes: the axis label names it.
    if (rs.map(ax.value_ticks[i]) < 6.0) {
      centre_named = true;
      continue;
    }
    labelled.push_back(i);
  }
  // The ray whose labels stand farthest from the curve, between the spokes;
  // the diagonal between 0 and 90 wins a tie.
  static const double kRays[] = {45,    135,   225, 315, 22.5, 67.5, 112.5, 157.5, 202.5, 247.5,
                                 292.5, 337.5, 10,  80,  100,  170,  190,   260,   280,   350};
  // Any distance beats -1, so the first ray is accepted even when the curve crosses its labels.
  // Without a curve every distance is infinite, no later ray is better and 45 stays.
  double best_ray = 45.0, best_clear = -1.0;
  for (double ray : kRays) {
    double clear = INFINITY;
    for (std::size_t i : labelled) {
      // Uses the same function and text as the drawing below, so the boxes tested are those of the
      // labels drawn.
      const RingLabel l = ring_label(at(ray, rs.map(ax.value_ticks[i])), ray, vf(ax.value_ticks[i]).size());
      for (const auto& c : obstacles) {
        for (std::size_t k = 0; k + 1 < c.size(); ++k) clear = std::min(clear, segment_box(c[k], c[k + 1], l.box));
        // A curve of one vertex has no segments and would otherwise be overlooked.
        if (c.size() == 1) clear = std::min(clear, segment_box(c[0], c[0], l.box));
      }
    }
    // A later ray must gain more than half a unit, which lets the earlier entries of kRays win
    // near ties.
    if (clear > best_clear + 0.5) {
      best_clear = clear;
      best_ray = ray;
    }
  }

  out += "<g class=\"rings\" font-size=\"9\" fill=\"#666666\">\n";
  for (std::size_t i = 0; i < rings; ++i) {
    const double t = ax.value_ticks[i];
    double r = rs.map(t);
    // A ring at the centre would be no more than a dot, so it is left out.
    if (r > 0.5) {
      // The outer ring is tested first, so it keeps its darker stroke even when its value is 0; a
      // zero ring further in is set off from the pale ones.
      const char* stroke = r >= radius - 0.5 ? "#888888" : t == 0.0 ? "#b0b0b0" : "#e2e2e2";
      appendf(out, "<circle class=\"ring\" cx=\"%.1f\" cy=\"%.1f\" r=\"%.2f\" fill=\"none\" stroke=\"%s\"/>\n", cx, cy,
              r, stroke);
    }
  }
  for (std::size_t i : labelled) {
    const std::string text = vf(ax.value_ticks[i]);
    const RingLabel l = ring_label(at(best_ray, rs.map(ax.value_ticks[i])), best_ray, text.size());
    appendf(out, "<text class=\"ring-label\" x=\"%.2f\" y=\"%.2f\"%s>%s</text>\n", l.x, l.y,
            l.end_anchor ? " text-anchor=\"end\"" : "", xml_escape(text).c_str());
  }
  out += "</g>\n<g class=\"axis-angle\" font-size=\"10\" fill=\"#333333\">\n";
  for (int angle = 0; angle < 360; angle += 90) {
    auto [ex, ey] = at(angle, radius);
    auto [lx, ly] = at(angle, radius + 12);
    appendf(out, "<line class=\"spoke\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#cccccc\"/>\n", cx, cy,
            ex, ey);
    appendf(out, "<text class=\"tick-label\" x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">%d</text>\n", lx, ly + 3.5,
            angle);
  }
  std::string radius_label = value_label(value_name(lib), vf);
  // The first tick is the value at the centre, whose ring has no label of its own.
  if (centre_named) radius_label += ", centre " + vf(ax.value_ticks.front());
  // Two lines: the angle's name alone is half a panel wide.
  appendf(out, "<text class=\"axis-label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">radius: %s</text>\n", cx,
          kPolarPanelH - 20, xml_escape(radius_label).c_str());
  appendf(out, "<text class=\"axis-label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">angle: %s</text>\n", cx,
          kPolarPanelH - 8, kWindAngleLabel);
  out += "</g>\n";

  // Set 30 units below the centre, clear of the horizontal spoke.
  if (d.vertices == 0) empty_note(out, cx, cy + 30);
  std::vector<Point> all;
  for (const auto& pts : curves) {
    polyline(out, pts);
    all.insert(all.end(), pts.begin(), pts.end());
  }
  if (!closure.empty()) {
    appendf(out,
            "<line class=\"closure\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" "
            "stroke-width=\"1.5\"/>\n",
            closure[0].first, closure[0].second, closure[1].first, closure[1].second, kColour);
  }
  if (!all.empty() && all.size() <= opt.max_markers) markers(out, all);
  out += "</g>\n";
}

// Axes shared by every panel, so panels compare at a glance.
Axes shared_axes(const Library& lib, const PlotOptions& opt) {
  // The limits start the wrong way round, so a minimum above its maximum afterwards means that no
  // entry was found.
  double kmin = INFINITY, kmax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
  for (const PathProfile& p : lib.paths) {
    // Values of a path drawn grey are not shown, so they must not stretch the axes of the others.
    if (opt.not_located.count(p.number) != 0) continue;
    for (const Entry& e : p.entries) {
      if (!finite(e)) continue;
      kmin = std::min(kmin, e.key);
      kmax = std::max(kmax, e.key);
      vmin = std::min(vmin, e.value);
      vmax = std::max(vmax, e.value);
    }
  }
  Axes ax;
  if (vmin > vmax) {
    vmin = 0.0;
    vmax = 1.0;
  }
  ax.value_ticks = nice_ticks(vmin, vmax, 4);
  if (lib.keys == KeyKind::WindAngle) {
    // The full circle is the least range, extended by whole quarters for keys outside it: a key of
    // 370 moves hi to 450.
    double lo = 0.0, hi = 360.0;
    if (kmin <= kmax) {
      lo = std::min(lo, std::floor(kmin / 90) * 90);
      hi = std::max(hi, std::ceil(kmax / 90) * 90);
    }
    // Only stray keys widen the axis; keep the ticks few.
    double step = 90.0;
    while ((hi - lo) / step > 8) step *= 2;
    // Half a step of slack keeps rounding from losing the tick at hi. Keys within 0 to 360 give 0,
    // 90, 180, 270 and 360.
    for (double t = lo; t <= hi + step / 2; t += step) ax.key_ticks.push_back(t);
  } else {
    // With no entry to go by, the finite ranges stated by the paths set the time axis, those of
    // grey paths included.
    if (kmin > kmax) {
      for (const PathProfile& p : lib.paths) {
        for (double r : {p.range_lo, p.range_hi}) {
          if (std::isfinite(r)) {
            kmin = std::min(kmin, r);
            kmax = std::max(kmax, r);
          }
        }
      }
    }
    // Not even a range was given; the unit span keeps the scale from having no width.
    if (kmin > kmax) {
      kmin = 0.0;
      kmax = 1.0;
    }
    ax.key_ticks = nice_ticks(kmin, kmax, 5);
  }
  // The axes end at ticks rather than at the data, so the outermost grid lines coincide with the
  // frame.
  ax.key.lo = ax.key_ticks.front();
  ax.key.hi = ax.key_ticks.back();
  ax.value.lo = ax.value_ticks.front();
  ax.value.hi = ax.value_ticks.back();
  return ax;
}

}  // namespace

// Returns at least two ascending values for a usable range. For -0.3 to 1.9 and target 4 the raw
// step is 0.55, which becomes 0.5, and the ticks run from -0.5 to 2 in six values: target guides
// the step and is no limit on the count.
std::vector<double> nice_ticks(double lo, double hi, int target) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {0.0, 1.0};
  if (hi < lo) std::swap(lo, hi);
  if (hi == lo) {
    // A single value gets room on both sides: 5 becomes 4.5 to 5.5, and 0 becomes -1 to 1.
    double d = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.1;
    lo -= d;
    hi += d;
  }
  // Halved before subtracting so that the difference itself cannot overflow. If doubling it does,
  // the next line returns the ends alone.
  double raw = (hi / 2 - lo / 2) * 2 / std::max(1, target);
  if (!std::isfinite(raw) || raw <= 0.0) return {lo, hi};
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double norm = raw / mag;
  // norm is the leading part of the raw step, from 1 up to 10, and is moved to 1, 2, 5 or 10 so
  // that the labels come out round.
  double step = (norm < 1.5 ? 1.0 : norm < 3.0 ? 2.0 : norm < 7.0 ? 5.0 : 10.0) * mag;
  double first = std::floor(lo / step) * step;
  double last = std::ceil(hi / step) * step;
  // Rounded because the quotient may lie slightly beside a whole number. It stays a double until
  // the checks have passed, since a NaN or a huge value must not be converted to int.
  double count = std::round((last - first) / step);
  // Spans too wide or too narrow for the doubles' precision get their ends only.
  if (!std::isfinite(first) || !std::isfinite(last) || !(count >= 1) || count > 100 || first + step == first) {
    // Also reached when adding the step does not change first, because every tick would then be
    // the same number.
    return {lo, hi};
  }
  std::vector<double> ticks;
  for (int i = 0; i <= static_cast<int>(count); ++i) {
    // Multiplied rather than added up, so rounding errors do not grow from tick to tick.
    double t = first + i * step;
    // Rounding can leave a tiny remainder in place of zero. The panels compare with 0.0 to pick
    // out the zero line, and the label would show the remainder.
    if (std::fabs(t) < step * 1e-9) t = 0.0;
    ticks.push_back(t);
  }
  return ticks;
}

std::string render_svg(const Library& lib, const PlotOptions& opt) {
  // A precondition for the caller: the polar form has no meaning for times, so this is refused
  // before any text is built.
  if (opt.polar && lib.keys != KeyKind::WindAngle) {
    throw std::invalid_argument("--polar needs a wind-angle library; this one is keyed by time");
  }
  const Axes ax = shared_axes(lib, opt);
  const std::size_t n = lib.paths.size();
  // Nearly square up to the limit: 10 paths give 4 columns and, with the row count rounded up, 3
  // rows.
  const int cols = n == 0 ? 1 : std::min<int>(kMaxColumns, static_cast<int>(std::ceil(std::sqrt(double(n)))));
  const auto ucols = static_cast<std::size_t>(cols);
  const std::size_t rows = n == 0 ? 0 : (n + ucols - 1) / ucols;
  const double panel_h = opt.polar ? kPolarPanelH : kPanelH;
  // True whenever fewer panels are drawn than the library has paths, whether a limit or a list was
  // the cause.
  const bool capped = n < static_cast<std::size_t>(lib.npaths);
  const bool noted = capped || !opt.selection.empty();
  // The note takes a third line of text, at y 58, so the panels start 16 units lower.
  const double header = noted ? 72.0 : 56.0;
  // One column would give a width of 332, too narrow for the heading lines; 520 is the least.
  const double width = std::max(520.0, 2 * kMargin + cols * kPanelW);
  // An empty library still gets the height of one row, where the message about it stands.
  const double height = header + std::max(1.0, static_cast<double>(rows)) * panel_h + kMargin;

  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  appendf(out,
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
          "font-family=\"sans-serif\">\n",
          width, height, width, height);
  std::string caption = opt.caption.empty() ? std::string("profile library") : opt.caption;
  out += "<title>" + xml_escape(caption) + "</title>\n";
  appendf(out, "<rect class=\"background\" x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"#fafafa\"/>\n", width,
          height);
  out += "<text class=\"caption\" x=\"16\" y=\"24\" font-size=\"15\" font-weight=\"bold\">" + xml_escape(caption) +
         "</text>\n";
  std::string summary = lib.pyx ? "PYX library" : "Vexa library";
  // Describes the whole library, not just the panels shown. It is escaped once, when it is added
  // to the picture, so the quotation marks added below may be written plainly.
  appendf(summary, ": %ld path%s, %lld %s; keys: %s; values: %s", lib.npaths, lib.npaths == 1 ? "" : "s", lib.nentries,
          lib.nentries == 1 ? "entry" : "entries", lib.keys == KeyKind::WindAngle ? "wind angles" : "times",
          value_name(lib));
  if (!lib.wind_label && lib.keys == KeyKind::WindAngle) summary += " (labelled \"Time(s)\", integer keys 0..360)";
  if (lib.pyx) summary += "; each path's last entry: its window average (\u25C7)";
  out += "<text class=\"summary\" x=\"16\" y=\"42\" font-size=\"11\" fill=\"#333333\">" + xml_escape(summary) +
         "</text>\n";
  if (noted) {
    std::string note;
    if (opt.selection.empty()) {
      appendf(note, "showing the first %zu of %ld paths", n, lib.npaths);
    } else {
      appendf(note, "showing %zu of %ld paths: ", n, lib.npaths);
      note += opt.selection;
    }
    out += "<text class=\"note\" x=\"16\" y=\"58\" font-size=\"11\" fill=\"#a33333\">" + xml_escape(note) + "</text>\n";
  }
  // No panels although the library has paths is a matter for the note above, not an empty library.
  if (n == 0 && !capped) {
    appendf(out,
            "<text class=\"empty\" x=\"16\" y=\"%.0f\" font-size=\"12\" fill=\"#888888\">the library has no "
            "paths</text>\n",
            header + 20);
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Panels fill the rows from left to right. With 4 columns, index 7 falls in column 3 of row 1,
    // so x is 16 + 3 * 300 = 916.
    double x = kMargin + static_cast<double>(i % ucols) * kPanelW;
    double y = header + static_cast<double>(i / ucols) * panel_h;
    // Tested first, so a path that was not located is shown grey in a polar picture too.
    if (opt.not_located.count(lib.paths[i].number) != 0) {
      not_located_panel(out, lib.paths[i], x, y, panel_h);
    } else if (opt.polar) {
      polar_panel(out, lib, lib.paths[i], ax, opt, x, y);
    } else {
      linear_panel(out, lib, lib.paths[i], ax, opt, x, y);
    }
  }
  out += "</svg>\n";
  return out;
}

}  // namespace plot
