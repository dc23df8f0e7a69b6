// The report of cfdlink-inspect, as text for a reader and as CSV rows.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "block_faces.h"
#include "inspect.h"
#include "inspect_text.h"

namespace inspect {

namespace {

// The shortest text that reads back as exactly v.
std::string exact(double v) {
  // Spelled out because to_chars may add a sign or a suffix to a NaN.
  if (std::isnan(v)) return "nan";
  // The shortest form of a double takes far fewer than 64 characters, so the conversion cannot run
  // out of room and its error code is not looked at.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Reads the run state for a Vexa contaminant database, so it may be called only once the
// database's header is known.
const char* kind_text(const Report& r) {
  switch (r.kind) {
    case Kind::Wdb: return "Vexa wind database (WDB)";
    case Kind::VexaCdb:
      return r.st->db_kind == 1 ? "Vexa contaminant database (CDB), steady: one record per wind angle"
                                : "Vexa contaminant database (CDB), transient: one record per output time";
    case Kind::Pyx: return "PYX record stream (CDB): one time group per output time";
  }
  return "";
}

// Whether the records are keyed by time; whatever is not keyed by angles counts as time. The run
// state must exist, as the row's keys depend on it.
bool time_keys(const Report& r) { return db_kinds::row(r.kind).keys(*r.st) != db_kinds::Keys::Angles; }

// A key of 45 reads "wind angle 45" or "time 45 s", depending on the database.
std::string key_text(const Report& r, double key) {
  return time_keys(r) ? "time " + g6(key) + " s" : "wind angle " + g6(key);
}

std::string range(long lo, long hi) { return format("%ld..%ld", lo, hi); }

// Ten digits instead of six, since map coordinates are large numbers whose small differences
// matter.
std::string point(const Point3& p) { return "X=" + g10(p.x) + " Y=" + g10(p.y) + " Z=" + g10(p.z); }

// Pads the name to 16 characters to line the values up; a longer name is not cut but pushes its
// value to the right.
void field(std::FILE* out, const char* name, const std::string& value) {
  std::fprintf(out, "  %-16s %s\n", name, value.c_str());
}

std::string cell_text(const PathLocation& l) { return format("%ld,%ld,%ld", l.ix, l.iy, l.iz); }

// "face 3 (-x) of block 2, 1.58114 away: 1.5 off its plane (outside the block), outside its extent by 0.5 along y"
std::string nearest_text(const FaceGeometry& n) {
  // The distance joins both parts that follow it: 1.5 off the plane and 0.5 along y give sqrt(2.25
  // + 0.25) = 1.58114.
  std::string s = face_of_block(n.block, n.face) + ", " + g6(n.gap) + " away: ";
  // Compared with exactly zero: an opening slightly off the plane but within the tolerance still
  // gets its distance stated.
  if (n.offset == 0.0) {
    s += "on its plane";
  } else {
    s += g6(std::fabs(n.offset)) + " off its plane (" + (n.offset > 0 ? "outside" : "inside") + " the block)";
  }
  const std::string miss = misses(n);
  s += miss.empty() ? ", within its extent" : ", outside its extent by " + miss;
  return s;
}

// Text without a comma, quote or line break passes unchanged. Otherwise it is wrapped in quotes
// and inner quotes are doubled: a,"b" becomes "a,""b""".
std::string csv_quote(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

}  // namespace

// First the fields with the lines they came from, then what looks wrong about the layout.
// print_text calls it both for a project that was read and for one that was not.
void print_trace(const Report& r, std::FILE* out) {
  if (!r.have_trace) return;
  for (const FieldLine& f : fields_as_read(r.trace)) field(out, f.where.c_str(), f.what);
  for (const Finding& f : r.trace.findings) field(out, "layout", f.text);
}

// Prints as far as the inspection got: the project, then the database, then the openings,
// returning at the first of these that is absent. The have_ flags must be tested before the parts
// they stand for are used, the run state above all.
void print_text(const Report& r, std::FILE* out) {
  if (r.status == kUsage) return;
  if (!r.have_project) {
    // The project could not be used, but the trace can still show which line each field was taken
    // from, which is what the user needs to mend it.
    if (r.have_trace) {
      std::fprintf(out, "Project   %s as read\n", r.project_path.c_str());
      print_trace(r, out);
    }
    return;
  }
  const RunState& st = *r.st;
  std::fprintf(out, "Project   %s: %d opening%s, tolerance %s, reference point %s %s %s\n", st.pld_path.c_str(),
               st.npaths, st.npaths == 1 ? "" : "s", g6(st.tolerance).c_str(), g10(st.pld_ref.x).c_str(),
               g10(st.pld_ref.y).c_str(), g10(st.pld_ref.z).c_str());
  print_trace(r, out);
  if (!r.have_header) return;
  std::fprintf(out, "Database  %s: %s\n", r.db_path.c_str(), kind_text(r));
  if (r.have_header) {
    if (r.kind == Kind::Pyx) {
      field(out, "reference point", point(st.cfd_ref) + " (the stream's own; the openings are moved by the project's)");
      field(out, "keys", "times " + g6(st.time_start) + " to " + g6(st.time_end) + " s, as its record 2 states");
    } else {
      field(out, "reference point", point(st.cfd_ref));
      // A negative count means that the database announces none, and nothing is added.
      std::string announced =
          r.keys_announced >= 0 ? format(" (%lld announced)", static_cast<long long>(r.keys_announced)) : "";
      if (time_keys(r)) {
        field(out, "keys", "output times every " + g6(st.time_step) + " s up to " + g6(st.time_end) + " s" + announced);
      } else {
        field(out, "keys",
              "wind angles " + g6(st.angle_start) + " to " + g6(st.angle_end) + ", step " + g6(st.angle_step) +
                  announced);
      }
    }
  }
  if (r.have_records) {
    const char* unit = r.kind == Kind::Pyx ? "time group" : "record";
    std::string text = format("%lld %s%s read", static_cast<long long>(r.records), unit, r.records == 1 ? "" : "s");
    // With no record read the first and last keys hold nothing to show.
    if (r.records > 0) {
      text += time_keys(r) ? ", times " + g6(r.first_key) + " to " + g6(r.last_key) + " s"
                           : ", wind angles " + g6(r.first_key) + " to " + g6(r.last_key);
    }
    if (r.kind == Kind::Pyx && r.records > 0) text += format(", last sequence number %d", r.last_seq);
    field(out, "records", text);
  } else if (r.first_only && r.have_rows) {
    field(out, "records", "the first only (--first): " + key_text(r, r.first_key));
  }
  if (r.have_grid) {
    const long lo[3] = {st.p.ilo, st.p.jlo, st.p.klo}, hi[3] = {st.p.ihi, st.p.jhi, st.p.khi};
    long n[3];
    // Both bounds belong to the range, hence the + 1: cells 2 to 11 are 10 cells.
    for (int a = 0; a < 3; ++a) n[a] = hi[a] - lo[a] + 1;
    // The first factor is widened before multiplying, so the product is formed in long long even
    // where long has 32 bits.
    field(out, "grid",
          format("i %s, j %s, k %s; cells i %s, j %s, k %s: %ld x %ld x %ld = %lld", range(st.i_lo, st.i_hi).c_str(),
                 range(st.j_lo, st.j_hi).c_str(), range(st.k_lo, st.k_hi).c_str(), range(lo[0], hi[0]).c_str(),
                 range(lo[1], hi[1]).c_str(), range(lo[2], hi[2]).c_str(), n[0], n[1], n[2],
                 static_cast<long long>(n[0]) * n[1] * n[2]));
    // The outermost faces of each axis.
    const RVec<double>* f[3] = {&st.xf, &st.yf, &st.zf};
    double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
      // An axis whose face vector is absent or empty keeps 0 to 0. The vectors carry their own
      // index bounds, so the ends are taken at lo and hi, not at 0 and size - 1.
      if (f[a]->exists() && f[a]->size() > 0) {
        low[a] = (*f[a])[f[a]->lo];
        high[a] = (*f[a])[f[a]->hi];
      }
    }
    field(out, "extent",
          format("x %s to %s, y %s to %s, z %s to %s", g10(low[0]).c_str(), g10(high[0]).c_str(), g10(low[1]).c_str(),
                 g10(high[1]).c_str(), g10(low[2]).c_str(), g10(high[2]).c_str()));
    field(out, "blocks", format("%d", st.nblocks));
  }
  if (r.have_header) {
    switch (r.kind) {
      case Kind::Wdb: field(out, "species", "none: wind pressures"); break;
      case Kind::VexaCdb:
        field(out, "species", format("%d per cell; species %d sampled", st.nspecies, r.species));
        break;
      case Kind::Pyx: field(out, "species", format("%d per cell; the first is sampled", st.nspecies)); break;
    }
  }
  for (const std::string& note : r.notes) field(out, "note", note);
  for (const PlausibilityWarning& w : r.warnings) field(out, "warning", w.text + " [" + w.code + "]");
  if (!r.have_rows) return;

  // The rows, in columns as wide as their widest entry.
  std::vector<std::vector<std::string>> table;
  // The headings are a row like the others, so they take part in the column widths. Their number,
  // 11, sets the number of columns.
  table.push_back({"path", "id", "line", "x", "y", "z", "block", "face", "distance", "cell", "value"});
  for (const Opening& o : r.rows) {
    std::vector<std::string> row = {format("%ld", o.path),
                                    format("%d", o.id),
                                    o.line > 0 ? format("%ld", o.line) : "-",
                                    g10(o.px),
                                    g10(o.py),
                                    g10(o.pz)};
    // Block 0 marks an opening on no building surface.
    if (o.loc.block != 0) {
      row.push_back(format("%d", o.loc.block));
      row.push_back(format("%d %s", o.loc.face, faces::direction(o.loc.face)));
      row.push_back(g6(o.offset));
      row.push_back(cell_text(o.loc));
      row.push_back(o.has_value ? g6(o.value) : "-");
    } else {
      // Five dashes stand for block, face, distance, cell and value, so that this row is as long
      // as a located one.
      for (int c = 0; c < 5; ++c) row.push_back("-");
    }
    table.push_back(row);
  }
  // Sized by the heading row; a row with more entries than that would index past the end here.
  std::vector<std::size_t> width(table[0].size(), 0);
  for (const auto& row : table)
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());

  std::fprintf(out, "\nOpenings (coordinates in the project frame, as the project file holds them");
  if (r.have_values) std::fprintf(out, "; values of the first record, %s", key_text(r, r.first_key).c_str());
  std::fprintf(out, ")\n");
  for (const auto& row : table) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const bool left = c == 7 || c == 9;  // face and cell read from the left
      std::string pad(width[c] - row[c].size(), ' ');
      line += c == 0 ? "" : "  ";
      // Numbers are padded in front, face and cell behind; with width 5, "12" becomes three blanks
      // and 12. The last column gets no padding behind it, which avoids trailing blanks.
      line += left ? row[c] + (c + 1 < row.size() ? pad : "") : pad + row[c];
    }
    std::fprintf(out, "%s\n", line.c_str());
  }

  const int off = st.npaths - r.located;
  std::fprintf(out, "\n%d opening%s: %d located, %d on no building surface\n", st.npaths, st.npaths == 1 ? "" : "s",
               r.located, off);
  for (const Opening& o : r.rows) {
    if (o.loc.block != 0) continue;
    std::fprintf(out, "\nPath %ld (id %d) is on no building surface\n", o.path, o.id);
    // Lines count from 1 and 0 means unknown, while the vector counts from 0. The upper bound
    // keeps the index inside the lines the trace holds.
    if (o.line > 0 && r.have_trace && o.line <= static_cast<long>(r.trace.lines.size())) {
      std::fprintf(out, "  line: %ld of %s: \"%s\"\n", o.line, r.project_path.c_str(),
                   r.trace.lines[static_cast<std::size_t>(o.line - 1)].c_str());
    }
    std::fprintf(out, "  at: x=%s y=%s z=%s in the project frame\n", project_number(o.px).c_str(),
                 project_number(o.py).c_str(), project_number(o.pz).c_str());
    if (o.off.diag.any_face) std::fprintf(out, "  nearest: %s\n", nearest_text(o.off.diag.nearest).c_str());
    for (const std::string& why : o.off.why) std::fprintf(out, "  why: %s\n", why.c_str());
    std::fprintf(out, "  hint: %s\n", o.off.hint.c_str());
  }
}

// One line per opening, always of 25 fields: 5 for the opening, 13 from whichever branch applies,
// then the line number, three project coordinates and three corrections. A column added to the
// heading must be added to each of the three branches too, or the later fields shift.
void print_csv(const Report& r, std::FILE* out) {
  if (!r.have_rows || r.status == kUsage) return;
  std::fputs(
      "path,id,x,y,z,located,block,face,direction,distance,i,j,k,value,miss_x,miss_y,miss_z,hint,line,"
      "project_x,project_y,project_z,fix_x,fix_y,fix_z\n",
      out);
  for (const Opening& o : r.rows) {
    std::vector<std::string> f = {format("%ld", o.path), format("%d", o.id), exact(o.x), exact(o.y), exact(o.z)};
    if (o.loc.block != 0) {
      f.insert(f.end(), {"yes", format("%d", o.loc.block), format("%d", o.loc.face), faces::direction(o.loc.face),
                         exact(o.offset), format("%ld", o.loc.ix), format("%ld", o.loc.iy), format("%ld", o.loc.iz),
                         o.has_value ? exact(o.value) : std::string(), "", "", "", ""});
    } else if (o.off.diag.any_face) {
      // For an opening marked "no", block, face, direction and distance describe the nearest face,
      // so a reader of the CSV has to look at the located column first.
      const FaceGeometry& n = o.off.diag.nearest;
      f.insert(f.end(), {"no", format("%d", n.block), format("%d", n.face), faces::direction(n.face), exact(n.offset),
                         "", "", "", "", exact(n.miss[0]), exact(n.miss[1]), exact(n.miss[2]), csv_quote(o.off.hint)});
    } else {
      f.insert(f.end(), {"no", "", "", "", "", "", "", "", "", "", "", "", csv_quote(o.off.hint)});
    }
    f.push_back(o.line > 0 ? format("%ld", o.line) : std::string());
    for (double v : {o.px, o.py, o.pz}) f.push_back(exact(v));
    // The corrected coordinates are ready-made text; without a correction the three fields stay
    // empty, which keeps the column count.
    for (int a = 0; a < 3; ++a) f.push_back(o.off.fix.found ? o.off.fix.text[a] : std::string());
    std::string line;
    for (std::size_t c = 0; c < f.size(); ++c) {
      if (c > 0) line += ',';
      line += f[c];
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
}

}  // namespace inspect
