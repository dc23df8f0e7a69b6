/*
 * Builds the report on one project by running the run's own steps inside a Reading, which turns
 * each RunStop into a stored value. A first Reading reads the project file and one database
 * record, and from its state come the header facts, the openings' rows and the warnings. Unless
 * that record was the last or the request wants no more, a second Reading starts afresh and reads
 * every record for the count, the last key and any later stop. The project must be read before the
 * database, since the database's default path is formed from the project's name. The project's
 * trace must be in the report before the rows, which take their line numbers from it. At the end
 * the first state moves into the report.
 */
#include "inspect.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "block_faces.h"
#include "cdb_reader.h"
#include "db_kinds.h"
#include "driver.h"
#include "inspect_text.h"
#include "locator.h"
#include "path_names.h"
#include "pyx_samples.h"
#include "pyx_writer.h"
#include "vexa_records.h"

namespace inspect {

namespace {

// ---- one reading of the project and its database ----

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  // A text of blanks alone ends here; with a at npos the substr below would throw.
  if (a == std::string::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// A stop's message as one line: its lines joined.
std::string message_of(const RunStop& stop) {
  // Blank lines are dropped and the rest joined by one space: "a\n\n  b\n" gives "a b". A last
  // line without a newline sets `at` to the size, which ends the loop.
  std::string kept;
  std::size_t at = 0;
  const std::string& m = stop.message;
  while (at < m.size()) {
    const std::size_t nl = m.find('\n', at);
    const std::string line = trim(m.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? m.size() : nl + 1;
    if (line.empty()) continue;
    if (!kept.empty()) kept += ' ';
    kept += line;
  }
  return kept;
}

// The null device: a console nobody reads. (A temporary file would do, but
// Windows makes those in the drive's root, where a user may not write.)
#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

// The run's own steps with nothing to answer: the species is set beforehand,
// nothing pauses and the console goes to the null device; a stop comes
// back as a value.
struct Reading {
  std::unique_ptr<RunState> st = std::make_unique<RunState>();
  std::FILE* in = std::fopen(kNullDevice, "r");
  std::FILE* console = std::fopen(kNullDevice, "w");
  std::optional<RunStop> stop;

  explicit Reading(int species) {
    if (in == nullptr || console == nullptr) throw std::runtime_error("the null device cannot be opened");
    st->in = in;
    st->out = console;
    st->err = console;
    st->mode = RunMode::kInspect;
    st->species = species;
  }
  // The state goes before the streams it points to are closed. After keep() it is already null,
  // and only the streams are left to close.
  ~Reading() {
    st.reset();
    for (std::FILE* f : {in, console}) {
      if (f != nullptr) std::fclose(f);
    }
  }
  // A copy would close the same two streams a second time.
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  bool stopped() const { return stop.has_value(); }
  std::string text() const { return stop ? message_of(*stop) : std::string(); }

  // Catches RunStop only; other exceptions pass on to the caller. Success does not clear an
  // earlier stop, so stopped() stays true once a step has stopped.
  template <class F>
  bool attempt(F&& step) {
    try {
      step();
      return true;
    } catch (const RunStop& s) {
      stop = s;
      return false;
    }
  }

  // The run state for the report, which outlives the scratch console.
  std::unique_ptr<RunState> keep() {
    // The null-device streams close with this Reading, so the state must stop pointing at them
    // before it leaves. Nothing may use this Reading's st afterwards.
    st->in = stdin;
    st->out = stdout;
    st->err = stderr;
    return std::move(st);
  }
};

// True when all three steps ran. After a stop the state may already hold pld_path, which
// inspect_into uses to trace the text of a project that could not be read.
bool read_project(Reading& reading, const std::string& project) {
  RunState& st = *reading.st;
  return reading.attempt([&] {
    start_run(st);
    set_project_name(st, project.c_str());
    read_project_file(st, false);
  });
}

// The outcome is left in reading.stop. A max_records of 1 reads the first record, 0 reads them
// all.
void read_database(Reading& reading, const std::string& path, Kind kind, std::int32_t max_records) {
  RunState& st = *reading.st;
  const db_kinds::Row& row = db_kinds::row(kind);
  st.source_kind = row.source;
  st.link_kind = row.link;
  st.db_path = path;
  // A failed open comes back as false, not as a RunStop, so the stop is made by hand here, with
  // errno still that of the open.
  if (!open_database_file(st)) {
    reading.stop = make_stop(StopKind::kFile, StopCode::kDatabaseMissing,
                             format("the database %s cannot be opened: %s", path.c_str(), std::strerror(errno)));
    return;
  }
  reading.attempt([&] { ::read_database(st, max_records); });
}

// False only for an existing folder. When stat fails for whatever reason, the path counts as
// missing and the result is true, so callers must look at `exists` too.
bool is_regular_or_missing(const std::string& path, bool& exists) {
  struct stat sb {};
  exists = stat(path.c_str(), &sb) == 0;
  return !exists || !S_ISDIR(sb.st_mode);
}

bool file_there(const std::string& path) {
  bool exists = false;
  return is_regular_or_missing(path, exists) && exists;
}

// The database's path beside the project: the drive, folder and name parts in the state with
// another extension. It needs read_project to have run.
std::string merged(RunState& st, const char* ext) { return merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, ext); }

// ---- facts taken from a reading ----

// Keys a Vexa header announces, counted as the reader counts them.
std::int64_t announced_keys(RunState& st, Kind kind) {
  if (db_kinds::row(kind).keys(st) == db_kinds::Keys::OutputTimes) {
    // Counted as far as a summary needs: beyond that many it says nothing.
    constexpr std::int64_t kMost = std::int64_t{1} << 24;
    const std::int64_t n = count_output_times(st.time_step, st.time_end, kMost);
    // A count of exactly 16777216 is still reported; a greater one becomes -1, the report's "not
    // counted".
    return n > kMost ? -1 : n;
  }
  std::int64_t n = -1;
  // Caught here and not through attempt(), so a header whose keys cannot be counted leaves the
  // reading unstopped and the rest of the report goes on.
  try {
    n = vexa::count_float_keys(st, st.angle_start, st.angle_end, st.angle_step, false);
  } catch (const RunStop&) {
    n = -1;
  }
  return n;
}

// The key of the record just read: an output time is kept as a double.
double record_key(const RunState& st, Kind kind) {
  return db_kinds::row(kind).keys(st) == db_kinds::Keys::OutputTimes ? st.rec_time : static_cast<double>(st.step_key);
}

// Records read completely, with their first and last keys.
void take_records(Report& r, const RunState& st, Kind kind) {
  r.have_records = true;
  if (kind == Kind::Pyx) {
    std::int64_t n = 0;
    // An empty list gives 0 records and leaves first_key and last_key as they were.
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
  // By now the state holds the last record's key only; first_key was taken from the first reading.
  r.records = st.step;
  r.last_key = record_key(st, kind);
}

// The paths must be located before this is called. With `values` false the rows carry places but
// no samples.
void take_rows(Report& r, RunState& st, Kind kind, bool values) {
  r.have_rows = true;
  r.have_values = values;
  r.rows.clear();
  r.located = 0;
  const Point3 origin = project_frame_origin(st);
  for (long i = 1; i <= st.npaths; ++i) {
    Opening o;
    o.path = i;
    o.id = st.id[i];
    o.x = st.x[i];
    o.y = st.y[i];
    o.z = st.z[i];
    o.px = o.x - origin.x;
    o.py = o.y - origin.y;
    o.pz = o.z - origin.z;
    // Paths count from 1 and the trace's entries from 0, so path 1 is entry 0. The trace may hold
    // fewer paths than the run read.
    if (r.have_trace && static_cast<std::size_t>(i) <= r.trace.paths.size()) {
      // The numbers as the file holds them: moving into the database frame
      // and back again may change their last digit.
      const PathRead& p = r.trace.paths[static_cast<std::size_t>(i - 1)];
      o.line = p.read.line;
      // The trace's numbers replace the subtracted ones only when the entry was read in full and
      // its id agrees with the run's; otherwise the differences from the origin stay.
      if (p.read.got == 4 && p.id == o.id) {
        o.px = p.x;
        o.py = p.y;
        o.pz = p.z;
      }
    }
    o.loc = path_location(st, i);
    if (o.loc.block != 0) {
      ++r.located;
      FaceGeometry g;
      if (face_geometry(st, o.loc.block, o.loc.face, o.x, o.y, o.z, g)) o.offset = g.offset;
      // Only located openings get a value; the others get a diagnosis instead.
      if (values) {
        o.has_value = true;
        o.value = kind == Kind::Pyx ? st.pyx_samples->list(i)->values()[0] : st.cp[1][i];
      }
    } else {
      o.off = diagnose_opening(st, o.id, o.x, o.y, o.z);
    }
    r.rows.push_back(std::move(o));
  }
}

}  // namespace

namespace {

// False for a kind that has no sniff function.
bool starts_like(Kind kind, const std::string& path) {
  const db_kinds::Row& row = db_kinds::row(kind);
  return row.sniff != nullptr && row.sniff(db_kinds::read_head(path));
}

// The report of one project into r; `first` reads its first record.
void inspect_into(Report& r, Reading& first, const Request& req) {
  r.first_only = req.first_only;
  // Sets status and message only; what r already holds stays, so a failed report still shows how
  // far the reading came.
  auto fail = [&](int status, std::string text) {
    r.status = status;
    r.error = std::move(text);
  };

  if (req.project.empty()) return fail(kUsage, "no PROJECT given");

  RunState& st = *first.st;
  const bool project_read = read_project(first, req.project);
  {
    std::string text;
    // Done before the result of the reading is looked at, so that a project file the run stops on
    // is traced too.
    if (!st.pld_path.empty() && read_project_text(st.pld_path, text)) {
      r.trace = trace_project(text);
      r.have_trace = true;
      r.project_path = st.pld_path;
    }
  }
  if (!project_read) {
    // ENOENT is named outright because errno may have changed in the calls since the stop.
    if (first.stop->code == StopCode::kProjectMissing) {
      return fail(kBadFile,
                  format("the project file %s cannot be opened: %s", st.pld_path.c_str(), std::strerror(ENOENT)));
    }
    return fail(kBadFile, first.text());
  }
  r.have_project = true;

  // Which database, and of which kind.
  std::string path;
  Kind kind = req.kind;
  // A path given with a kind is taken as it is; without one, its name must tell the kind. A kind
  // alone picks the file beside the project with that kind's extension. With neither, the wind
  // database is tried first, then the other.
  if (!req.db.empty()) {
    path = req.db;
    if (!req.kind_given) {
      const db_kinds::Row* found = db_kinds::of_file(path);
      if (found == nullptr) {
        return fail(kUsage,
                    format("the kind of %s cannot be told from its name; give --kind wdb, cdb or pyx", path.c_str()));
      }
      kind = found->kind;
    }
  } else if (req.kind_given) {
    path = merged(st, db_kinds::row(kind).db_ext);
  } else {
    const char* cdb_ext = db_kinds::row(Kind::VexaCdb).db_ext;
    const std::string wdb = merged(st, db_kinds::row(Kind::Wdb).db_ext), cdb = merged(st, cdb_ext);
    if (file_there(wdb)) {
      path = wdb;
      kind = Kind::Wdb;
      if (file_there(cdb)) {
        r.notes.push_back(format("%s lies beside it too; --kind %s reads that one", cdb.c_str(),
                                 db_kinds::of_bytes(cdb_ext, cdb)->name));
      }
    } else if (file_there(cdb)) {
      path = cdb;
      // The extension alone does not settle the kind here, so of_bytes decides, and the kind may
      // differ from the one whose extension was used.
      kind = db_kinds::of_bytes(cdb_ext, cdb)->kind;
    } else {
      return fail(kBadFile, format("no database beside the project file: neither %s nor %s can be found", wdb.c_str(),
                                   cdb.c_str()));
    }
  }
  r.db_path = path;
  r.kind = kind;
  // Can be checked only now, since the kind may have come from the file.
  if (req.species_given && !db_kinds::row(kind).chooses_species) {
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
  // A PYX stream that stops after at least one time group still gives its grid and rows, though
  // without values; the other kinds must come through the first record without a stop.
  const bool pyx_geometry = kind == Kind::Pyx && (!first.stopped() || st.time_list != nullptr);
  if (!first.stopped() || pyx_geometry) {
    r.have_header = true;
    if (kind != Kind::Pyx) r.keys_announced = announced_keys(st, kind);
    r.have_grid = true;
    // Asked before locate_paths can run below: unless the reading itself located the paths, the
    // rows of a kind other than PYX carry no values.
    bool values = !first.stopped() && locations_known(st);
    if (kind == Kind::Pyx) {
      values = !first.stopped() && st.pyx_samples != nullptr && st.pyx_samples->list(1) != nullptr;
    }
    // A stop in locate_paths stays in `first` and ends the report at the stopped() test further
    // down.
    if (locations_known(st) || first.attempt([&] { locate_paths(st); })) {
      take_rows(r, st, kind, values);
      r.warnings = plausibility_warnings(st);
      if (st.time_list != nullptr) r.first_key = st.time_list->value;
      if (kind != Kind::Pyx && st.step >= 1) {
        r.first_key = record_key(st, kind);
      }
    }
  }
  // Words the stop of either reading; `later` marks one met by the second, after the first record
  // had been read well.
  auto database_stop = [&](Reading& reading, bool later) {
    const RunState& s = *reading.st;
    // A species beyond those the database lets one choose is a slip of the command line.
    if (reading.stop->code == StopCode::kSpeciesBeyond) {
      // The smaller of the species held and 5: with 8 held the message offers 1 to 5, with 3 held
      // 1 to 3.
      const int highest = s.nspecies < 5 ? s.nspecies : 5;
      return fail(kUsage, format("--species %d cannot be chosen: the database %s holds %d species, of which "
                                 "cfdlink accepts 1 to %d",
                                 req.species, path.c_str(), s.nspecies, highest));
    }
    std::string text = reading.text();
    if (reading.stop->code == StopCode::kEndAtMarker) {
      // A Vexa database that ends at a record marker: only the dialogue ends without a word.
      if (s.step == 0) {
        text = format("the database %s holds no record: it ends after its header", path.c_str());
      } else {
        text = format(
            "the database %s ends after record %d, before the record of key %s that its header "
            "announces",
            path.c_str(), s.step, g6(static_cast<double>(s.angle_cur)).c_str());
      }
      text += " (cfdlink writes no library; its dialogue ends there without a message)";
    }
    if (later) text = "reading on, cfdlink would stop: " + text;
    // Looks at the file's first bytes again, to hint at a wrongly chosen kind in both directions.
    const bool pyx_bytes = starts_like(Kind::Pyx, path);
    if (kind == Kind::VexaCdb && pyx_bytes) text += "; the file starts like a PYX stream (--kind pyx)";
    if (kind == Kind::Pyx && !pyx_bytes) text += "; the file does not start like a PYX stream";
    return fail(kBadFile, text);
  };
  if (first.stopped()) return database_stop(first, false);

  if (kind == Kind::Pyx && st.time_list == nullptr) {
    return fail(kBadFile, format("the stream %s holds no time group: cfdlink would stop before writing its "
                                 "library (FATAL Max index(0) < min index(1): time_array)",
                                 path.c_str()));
  }

  // Every record, as a translation reads them, unless the first was all.
  const bool read_all = kind == Kind::Pyx ? false : !(st.angle_cur <= st.angle_end);
  if (req.first_only) {
    // have_records stays false here, so the count does not pass for that of the whole database.
    r.records = st.step >= 1 || st.time_list != nullptr ? 1 : 0;
  } else if (read_all) {
    take_records(r, st, kind);
  } else {
    // A separate state, read from the project file on, keeps the first record's grid in `first`,
    // which the rows and the report's state describe.
    Reading whole(req.species);
    if (!read_project(whole, req.project)) return database_stop(whole, true);
    read_database(whole, path, kind, 0);
    RunState& w = *whole.st;
    // The writer's hold on the sequence numbers is where a run on a PYX stream stops next.
    if (!whole.stopped() && kind == Kind::Pyx) whole.attempt([&] { check_pyx_sequence(w); });
    if (whole.stopped()) return database_stop(whole, true);
    take_records(r, w, kind);
    // The rows describe the first record; say so when the last one differs.
    if (locations_known(w) && r.have_rows) {
      std::vector<long> moved;
      for (const Opening& o : r.rows) {
        const PathLocation l = path_location(w, o.path);
        // The cell counts as well as block and face, so a path that stays on its face but falls
        // into another cell is listed.
        if (l.block != o.loc.block || l.face != o.loc.face || l.ix != o.loc.ix || l.iy != o.loc.iy ||
            l.iz != o.loc.iz) {
          moved.push_back(o.path);
        }
      }
      if (!moved.empty()) {
        std::string list;
        // At most ten paths are named: with 12 moved, the first ten and ", ...", while the count
        // in the note says 12.
        for (std::size_t q = 0; q < moved.size() && q < 10; ++q) list += format("%s%ld", q ? ", " : "", moved[q]);
        if (moved.size() > 10) list += ", ...";
        r.notes.push_back(
            format("the blocks change between records: in the last record %zu path%s lie%s "
                   "elsewhere (%s); the rows describe the first record",
                   moved.size(), moved.size() == 1 ? "" : "s", moved.size() == 1 ? "s" : "", list.c_str()));
      }
    }
  }
  // Reached only when nothing stopped. The count is the first record's, and a project without
  // paths compares 0 with 0 and is all located.
  r.status = r.located == st.npaths ? kAllLocated : kSomeNotLocated;
}

}  // namespace

Report inspect_project(const Request& req) {
  Report r;
  Reading first(req.species);
  inspect_into(r, first, req);
  // Without a readable project r.st stays null, so users of the report must test have_project
  // first.
  if (r.have_project) r.st = first.keep();
  return r;
}

}  // namespace inspect
