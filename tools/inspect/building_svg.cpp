/*
 * Draws the building's blocks and the openings as one SVG document, returned as a string, in a
 * plan and two elevations. Blocks become boxes, openings become marks placed on or beside those
 * boxes, and the bounds of both give each view its scale and offset. A view then writes its shapes
 * in world coordinates inside a transformed group, and its labels, note and scale bar in page
 * coordinates after it. The two parts line up because the group's matrix and the View's page
 * functions use the same three numbers.
 */
#include "building_svg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "block_faces.h"
#include "text_formats.h"

namespace inspect {

using tooltext::xml_escape;

namespace {

// The page and the strip above the panels, which holds the caption and the summary line. The panel
// sizes in building_svg are fixed numbers chosen to fit these: 64 + 680 = 744 of 760 down, 624 +
// 600 = 1224 of 1240 across.
constexpr double kPageW = 1240, kPageH = 760;
constexpr double kHead = 64;
const char kLocated[] = "#1b7f3b";
const char kNotLocated[] = "#c62828";

// World coordinates exactly, so the geometry can be read back.
std::string num(double v) { return tooltext::shortest(v); }

// Page positions, where a hundredth of a unit is fine enough; world coordinates go through num
// instead.
std::string px(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// In building_svg a box marked as drawn has finite sides with lo <= hi on each axis, which
// std::clamp and the rectangle sizes rely on.
struct Box3 {
  double lo[3], hi[3];
};

// One panel: its place on the page and the mapping into it. One scale serves both axes, so shapes
// keep their proportions; page y grows downwards, hence the minus in page_y.
struct View {
  const char* id;
  const char* title;
  int h, v;  // axes across and up
  double x, y, w, h_px;
  // world -> page
  double s = 1, tx = 0, ty = 0;
  double page_x(double wx) const { return tx + s * wx; }
  double page_y(double wy) const { return ty - s * wy; }
};

const char* const kAxisName[3] = {"x", "y", "z"};

// Rounds to 1, 2, 5 or 10 times a power of ten: 4.5 gives 5, and 0.8 is 8 times 0.1 and gives 1. A
// target that is zero, negative or not finite gives 1, as its logarithm would be of no use.
double nice_length(double target) {
  if (!(target > 0) || !std::isfinite(target)) return 1;
  const double mag = std::pow(10.0, std::floor(std::log10(target)));
  const double n = target / mag;
  return (n < 1.5 ? 1 : n < 3.5 ? 2 : n < 7.5 ? 5 : 10) * mag;
}

// Label boxes already placed, hashed on a coarse grid.
class Occupied {
 public:
  // Searches the cells the box touches, not the whole list. The comparisons are strict, so boxes
  // that merely share an edge do not collide.
  bool free(double x0, double y0, double x1, double y1) const {
    for (long gx = cell(x0); gx <= cell(x1); ++gx) {
      for (long gy = cell(y0); gy <= cell(y1); ++gy) {
        auto it = grid_.find(key(gx, gy));
        if (it == grid_.end()) continue;
        for (std::size_t i : it->second) {
          const auto& b = boxes_[i];
          if (x0 < b[2] && b[0] < x1 && y0 < b[3] && b[1] < y1) return false;
        }
      }
    }
    return true;
  }
  // Enters the box in each cell it touches, so free finds it from any of them. It makes no test of
  // its own: ask free first. The grid holds indices, which stay valid when boxes_ grows.
  void take(double x0, double y0, double x1, double y1) {
    boxes_.push_back({x0, y0, x1, y1});
    for (long gx = cell(x0); gx <= cell(x1); ++gx) {
      for (long gy = cell(y0); gy <= cell(y1); ++gy) grid_[key(gx, gy)].push_back(boxes_.size() - 1);
    }
  }

 private:
  // floor, not a plain cast, so that -1 falls in cell -1 and not in cell 0 with the small positive
  // values. A box from 30 to 80 covers cells 1 to 3.
  static long cell(double v) { return static_cast<long>(std::floor(v / 24.0)); }
  // x takes the upper 32 bits and y the lower; the mask keeps the sign bits of a negative y out of
  // x's half.
  static long long key(long x, long y) { return (static_cast<long long>(x) << 32) ^ (y & 0xffffffffLL); }
  std::vector<std::array<double, 4>> boxes_;
  std::unordered_map<long long, std::vector<std::size_t>> grid_;
};

}  // namespace

std::string building_svg(const RunState& st, const std::vector<PictureOpening>& openings, const std::string& title,
                         std::size_t total, const std::string& chosen) {
  const long s = faces::low_shift(st);
  const bool pyx = faces::pyx_rules(st);
  // Block numbers count from 1, the slots from 0. A block that cannot be drawn keeps its slot, so
  // that the numbers still match.
  std::vector<Box3> blocks(static_cast<std::size_t>(std::max(0, st.nblocks)));
  std::vector<bool> drawn(blocks.size(), false);
  for (long j = 1; j <= st.nblocks; ++j) {
    faces::BlockFaces bf;
    if (!faces::block_faces(st, j, s, pyx, bf)) continue;
    Box3 b{{bf.xlo, bf.ylo, bf.zlo}, {bf.xhi, bf.yhi, bf.zhi}};
    bool ok = true;
    // NaN, infinite and inverted sides are turned away; a block of no thickness (lo == hi) passes.
    for (int a = 0; a < 3; ++a) ok = ok && std::isfinite(b.lo[a]) && std::isfinite(b.hi[a]) && b.lo[a] <= b.hi[a];
    if (!ok) continue;
    blocks[static_cast<std::size_t>(j - 1)] = b;
    drawn[static_cast<std::size_t>(j - 1)] = true;
  }
  // Null for block 0, a number out of range and a block not drawn, so one test covers the three
  // cases below.
  auto block_of = [&](int j) -> const Box3* {
    return j >= 1 && j <= static_cast<int>(blocks.size()) && drawn[static_cast<std::size_t>(j - 1)]
               ? &blocks[static_cast<std::size_t>(j - 1)]
               : nullptr;
  };

  // Where each opening is drawn: a located one on its face's plane, the
  // other where it stands, with the nearest point of its nearest face.
  struct Mark {
    // Points into the caller's openings, which outlive the marks.
    const PictureOpening* o;
    double at[3];
    bool located;
    bool has_near = false;
    double near[3] = {0, 0, 0};
  };
  std::vector<Mark> marks;
  long not_drawn = 0, located = 0;
  for (const PictureOpening& o : openings) {
    Mark m{&o, {o.x, o.y, o.z}, o.block != 0};
    // Left out before anything is counted as located: one NaN would spoil the scale of the views.
    if (!(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z))) {
      ++not_drawn;
      continue;
    }
    if (m.located) {
      ++located;
      // Moves the opening along the face's normal axis alone. If its block is not drawn or its
      // face number is outside 1 to 6, it stays at its own coordinates.
      if (const Box3* b = block_of(o.block); b != nullptr && o.face >= 1 && o.face <= 6) {
        const int a = faces::kFaceAxis[o.face];
        m.at[a] = faces::kFaceOutward[o.face] > 0 ? b->hi[a] : b->lo[a];
      }
    } else if (const Box3* b = block_of(o.near_block); b != nullptr && o.near_face >= 1 && o.near_face <= 6) {
      const int a = faces::kFaceAxis[o.near_face];
      // Clamping gives the nearest point of the box, and the next line then puts it on the face's
      // plane. For a box from 0 to 10 and its upper x face, an opening at (14, 3, 12) gets (10, 3,
      // 10).
      for (int k = 0; k < 3; ++k) m.near[k] = std::clamp(m.at[k], b->lo[k], b->hi[k]);
      m.near[a] = faces::kFaceOutward[o.near_face] > 0 ? b->hi[a] : b->lo[a];
      m.has_near = true;
    }
    marks.push_back(m);
  }

  // World bounds: the blocks and what is drawn of the openings.
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  auto grow = [&](const double* p) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  };
  for (std::size_t j = 0; j < blocks.size(); ++j) {
    if (!drawn[j]) continue;
    grow(blocks[j].lo);
    grow(blocks[j].hi);
  }
  for (const Mark& m : marks) {
    grow(m.at);
    if (m.has_near) grow(m.near);
  }
  for (int a = 0; a < 3; ++a) {
    // With nothing to draw the bounds are still infinite and inverted; 0 to 1 gives the views
    // something finite to scale.
    if (!(lo[a] <= hi[a])) {
      lo[a] = 0;
      hi[a] = 1;
    }
    double span = hi[a] - lo[a];
    // A flat extent gets a made-up width, as the scale divides by it: a lone opening at 50 has the
    // span 5 and the bounds 49.7 to 50.3.
    if (!(span > 0)) span = std::max(1.0, std::fabs(lo[a]) * 0.1);
    lo[a] -= 0.06 * span;
    hi[a] += 0.06 * span;
  }

  View views[3] = {
      {"plan", "Plan (x\u2013y), seen from above", 0, 1, 16, kHead, 600, 680},
      {"elevation-xz", "Elevation (x\u2013z), seen from \u2212y", 0, 2, 624, kHead, 600, 334},
      {"elevation-yz", "Elevation (y\u2013z), seen from +x", 1, 2, 624, kHead + 346, 600, 334},
  };
  for (View& v : views) {
    const double pad = 34;
    const double ww = hi[v.h] - lo[v.h], wh = hi[v.v] - lo[v.v];
    // The tighter direction decides. The plan has 532 by 594 free inside its padding and title
    // strip, so a world of 53.2 by 29.7 could take 10 or 20 and gets 10.
    v.s = std::min((v.w - 2 * pad) / ww, (v.h_px - 2 * pad - 18) / wh);
    if (!(v.s > 0) || !std::isfinite(v.s)) v.s = 1;
    // Puts the middle of the world's bounds in the middle of the panel, below the title strip. The
    // vertical offset adds where the horizontal one subtracts, because page_y is flipped.
    v.tx = v.x + v.w / 2 - v.s * (lo[v.h] + hi[v.h]) / 2;
    v.ty = v.y + 18 + (v.h_px - 18) / 2 + v.s * (lo[v.v] + hi[v.v]) / 2;
  }

  std::string out;
  out.reserve(4096 + marks.size() * 600);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(kPageW) + "\" height=\"" + px(kPageH) +
         "\" viewBox=\"0 0 " + px(kPageW) + " " + px(kPageH) + "\" font-family=\"sans-serif\">\n";
  out += "<title>" + xml_escape(title) + "</title>\n";
  out += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"" + px(kPageW) + "\" height=\"" + px(kPageH) +
         "\" fill=\"#fafafa\"/>\n";
  out += "<text class=\"caption\" x=\"16\" y=\"24\" font-size=\"15\" font-weight=\"bold\">" + xml_escape(title) +
         "</text>\n";
  // What remains after the other two groups; an opening with bad coordinates is in neither of
  // them.
  const long off = static_cast<long>(openings.size()) - located - not_drawn;
  std::string drawn_of = std::to_string(openings.size()) + " opening" + (openings.size() == 1 ? "" : "s");
  if (!chosen.empty()) drawn_of += " of " + std::to_string(total) + " (" + chosen + ")";
  std::string summary = std::to_string(st.nblocks) + " block" + (st.nblocks == 1 ? "" : "s") +
                        " of the first record, " + drawn_of + ": " + std::to_string(located) +
                        " located (green; a tick points out of its face), " + std::to_string(off) +
                        " on no building surface (red ring; a dashed line to its nearest face)";
  if (not_drawn > 0) summary += "; " + std::to_string(not_drawn) + " with coordinates that are not numbers, not drawn";
  out += "<text class=\"summary\" x=\"16\" y=\"44\" font-size=\"11\" fill=\"#333333\">" + xml_escape(summary) +
         "</text>\n";

  for (const View& v : views) {
    // The axis the viewer looks along, the one left of 0, 1 and 2: z for the plan, y and x for the
    // elevations.
    const int depth = 3 - v.h - v.v;
    out += "<g class=\"view\" id=\"" + std::string(v.id) + "\" data-across=\"" + kAxisName[v.h] + "\" data-up=\"" +
           kAxisName[v.v] + "\">\n";
    out += "<rect class=\"panel\" x=\"" + px(v.x) + "\" y=\"" + px(v.y) + "\" width=\"" + px(v.w) + "\" height=\"" +
           px(v.h_px) + "\" fill=\"#ffffff\" stroke=\"#d0d0d0\"/>\n";
    out += "<text class=\"view-title\" x=\"" + px(v.x + 8) + "\" y=\"" + px(v.y + 16) +
           "\" font-size=\"12\" font-weight=\"bold\">" + std::string(v.title) + "</text>\n";
    // Database coordinates from here on: x across, the second axis up.
    out += "<g class=\"world\" transform=\"matrix(" + num(v.s) + " 0 0 " + num(-v.s) + " " + num(v.tx) + " " +
           num(v.ty) + ")\">\n";
    // Blocks seen from the viewer's side: the farther ones first.
    std::vector<std::size_t> order;
    for (std::size_t j = 0; j < blocks.size(); ++j) {
      if (drawn[j]) order.push_back(j);
    }
    // Compares the side turned away from the viewer. From -y that is the high side, larger first;
    // from above and from +x it is the low side, smaller first. Ties keep block order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return depth == 1 ? blocks[a].hi[depth] > blocks[b].hi[depth] : blocks[a].lo[depth] < blocks[b].lo[depth];
    });
    // Strokes in the world's units, so that they are as wide on the page in every
    // viewer (not all of them know non-scaling strokes).
    auto pen = [&](double width_px) { return "stroke-width=\"" + num(width_px / v.s) + "\""; };
    // The group's matrix flips the second axis, so the rectangle starts at its low corner and
    // grows up the page. Text would come out mirrored here, which is why the labels follow outside
    // the group.
    for (std::size_t j : order) {
      const Box3& b = blocks[j];
      out += "<rect class=\"block\" data-block=\"" + std::to_string(j + 1) + "\" x=\"" + num(b.lo[v.h]) + "\" y=\"" +
             num(b.lo[v.v]) + "\" width=\"" + num(b.hi[v.h] - b.lo[v.h]) + "\" height=\"" + num(b.hi[v.v] - b.lo[v.v]) +
             "\" fill=\"#cfd8e3\" fill-opacity=\"0.75\" stroke=\"#4a5a70\" " + pen(1) + "/>\n";
    }
    // Page sizes turned into world units, like the strokes: at a scale of 10 the dot's radius of 3
    // is written as 0.3.
    const double r = 3.0 / v.s, ring = 6.0 / v.s, tick = 11.0 / v.s;
    // The located ones first: the rings of the others stay on top.
    std::vector<const Mark*> drawing;
    for (const Mark& m : marks) {
      if (m.located) drawing.push_back(&m);
    }
    for (const Mark& m : marks) {
      if (!m.located) drawing.push_back(&m);
    }
    for (const Mark* mp : drawing) {
      const Mark& m = *mp;
      if (!m.located && m.has_near) {
        out += "<line class=\"miss\" data-path=\"" + std::to_string(m.o->path) + "\" x1=\"" + num(m.at[v.h]) +
               "\" y1=\"" + num(m.at[v.v]) + "\" x2=\"" + num(m.near[v.h]) + "\" y2=\"" + num(m.near[v.v]) +
               "\" stroke=\"" + kNotLocated + "\" " + pen(1) + " stroke-dasharray=\"" + num(3 / v.s) + " " +
               num(2 / v.s) + "\"/>\n";
      }
      if (m.located && m.o->face >= 1 && m.o->face <= 6) {
        const int a = faces::kFaceAxis[m.o->face];
        // A face turned along the line of sight gets no tick in this view, since both ends would
        // fall on the same spot.
        if (a != depth) {
          double end[3] = {m.at[0], m.at[1], m.at[2]};
          end[a] += tick * faces::kFaceOutward[m.o->face];
          out += "<line class=\"direction\" data-path=\"" + std::to_string(m.o->path) + "\" x1=\"" + num(m.at[v.h]) +
                 "\" y1=\"" + num(m.at[v.v]) + "\" x2=\"" + num(end[v.h]) + "\" y2=\"" + num(end[v.v]) +
                 "\" stroke=\"" + kLocated + "\" " + pen(1.5) + "/>\n";
        }
      }
      out += "<circle class=\"" + std::string(m.located ? "opening located" : "opening not-located") +
             "\" data-path=\"" + std::to_string(m.o->path) + "\" data-id=\"" + std::to_string(m.o->id) + "\"";
      if (m.located)
        out += " data-block=\"" + std::to_string(m.o->block) + "\" data-face=\"" + std::to_string(m.o->face) + "\"";
      out += " cx=\"" + num(m.at[v.h]) + "\" cy=\"" + num(m.at[v.v]) + "\" r=\"" + num(m.located ? r : ring) + "\"";
      out += m.located ? std::string(" fill=\"") + kLocated + "\"/>\n"
                       : std::string(" fill=\"#ffffff\" fill-opacity=\"0.6\" stroke=\"") + kNotLocated + "\" " +
                             pen(2.5) + "/>\n";
    }
    out += "</g>\n";

    // Labels on the page: the ids, left out where they would cover another.
    Occupied taken;
    std::size_t shown = 0;
    std::string labels;
    // Openings off every surface first: they are what the picture is for.
    std::vector<const Mark*> by_need;
    for (const Mark& m : marks) {
      if (!m.located) by_need.push_back(&m);
    }
    for (const Mark& m : marks) {
      if (m.located) by_need.push_back(&m);
    }
    for (const Mark* m : by_need) {
      const std::string text = std::to_string(m->o->id);
      const double clear = m->located ? 4 : 7;  // beside the marker, a ring's wider
      const double lx = v.page_x(m->at[v.h]) + clear, ly = v.page_y(m->at[v.v]) - clear;
      // The width is an estimate of 5.6 a character at font size 9, as no text is measured here:
      // the id 123 takes 16.8.
      const double x1 = lx + 5.6 * static_cast<double>(text.size()), y0 = ly - 9;
      // Skips a label that would leave the panel or run into its title strip; the marker itself is
      // drawn already.
      if (lx < v.x || x1 > v.x + v.w || y0 < v.y + 20 || ly > v.y + v.h_px) continue;
      // First come, first kept: a label is never moved to make room. The same widened box is
      // tested and taken, so neighbours keep a small gap.
      if (!taken.free(lx - 1, y0 - 1, x1 + 1, ly + 2)) continue;
      taken.take(lx - 1, y0 - 1, x1 + 1, ly + 2);
      ++shown;
      labels += "<text class=\"label\" data-path=\"" + std::to_string(m->o->path) + "\" x=\"" + px(lx) + "\" y=\"" +
                px(ly) + "\" fill=\"" + (m->located ? "#20442b" : kNotLocated) + "\">" + xml_escape(text) + "</text>\n";
    }
    out += "<g class=\"labels\" font-size=\"9\">\n" + labels + "</g>\n";
    // Counts against the marks, so openings with bad coordinates are not missed here; the summary
    // line names them.
    if (shown < marks.size()) {
      out += "<text class=\"note\" x=\"" + px(v.x + v.w - 8) + "\" y=\"" + px(v.y + 16) +
             "\" font-size=\"10\" fill=\"#666666\" text-anchor=\"end\">ids of " + std::to_string(shown) + " of " +
             std::to_string(marks.size()) + " openings shown</text>\n";
    }
    // A scale bar and the axes' names.
    const double len = nice_length(90.0 / v.s);
    const double bx = v.x + 14, by = v.y + v.h_px - 12;
    out += "<g class=\"scale\" font-size=\"9\" fill=\"#333333\">\n<line x1=\"" + px(bx) + "\" y1=\"" + px(by) +
           "\" x2=\"" + px(bx + len * v.s) + "\" y2=\"" + px(by) + "\" stroke=\"#333333\" stroke-width=\"2\"/>\n";
    out += "<text x=\"" + px(bx) + "\" y=\"" + px(by - 4) + "\">" + xml_escape(num(len)) + " m</text>\n";
    out += "<text x=\"" + px(v.x + v.w - 10) + "\" y=\"" + px(v.y + v.h_px - 8) + "\" text-anchor=\"end\">" +
           kAxisName[v.h] + " \u2192, " + kAxisName[v.v] + " \u2191</text>\n</g>\n";
    out += "</g>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace inspect
