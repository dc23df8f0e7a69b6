#include "inspect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "Heap.h"
#include "cdb_reader.h"
#include "driver.h"
#include "inspect_text.h"
#include "locator.h"
#include "path_names.h"
#include "pyx_reader.h"
#include "pyx_samples.h"
#include "vexa_records.h"
#include "wdb_reader.h"

namespace inspect {

namespace {

// ---- the captured console ----

// The last `max` bytes written to f; a line cut at the front is dropped.
std::string tail_of(std::FILE* f, long max) {
  std::fflush(f);
  if (std::fseek(f, 0, SEEK_END) != 0) return {};
  long size = std::ftell(f);
  if (size <= 0) return {};
  long from = size > max ? size - max : 0;
  std::fseek(f, from, SEEK_SET);
  std::string text(static_cast<std::size_t>(size - from), '\0');
  std::size_t got = std::fread(text.data(), 1, text.size(), f);
  text.resize(got);
  if (from > 0) {
    std::size_t nl = text.find('\n');
    text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
  }
  return text;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void erase_all(std::string& s, const char* what) {
  const std::size_t n = std::strlen(what);
  for (std::size_t at; (at = s.find(what)) != std::string::npos;) s.erase(at, n);
}

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// A stop's text ends in ",exit" (or ", exit") for the console; here it is a message.
std::string without_exit(std::string s) {
  s = trim(s);
  for (const char* tail : {", exit", ",exit"}) {
    std::size_t n = std::strlen(tail);
    if (s.size() >= n && s.compare(s.size() - n, n, tail) == 0) {
      s.erase(s.size() - n);
      break;
    }
  }
  return trim(s);
}

// The locator's message for a path on no surface, which it prints for every
// record: "Path 12 is not on a building surface, exit".
bool is_not_located_message(const std::string& line) {
  const std::string head = "Path ", tail = " is not on a building surface, exit";
  if (line.size() <= head.size() + tail.size() || !starts_with(line, head.c_str()) ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
  return number.find_first_not_of("-0123456789") == std::string::npos;
}

// The progress texts of the readers and the locator, which a stop's text
// follows: everything else on the console is the stop's own text.
bool is_progress(const std::string& line) {
  return starts_with(line, "Reading WDB file: ") || starts_with(line, "Reading CDB file: ") ||
         starts_with(line, "Reading CDB file created by PYX: ") ||
         starts_with(line, "The coordinates of the reference point: ") ||
         line == "Searching wind pressure/species level in RUV file" ||
         starts_with(line, "The number of species locations is: ") || is_not_located_message(line);
}

// The text of a stop, from the captured standard output and error stream.
std::string stop_text(std::FILE* out, std::FILE* err) {
  std::string kept;
  auto keep = [&](std::string line) {
    line = without_exit(line);
    if (line.empty()) return;
    if (!kept.empty()) kept += ' ';
    kept += line;
  };
  std::string text = tail_of(out, 1 << 16);
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() + 1 : nl + 1;
    // The species prompt ends without a line end; a stop may follow on its line.
    const char* prompt = "Choose index of species to generate WPPC file (1~";
    if (starts_with(line, prompt)) {
      std::size_t close = line.find("):");
      line = close == std::string::npos ? std::string() : line.substr(close + 2);
    }
    if (!is_progress(trim(line))) keep(line);
  }
  // The error stream holds the pauses and the FATAL reports.
  std::string e = tail_of(err, 1 << 14);
  erase_all(e, "\a");
  erase_all(e, "Press ENTER to continue...");
  at = 0;
  while (at < e.size()) {
    std::size_t nl = e.find('\n', at);
    keep(e.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? e.size() : nl + 1;
  }
  return kept;
}

// ---- one reading of the project and its database ----

struct Pass {
  std::unique_ptr<RunState> st = std::make_unique<RunState>();
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  bool stopped = false;
  std::string text;

  // The answers to the dialogue: Enter at the reference point's pause, then
  // the species of a Vexa CDB. Nothing is read after them: a stop's pause
  // finds the end of the input and returns.
  explicit Pass(int species) {
    if (in == nullptr || out == nullptr || err == nullptr) throw std::runtime_error("no temporary file");
    std::string script = "\n\n" + std::to_string(species) + "\n";
    std::fwrite(script.data(), 1, script.size(), in);
    std::rewind(in);
    st->in = in;
    st->out = out;
    st->err = err;
  }
  ~Pass() {
    st.reset();
    for (std::FILE* f : {in, out, err}) {
      if (f != nullptr) std::fclose(f);
    }
  }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  template <class F>
  bool attempt(F&& step) {
    try {
      step();
      return true;
    } catch (const RunStop&) {
      stopped = true;
      text = stop_text(out, err);
      return false;
    }
  }
};

bool read_project(Pass& pass, const std::string& project) {
  RunState& st = *pass.st;
  char cwd[144];
  if (getcwd(cwd, sizeof cwd) == nullptr || PathSetSep(st, cwd) == nullptr) PathSetSep(st, "\\");
  st.tolerance = 0.01;
  st.db_kind = 0;
  std::strcpy(st.pld_input, project.c_str());
  return pass.attempt([&] { read_project_file(st, false); });
}

void read_database(Pass& pass, const std::string& path, Kind kind, std::int32_t max_records) {
  RunState& st = *pass.st;
  std::snprintf(st.db_path, sizeof st.db_path, "%s", path.c_str());
  st.db_file = std::fopen(st.db_path, "rb");
  if (st.db_file == nullptr) {
    pass.stopped = true;
    pass.text = format("the database %s cannot be opened: %s", path.c_str(), std::strerror(errno));
    return;
  }
  st.source_kind = kind == Kind::Pyx ? '3' : '1';
  st.link_kind = kind == Kind::Wdb ? '1' : '2';
  pass.attempt([&] {
    switch (kind) {
      case Kind::Wdb:
        read_wdb(st, max_records);
        break;
      case Kind::VexaCdb:
        read_cdb(st, max_records);
        break;
      case Kind::Pyx:
        PyxSamples::open(st);
        read_pyx_cdb(st, max_records);
        break;
    }
  });
}

bool is_regular_or_missing(const std::string& path, bool& exists) {
  struct stat sb {};
  exists = stat(path.c_str(), &sb) == 0;
  return !exists || !S_ISDIR(sb.st_mode);
}

bool file_there(const std::string& path) {
  bool exists = false;
  return is_regular_or_missing(path, exists) && exists;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string extension_of(const std::string& path) {
  std::size_t base = path.find_last_of("/\\");
  base = base == std::string::npos ? 0 : base + 1;
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < base) return {};
  return lower(path.substr(dot));
}

std::string merged(RunState& st, const char* ext) {
  char name[1024];
  PathMerge(st, name, sizeof name, st.pld_drive, st.pld_dir, st.pld_name, ext);
  return name;
}

// ---- facts taken from a reading ----

void take_header(Report& r, const RunState& st) {
  r.have_header = true;
  r.cfd_ref = st.cfd_ref;
  r.db_kind = st.db_kind;
  r.angle_start = st.angle_start;
  r.angle_end = st.angle_end;
  r.angle_step = st.angle_step;
  r.time_step = st.time_step;
  r.time_start = st.time_start;
  r.time_end = st.time_end;
  r.nspecies = st.nspecies;
}

void take_grid(Report& r, const RunState& st) {
  r.have_grid = true;
  r.i_lo = st.i_lo;
  r.i_hi = st.i_hi;
  r.j_lo = st.j_lo;
  r.j_hi = st.j_hi;
  r.k_lo = st.k_lo;
  r.k_hi = st.k_hi;
  r.nblocks = st.nblocks;
  r.cells_lo[0] = st.p.ilo;
  r.cells_hi[0] = st.p.ihi;
  r.cells_lo[1] = st.p.jlo;
  r.cells_hi[1] = st.p.jhi;
  r.cells_lo[2] = st.p.klo;
  r.cells_hi[2] = st.p.khi;
  const RVec<double>* f[3] = {&st.xf, &st.yf, &st.zf};
  for (int a = 0; a < 3; ++a) {
    if (f[a]->exists() && f[a]->size() > 0) {
      r.extent_lo[a] = (*f[a])[f[a]->lo];
      r.extent_hi[a] = (*f[a])[f[a]->hi];
    }
  }
}

// Keys a Vexa header announces, counted as the reader counts them.
std::int64_t announced_keys(RunState& st) {
  if (st.db_kind == 0 && st.link_kind == '2') {
    if (!(st.time_end >= st.time_step) || !(st.time_step > 0.0)) return 0;
    // Counted as far as a summary needs: beyond that many it says nothing.
    constexpr std::int64_t kMost = std::int64_t{1} << 24;
    std::int64_t n = 0;
    double t = st.time_step;
    do {
      ++n;
      t += st.time_step;
    } while (t <= st.time_end && n <= kMost);
    return n > kMost ? -1 : n;
  }
  std::int64_t n = -1;
  try {
    n = vexa::count_float_keys(st, st.angle_start, st.angle_end, st.angle_step, false);
  } catch (const RunStop&) {
    n = -1;
  }
  return n;
}

// Records read completely, with their first and last keys.
void take_records(Report& r, const RunState& st, Kind kind) {
  r.have_records = true;
  if (kind == Kind::Pyx) {
    std::int64_t n = 0;
    const SampleNode* last = nullptr;
    for (const SampleNode* t = st.time_list; t != nullptr; t = t->next) {
      if (n == 0) r.first_key = t->value;
      last = t;
      ++n;
    }
    r.records = n;
    if (last != nullptr) r.last_key = last->value;
    r.last_seq = st.ntimes;
    return;
  }
  r.records = st.step;
  r.last_key = st.db_kind == 0 && kind == Kind::VexaCdb ? st.rec_time : static_cast<double>(st.step_key);
}

// ---- why an opening is on no surface ----

std::string side_of(double offset) {
  if (offset > 0) return "outside the block";
  if (offset < 0) return "inside the block";
  return "on the plane";
}

void explain(const RunState& st, Opening& o) {
  const Diagnosis& d = o.diag;
  if (!d.any_face) {
    o.hint = st.nblocks <= 0 ? "the database has no building blocks: no opening can be located in it"
                             : "no block of the database has its faces inside the grid: no opening can be "
                               "located in it";
    return;
  }
  if (!(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z))) {
    o.hint = "its coordinates are not all finite numbers: check its line in the project file";
    return;
  }
  const FaceGeometry& n = d.nearest;
  const std::string nearest = face_name(n.block, n.face);
  const double c[3] = {o.x, o.y, o.z};

  if (!n.in_extent) {
    // Off the side of the face: it has to move, by this much along each axis.
    std::string moves;
    for (int a = 0; a < 3; ++a) {
      if (n.miss[a] == 0.0) continue;
      moves += moves.empty() ? "it lies " : ", and ";
      moves += format("%s outside block %d along %s (%s = %s, the face ends at %s)",
                      g6(std::fabs(n.miss[a])).c_str(), n.block, kAxis[a], kAxis[a], g10(c[a]).c_str(),
                      g10(n.miss[a] < 0 ? n.low[a] : n.high[a]).c_str());
    }
    o.hint = moves + (n.on_plane ? "" : format("; it is also %s off the face's plane", g6(std::fabs(n.offset)).c_str())) +
             ": no tolerance locates it there; check its coordinates";
    return;
  }

  if (!n.on_plane) {
    // Within the face: only the distance to its plane keeps it off. Try the
    // tolerance proposed with the locator's own rules.
    const std::string t = tolerance_at_least(std::fabs(n.offset));
    const double tv = std::strtod(t.c_str(), nullptr);
    const PathLocation at = locate_point(st, o.x, o.y, o.z, tv);
    if (at.block == n.block && at.face == n.face) {
      o.hint = format("the tolerance would have to be at least %s (it is %s), or the opening be moved %s onto "
                      "the plane",
                      t.c_str(), g6(st.tolerance).c_str(), g6(std::fabs(n.offset)).c_str());
    } else if (at.block != 0) {
      o.hint = format("a tolerance of %s would locate it, but on %s; move it %s onto the plane of %s instead",
                      t.c_str(), face_name(at.block, at.face).c_str(), g6(std::fabs(n.offset)).c_str(),
                      nearest.c_str());
    } else {
      o.hint = format("even a tolerance of %s would not locate it there, as another face of block %d would then "
                      "decide first; move it %s onto the plane",
                      t.c_str(), n.block, g6(std::fabs(n.offset)).c_str());
    }
    return;
  }

  // On the nearest face's plane and within it: something else rejects the block.
  if (d.decider != 0 && d.decider != n.face) {
    const FaceGeometry& e = d.decided;
    std::string why = format("%s is tried first: the opening is within the tolerance of its plane (%s %s)",
                             face_name(e.block, e.face).c_str(), g6(std::fabs(e.offset)).c_str(),
                             side_of(e.offset).c_str());
    if (!e.in_extent) {
      o.why.push_back(why + format(" but outside that face by %s, so block %d is rejected before face %d is tried",
                                   misses(e).c_str(), e.block, n.face));
      o.hint = format("to locate it on face %d, move it more than the tolerance %s away from the plane of face %d",
                      n.face, g6(st.tolerance).c_str(), e.face);
    } else {
      o.why.push_back(why + ", and the cell just outside that face lies beyond the grid's cells");
      o.hint = format("block %d touches the edge of the grid at face %d: cfdlink samples no cell there", e.block,
                      e.face);
    }
    return;
  }
  // Both tests of its deciding face pass: the cell to sample is the obstacle.
  o.why.push_back(format("the cell just outside %s lies beyond the grid's cells", nearest.c_str()));
  o.hint = format("block %d touches the edge of the grid at face %d: cfdlink samples no cell there", n.block,
                  n.face);
}

void take_rows(Report& r, RunState& st, Kind kind, bool values) {
  r.have_rows = true;
  r.have_values = values;
  r.rows.clear();
  r.located = 0;
  for (long i = 1; i <= st.npaths; ++i) {
    Opening o;
    o.path = i;
    o.id = st.id[i];
    o.x = st.x[i];
    o.y = st.y[i];
    o.z = st.z[i];
    o.loc = path_location(st, i);
    if (o.loc.block != 0) {
      ++r.located;
      FaceGeometry g;
      if (face_geometry(st, o.loc.block, o.loc.face, o.x, o.y, o.z, g)) o.offset = g.offset;
      if (values) {
        o.has_value = true;
        o.value = kind == Kind::Pyx ? st.pyx_samples->list(i)->values()[0] : st.cp[1][i];
      }
    } else {
      o.diag = diagnose_point(st, o.x, o.y, o.z);
      explain(st, o);
    }
    r.rows.push_back(std::move(o));
  }
}

}  // namespace

const char* face_direction(int face) {
  static const char* const kNames[7] = {"?", "+y", "-y", "-x", "+x", "top", "bottom"};
  return face >= 1 && face <= 6 ? kNames[face] : kNames[0];
}

std::string tolerance_at_least(double d) {
  if (!(d > 0.0) || !std::isfinite(d)) return g6(d);
  const int e = static_cast<int>(std::floor(std::log10(d)));
  for (int digits = 2; digits <= 17; ++digits) {
    const int p = e - digits + 1;  // the last digit's place
    const double unit = std::pow(10.0, p);
    double q = std::ceil(d / unit);
    for (int bump = 0; bump < 3; ++bump, q += 1.0) {
      std::string text;
      if (e >= -9 && e <= 15) {
        text = p < 0 ? format("%.*f", -p, q * unit) : format("%.0f", q * unit);
      } else {
        text = format("%.*e", digits - 1, q * unit);
      }
      if (std::strtod(text.c_str(), nullptr) < d) continue;
      // Zeros after the point add nothing: 3.0 is 3, 0.010 is 0.01.
      if (text.find('.') != std::string::npos && text.find('e') == std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
      }
      return text;
    }
  }
  return format("%.17g", d);
}

bool starts_like_pyx(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char b[4];
  bool pyx = std::fread(b, 1, 4, f) == 4 && DbInput::decode<std::int32_t>(b) == 24;
  std::fclose(f);
  return pyx;
}

Report inspect_project(const Request& req) {
  Report r;
  r.first_only = req.first_only;
  auto fail = [&](int status, std::string text) {
    r.status = status;
    r.error = std::move(text);
    return r;
  };

  if (req.project.empty()) return fail(kUsage, "no PROJECT given");
  if (req.project.size() > sizeof(RunState{}.pld_input) - 1) {
    return fail(kUsage, format("the project file name is longer than %d characters",
                               static_cast<int>(sizeof(RunState{}.pld_input) - 1)));
  }
  if (req.db.size() > sizeof(RunState{}.db_path) - 1) {
    return fail(kUsage, format("the database name is longer than %d characters",
                               static_cast<int>(sizeof(RunState{}.db_path) - 1)));
  }

  Pass first(req.species);
  RunState& st = *first.st;
  if (!read_project(first, req.project)) {
    r.pld_path = st.pld_path;
    if (first.text.rfind("No PLD file has been found", 0) == 0) {
      return fail(kBadFile, format("the project file %s cannot be opened: %s", st.pld_path, std::strerror(ENOENT)));
    }
    return fail(kBadFile, first.text);
  }
  r.have_project = true;
  r.pld_path = st.pld_path;
  r.npaths = st.npaths;
  r.tolerance = st.tolerance;
  r.pld_ref = st.pld_ref;

  // Which database, and of which kind.
  std::string path;
  Kind kind = req.kind;
  if (!req.db.empty()) {
    path = req.db;
    if (!req.kind_given) {
      std::string ext = extension_of(path);
      if (ext == ".wdb") {
        kind = Kind::Wdb;
      } else if (ext == ".cdb") {
        kind = starts_like_pyx(path) ? Kind::Pyx : Kind::VexaCdb;
      } else {
        return fail(kUsage, format("the kind of %s cannot be told from its name; give --kind wdb, cdb or pyx",
                                   path.c_str()));
      }
    }
  } else if (req.kind_given) {
    path = merged(st, kind == Kind::Wdb ? ".wdb" : ".cdb");
  } else {
    const std::string wdb = merged(st, ".wdb"), cdb = merged(st, ".cdb");
    if (file_there(wdb)) {
      path = wdb;
      kind = Kind::Wdb;
      if (file_there(cdb)) {
        r.notes.push_back(format("%s lies beside it too; --kind %s reads that one", cdb.c_str(),
                                 starts_like_pyx(cdb) ? "pyx" : "cdb"));
      }
    } else if (file_there(cdb)) {
      path = cdb;
      kind = starts_like_pyx(cdb) ? Kind::Pyx : Kind::VexaCdb;
    } else {
      return fail(kBadFile, format("no database beside the project file: neither %s nor %s can be found",
                                   wdb.c_str(), cdb.c_str()));
    }
  }
  r.db_path = path;
  r.kind = kind;
  if (req.species_given && kind != Kind::VexaCdb) {
    return fail(kUsage, kind == Kind::Wdb ? "--species applies to a Vexa contaminant database; a wind database "
                                            "holds pressures only"
                                          : "--species applies to a Vexa contaminant database; cfdlink always "
                                            "takes the first species of a PYX stream");
  }
  r.species = kind == Kind::Wdb ? 0 : kind == Kind::Pyx ? 1 : req.species;
  bool exists = false;
  if (!is_regular_or_missing(path, exists)) return fail(kBadFile, format("the database %s is a folder", path.c_str()));
  if (!exists) {
    return fail(kBadFile, format("the database %s cannot be opened: %s", path.c_str(), std::strerror(ENOENT)));
  }

  // The first record: the geometry and the first values.
  read_database(first, path, kind, 1);
  const bool pyx_geometry = kind == Kind::Pyx && (!first.stopped || st.time_list != nullptr);
  if (!first.stopped || pyx_geometry) {
    take_header(r, st);
    if (kind != Kind::Pyx) r.keys_announced = announced_keys(st);
    take_grid(r, st);
    bool values = !first.stopped && locations_known(st);
    if (kind == Kind::Pyx) {
      values = !first.stopped && st.pyx_samples != nullptr && st.pyx_samples->list(1) != nullptr;
    }
    if (locations_known(st) || first.attempt([&] { locate_paths(st); })) {
      take_rows(r, st, kind, values);
      if (st.time_list != nullptr) r.first_key = st.time_list->value;
      if (kind != Kind::Pyx && st.step >= 1) {
        r.first_key = st.db_kind == 0 && kind == Kind::VexaCdb ? st.rec_time : static_cast<double>(st.step_key);
      }
    }
  }
  auto database_stop = [&](Pass& pass, bool later) {
    RunState& s = *pass.st;
    if (kind == Kind::VexaCdb && pass.text.find("Standard input has ended before a species was chosen") == 0) {
      const int highest = s.nspecies < 5 ? s.nspecies : 5;
      return fail(kUsage, format("--species %d cannot be chosen: the database %s holds %d species, of which "
                                 "cfdlink accepts 1 to %d",
                                 req.species, path.c_str(), s.nspecies, highest));
    }
    std::string text = pass.text;
    if (text.empty()) {
      // A Vexa database that ends at a record marker: cfdlink ends without a word.
      if (s.step == 0) {
        text = format("the database %s holds no record: it ends after its header", path.c_str());
      } else {
        text = format("the database %s ends after record %d, before the record of key %s that its header "
                      "announces",
                      path.c_str(), s.step, g6(static_cast<double>(s.angle_cur)).c_str());
      }
      text += " (cfdlink ends there without a message and writes no library)";
    }
    if (later) text = "reading on, cfdlink would stop: " + text;
    if (kind == Kind::VexaCdb && starts_like_pyx(path)) text += "; the file starts like a PYX stream (--kind pyx)";
    if (kind == Kind::Pyx && !starts_like_pyx(path)) text += "; the file does not start like a PYX stream";
    return fail(kBadFile, text);
  };
  if (first.stopped) return database_stop(first, false);

  if (kind == Kind::Pyx && st.time_list == nullptr) {
    return fail(kBadFile, format("the stream %s holds no time group: cfdlink would stop before writing its "
                                 "library (FATAL Max index(0) < min index(1): time_array)",
                                 path.c_str()));
  }

  // Every record, as a translation reads them, unless the first was all.
  const bool read_all = kind == Kind::Pyx ? false : !(st.angle_cur <= st.angle_end);
  if (req.first_only) {
    r.records = st.step >= 1 || st.time_list != nullptr ? 1 : 0;
  } else if (read_all) {
    take_records(r, st, kind);
  } else {
    Pass whole(req.species);
    if (!read_project(whole, req.project)) return database_stop(whole, true);
    read_database(whole, path, kind, 0);
    RunState& w = *whole.st;
    if (whole.stopped) return database_stop(whole, true);
    take_records(r, w, kind);
    // The rows describe the first record; say so when the last one differs.
    if (locations_known(w) && r.have_rows) {
      std::vector<long> moved;
      for (const Opening& o : r.rows) {
        const PathLocation l = path_location(w, o.path);
        if (l.block != o.loc.block || l.face != o.loc.face || l.ix != o.loc.ix || l.iy != o.loc.iy ||
            l.iz != o.loc.iz) {
          moved.push_back(o.path);
        }
      }
      if (!moved.empty()) {
        std::string list;
        for (std::size_t q = 0; q < moved.size() && q < 10; ++q) list += format("%s%ld", q ? ", " : "", moved[q]);
        if (moved.size() > 10) list += ", ...";
        r.notes.push_back(format("the blocks change between records: in the last record %zu path%s lie%s "
                                 "elsewhere (%s); the rows describe the first record",
                                 moved.size(), moved.size() == 1 ? "" : "s", moved.size() == 1 ? "s" : "",
                                 list.c_str()));
      }
    }
  }
  r.status = r.located == r.npaths ? kAllLocated : kSomeNotLocated;
  return r;
}

}  // namespace inspect
