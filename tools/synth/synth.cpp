// cfdlink-synth: writes an example project for a box-shaped building, a PLD
// file and its database (a Vexa wind database, a steady or transient Vexa
// contaminant database, or a PYX record stream), so that cfdlink and a
// multizone model can be tried without CFD results.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cfdlink_testdata.h"
#include "tool_cli.h"

namespace fs = std::filesystem;

namespace {

// The defaults quoted here are the initial values in Options and the special cases for pyx in
// parse, so a change there must be made in this text too.
const char* const kUsage =
    "Usage: cfdlink-synth [OPTION]...\n"
    "Write an example cfdlink project for a box-shaped building: NAME.pld and its\n"
    "database NAME.wdb or NAME.cdb, with openings on the walls and roofs.\n"
    "\n"
    "  -o, --output=DIR          folder to write into (default: .); created if missing\n"
    "  -n, --name=NAME           base name of the files (default: box)\n"
    "  -k, --kind=KIND           wdb, cdb-steady, cdb-transient or pyx (default: wdb)\n"
    "  -g, --grid=NX,NY,NZ       cells along x, y and z (default: 24,20,12)\n"
    "      --cell=DX,DY,DZ       cell size in metres (default: 1,1,1)\n"
    "      --stretch=R           grow cells by R per cell away from the building\n"
    "                            (default: 1, a regular grid)\n"
    "  -b, --blocks=N            number of boxes (default: 1)\n"
    "  -p, --openings=N          number of openings on walls and roofs (default: 8)\n"
    "      --off-surface         add one opening that lies off every surface\n"
    "      --off-surface-openings=N\n"
    "                            add N openings off every surface, all at one point\n"
    "  -a, --angles=START,END,STEP\n"
    "                            wind angles in degrees, wdb and cdb-steady\n"
    "                            (default: 0,350,10)\n"
    "  -t, --times=STEP,END      output times in seconds, cdb-transient and pyx\n"
    "                            (default: 10,100 for cdb-transient)\n"
    "      --groups=N            time groups of a pyx stream, one every STEP seconds\n"
    "                            (default: 150; overrides END)\n"
    "  -s, --species=N           species per cell, cdb and pyx (default: 2)\n"
    "      --tolerance=T         match tolerance written to the PLD file (default: 0.01)\n"
    "  -r, --ref=X,Y,Z           reference point (default: 0,0,0); the PLD paths are\n"
    "                            given relative to it\n"
    "      --seed=N              seed of the openings and the value field (default: 1)\n"
    "      --no-pld              write the database only (the PLD file of a run with\n"
    "                            the same grid, blocks, openings and seed fits it)\n"
    "  -q, --quiet               print nothing on success\n"
    "  -h, --help                show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be written, 2 on a usage error.\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads exactly n numbers separated by commas: strtod leaves end behind the number, where a comma
// must follow until the last one. For n = 3, "1,2" fails at the missing comma and "1,2,3,4" at the
// leftover ",4". opt is the long option name without its dashes.
std::vector<double> parse_list(const char* opt, const char* text, std::size_t n) {
  std::vector<double> v;
  const char* p = text;
  for (std::size_t i = 0; i < n; ++i) {
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(p, &end);
    // end == p means that no number was found, as in "1,,3". Infinity and nan are refused too, so
    // the callers' comparisons deal with finite values.
    if (end == p || errno == ERANGE || !std::isfinite(d))
      throw UsageError(std::string("option --") + opt + ": '" + text + "' is not a list of " + std::to_string(n) +
                       " numbers");
    v.push_back(d);
    p = end;
    if (i + 1 < n) {
      if (*p != ',')
        throw UsageError(std::string("option --") + opt + ": '" + text + "' is not a list of " + std::to_string(n) +
                         " numbers separated by commas");
      ++p;
    }
  }
  if (*p != '\0') throw UsageError(std::string("option --") + opt + ": unexpected '" + p + "'");
  return v;
}

long parse_int(const char* opt, const std::string& text, long lo, long hi) {
  long v = 0;
  if (!toolcli::whole_number(text, lo, hi, v))
    throw UsageError(std::string("option --") + opt + ": '" + text + "' is not a whole number from " +
                     std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

// Turns a number already read by parse_list into an int: 2.4e1 passes as 24, 24.5 does not. The
// range is checked before the cast because converting a double outside int's range is undefined.
int whole(const char* opt, double d, double lo, double hi) {
  if (d != std::floor(d) || d < lo || d > hi)
    throw UsageError(std::string("option --") + opt + ": every value must be a whole number from " +
                     std::to_string(static_cast<long>(lo)) + " to " + std::to_string(static_cast<long>(hi)));
  return static_cast<int>(d);
}

enum class Kind { Wdb, CdbSteady, CdbTransient, Pyx };

// Settings of one run, preset to the defaults. parse fills them in and, for pyx, brings tend and
// groups into agreement; run relies on that.
struct Options {
  std::string dir = ".";
  std::string name = "box";
  Kind kind = Kind::Wdb;
  int nx = 24, ny = 20, nz = 12;
  double dx = 1, dy = 1, dz = 1;
  double stretch = 1;
  int blocks = 1;
  int openings = 8;
  // A count: --off-surface sets it to 1, --off-surface-openings to N, and the later of the two
  // wins.
  int off_surface = 0;
  double a0 = 0, a1 = 350, astep = 10;
  bool times_given = false;
  double tstep = 10, tend = 100;
  long groups = 150;
  bool groups_given = false;
  int species = 2;
  double tolerance = 0.01;
  td::Vec3 ref{0, 0, 0};
  std::uint64_t seed = 1;
  bool quiet = false;
  bool no_pld = false;
};

// Ids that link the rows of kOptions to the cases in parse. They start at 1, so 0 belongs to no
// option.
enum OptionId {
  kOutput = 1,
  kName,
  kKind,
  kGrid,
  kCell,
  kStretch,
  kBlocks,
  kOpenings,
  kOffSurface,
  kOffSurfaceOpenings,
  kAngles,
  kTimes,
  kGroups,
  kSpecies,
  kTolerance,
  kRef,
  kSeed,
  kQuiet,
  kNoPld,
  kHelp,
  kVersion
};

// Id, long name, short letter (0 for none) and whether a value is needed. A new option takes a row
// here, an id above, a case in parse and a line in kUsage.
constexpr toolcli::Option kOptions[] = {
    {kOutput, "output", 'o', true},
    {kName, "name", 'n', true},
    {kKind, "kind", 'k', true},
    {kGrid, "grid", 'g', true},
    {kCell, "cell", 0, true},
    {kStretch, "stretch", 0, true},
    {kBlocks, "blocks", 'b', true},
    {kOpenings, "openings", 'p', true},
    {kOffSurface, "off-surface", 0, false},
    {kOffSurfaceOpenings, "off-surface-openings", 0, true},
    {kAngles, "angles", 'a', true},
    {kTimes, "times", 't', true},
    {kGroups, "groups", 0, true},
    {kSpecies, "species", 's', true},
    {kTolerance, "tolerance", 0, true},
    {kRef, "ref", 'r', true},
    {kSeed, "seed", 0, true},
    {kQuiet, "quiet", 'q', false},
    {kNoPld, "no-pld", 0, false},
    {kHelp, "help", 'h', false},
    {kVersion, "version", 'V', false},
};

// Builds the settings from the arguments, the last one winning when an option is repeated. done is
// true when help or version has been printed and main should end with status 0. Checks that
// involve several options wait until the loop is over, since their order on the command line is
// free.
Options parse(int argc, char** argv, bool& done) {
  Options o;
  done = true;
  switch (toolcli::answer_first(argc, argv, kOptions, kHelp, kVersion)) {
    case kHelp: std::fputs(kUsage, stdout); return o;
    case kVersion: std::printf("cfdlink-synth %s\n", CFDLINK_VERSION); return o;
  }
  done = false;
  std::optional<std::string> stray;  // the first operand, refused once every option is read
  toolcli::Args args(argc, argv, kOptions);
  for (toolcli::Arg arg; args.next(arg);) {
    using ArgKind = toolcli::Arg::Kind;
    if (arg.kind == ArgKind::Operand) {
      if (!stray) stray = arg.value;
      continue;
    }
    if (arg.kind == ArgKind::MissingValue) throw UsageError("option " + arg.spelled + " needs a value");
    if (arg.kind == ArgKind::UnwantedValue) throw UsageError("option " + arg.spelled + " takes no value");
    if (arg.kind == ArgKind::Unknown) throw UsageError("unknown option " + arg.spelled);
    const char* text = arg.value.c_str();
    switch (arg.id) {
      case kOutput: o.dir = text; break;
      case kName:
        o.name = text;
        if (o.name.empty() || o.name.find('/') != std::string::npos)
          throw UsageError("option --name: give a plain file name without a folder");
        break;
      case kKind: {
        std::string k = text;
        if (k == "wdb")
          o.kind = Kind::Wdb;
        else if (k == "cdb-steady")
          o.kind = Kind::CdbSteady;
        else if (k == "cdb-transient")
          o.kind = Kind::CdbTransient;
        else if (k == "pyx")
          o.kind = Kind::Pyx;
        else
          throw UsageError("option --kind: '" + k + "' is not one of wdb, cdb-steady, cdb-transient, pyx");
        break;
      }
      case kGrid: {
        auto v = parse_list("grid", text, 3);
        // The minimum of 3 x 3 x 2 cells is a first bound; make_building may still find the grid
        // too small for the boxes.
        o.nx = whole("grid", v[0], 3, 100000);
        o.ny = whole("grid", v[1], 3, 100000);
        o.nz = whole("grid", v[2], 2, 100000);
        break;
      }
      case kCell: {
        auto v = parse_list("cell", text, 3);
        for (double d : v)
          if (!(d > 0)) throw UsageError("option --cell: cell sizes must be above 0");
        o.dx = v[0];
        o.dy = v[1];
        o.dz = v[2];
        break;
      }
      case kStretch:
        o.stretch = parse_list("stretch", text, 1)[0];
        if (!(o.stretch >= 1 && o.stretch <= 2)) throw UsageError("option --stretch: give a ratio from 1 to 2");
        break;
      case kBlocks: o.blocks = static_cast<int>(parse_int("blocks", text, 1, 1000000)); break;
      case kOpenings: o.openings = static_cast<int>(parse_int("openings", text, 0, 100000000)); break;
      case kOffSurface: o.off_surface = 1; break;
      case kOffSurfaceOpenings:
        o.off_surface = static_cast<int>(parse_int("off-surface-openings", text, 0, 100000000));
        break;
      case kAngles: {
        auto v = parse_list("angles", text, 3);
        if (!(v[2] > 0)) throw UsageError("option --angles: the step must be above 0");
        if (v[1] < v[0]) throw UsageError("option --angles: the end must not be below the start");
        o.a0 = v[0];
        o.a1 = v[1];
        o.astep = v[2];
        break;
      }
      case kTimes: {
        auto v = parse_list("times", text, 2);
        if (!(v[0] > 0)) throw UsageError("option --times: the step must be above 0");
        // The first output comes at STEP and not at 0, so an end below it would leave no output
        // time.
        if (v[1] < v[0]) throw UsageError("option --times: the end must not be below the step");
        o.tstep = v[0];
        o.tend = v[1];
        o.times_given = true;
        break;
      }
      case kGroups:
        o.groups = parse_int("groups", text, 1, 100000000);
        o.groups_given = true;
        break;
      case kSpecies: o.species = static_cast<int>(parse_int("species", text, 1, 1000)); break;
      case kTolerance:
        o.tolerance = parse_list("tolerance", text, 1)[0];
        if (!(o.tolerance >= 0)) throw UsageError("option --tolerance: give a value of 0 or more");
        break;
      case kRef: {
        auto v = parse_list("ref", text, 3);
        o.ref = {v[0], v[1], v[2]};
        break;
      }
      case kSeed: o.seed = static_cast<std::uint64_t>(parse_int("seed", text, 0, 2147483647L)); break;
      case kQuiet: o.quiet = true; break;
      case kNoPld: o.no_pld = true; break;
    }
  }
  if (stray) throw UsageError("unexpected argument '" + *stray + "'");
  // A project file without paths is one cfdlink cannot translate (it stops
  // on the empty path vectors): refuse to write one.
  if (!o.no_pld && o.openings == 0 && o.off_surface == 0) {
    throw UsageError("option --openings: a project needs at least one opening; give 1 or more (or off-surface ones)");
  }
  // Settles step, end and number of groups for pyx. Without --times the step is 1 s, so the
  // default of 150 groups ends at 150 s. With --groups the end is computed and the one from
  // --times dropped: --times=2,10 --groups=3 ends at 6 s. With --times alone the groups are
  // counted: 2,10 gives 5.
  if (o.kind == Kind::Pyx) {
    if (!o.times_given) o.tstep = 1;
    if (o.groups_given || !o.times_given) {
      o.tend = o.tstep * static_cast<double>(o.groups);
    } else {
      // The small addition makes up for rounding in the division: 0.3 / 0.1 comes out just below 3
      // and would otherwise be cut to 2 groups.
      o.groups = static_cast<long>(std::floor(o.tend / o.tstep + 1e-9));
      if (o.groups < 1) throw UsageError("option --times: no time group fits");
    }
  } else if (o.groups_given) {
    throw UsageError("option --groups is for --kind=pyx only");
  }
  return o;
}

const char* kind_text(Kind k) {
  switch (k) {
    case Kind::Wdb: return "Vexa wind database";
    case Kind::CdbSteady: return "Vexa contaminant database, steady";
    case Kind::CdbTransient: return "Vexa contaminant database, transient";
    case Kind::Pyx: return "PYX record stream";
  }
  return "";
}

// Makes the building, then writes the PLD file and the database from it, and last prints what was
// written. Both files come from the same b and o.ref, which is what makes the paths of the one
// fall on the block faces of the other. Throws UsageError for settings that cannot be met and
// other exceptions for failed writes; the return value is 0.
int run(const Options& o) {
  td::BuildingSpec s;
  s.nx = o.nx;
  s.ny = o.ny;
  s.nz = o.nz;
  s.dx = o.dx;
  s.dy = o.dy;
  s.dz = o.dz;
  s.stretch = o.stretch;
  // The grid is centred on x = y = 0 with the ground at z = 0; whole-cell
  // offsets keep regular faces exact.
  s.origin = {-std::floor(o.nx / 2.0) * o.dx, -std::floor(o.ny / 2.0) * o.dy, 0.0};
  s.nboxes = o.blocks;
  s.nopenings = o.openings;
  s.off_surface = o.off_surface;
  s.tolerance = o.tolerance;
  s.pyx = o.kind == Kind::Pyx;
  s.seed = o.seed;
  // Vexa z faces are numbered from 1; a PYX stream states its own first
  // index, and 1 is its plainest first cell.
  if (o.kind == Kind::Pyx) s.first_face = {0, 0, 0};
  td::Building b;
  // A grid too small for the boxes is the user's to change, so it becomes a usage error. This
  // comes before the folder is created, so such a run leaves nothing behind.
  try {
    b = td::make_building(s);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }

  std::error_code ec;
  fs::create_directories(o.dir, ec);
  if (ec) throw std::runtime_error("cannot create folder " + o.dir + ": " + ec.message());
  const fs::path dir(o.dir);
  const bool vexa = o.kind != Kind::Pyx;
  // The PYX stream shares the extension .cdb with the contaminant databases, so with the same name
  // and folder they have the same path. The PLD file holds this name without the folder, hence the
  // two files belong side by side.
  const std::string db_name = o.name + (o.kind == Kind::Wdb ? ".wdb" : ".cdb");
  const fs::path pld_file = dir / (o.name + ".pld");
  const fs::path db_file = dir / db_name;

  // The openings are in grid coordinates and the paths are written minus o.ref: with --ref=10,0,0
  // an opening at x = 12 is stored as 2. The Vexa header below carries the same reference point,
  // which the reader adds to get 12 back; for PYX it uses the one in the PLD file.
  td::Pld pld = td::building_pld(b, o.ref, o.tolerance, db_name);
  pld.title = std::string(" ") + kind_text(o.kind) + ", written by cfdlink-synth";
  if (!o.no_pld) td::write_pld(pld_file, pld);

  std::uint64_t bytes = 0;
  std::string keys_text;
  char buf[256];
  if (vexa) {
    const td::VexaKind kind = o.kind == Kind::Wdb         ? td::VexaKind::Wdb
                              : o.kind == Kind::CdbSteady ? td::VexaKind::CdbSteady
                                                          : td::VexaKind::CdbTransient;
    td::VexaHeader h;
    h.ref = o.ref;
    // Angles are 4-byte floats in the file, and vexa_header_keys adds them up as floats, so the
    // keys match the sums a reader makes from the header.
    h.angle_start = static_cast<float>(o.a0);
    h.angle_end = static_cast<float>(o.a1);
    h.angle_step = static_cast<float>(o.astep);
    h.nspecies = o.species;
    h.first_time = 0;
    h.time_step = o.tstep;
    h.time_end = o.tend;
    // One key per record, worked out from the header, which must be complete by now. The defaults
    // give 36 angles (0, 10 ... 350) or 10 times (10, 20 ... 100).
    std::vector<double> keys = td::vexa_header_keys(kind, h);
    if (keys.empty()) throw UsageError("no wind angle or output time fits the range given");
    // The field finds the wind angle or time of a record in keys by its index, so it must get the
    // list made from this same header.
    td::VexaDb db = td::building_vexa(
        b, kind, h,
        kind == td::VexaKind::Wdb ? td::pressure_field(b, keys, o.seed)
                                  : td::concentration_field(b, keys, kind == td::VexaKind::CdbTransient, o.seed));
    td::ByteWriter out(db_file);
    td::write_vexa(out, db);
    // Closed by hand because close throws when a write fails, which makes the run end with status
    // 1 and not with a report of success.
    out.close();
    bytes = out.offset();
    if (o.kind == Kind::CdbTransient)
      std::snprintf(buf, sizeof buf, "%zu output times %g..%g s step %g", keys.size(), keys.front(), keys.back(),
                    o.tstep);
    else
      std::snprintf(buf, sizeof buf, "%zu wind angles %g..%g step %g", keys.size(), keys.front(), keys.back(), o.astep);
    keys_text = buf;
  } else {
    // The groups start one step after 0.0: with a step of 1 s and 150 groups they lie at 1, 2 ...
    // 150 s.
    std::vector<td::PyxGroup> groups = td::pyx_groups(static_cast<int>(o.groups), 0.0, o.tstep);
    // Copied out first, because groups is moved in the same call that builds the field, and the
    // order in which arguments are evaluated is not fixed.
    std::vector<double> times;
    times.reserve(groups.size());
    for (const auto& g : groups) times.push_back(g.time);
    td::PyxDb db =
        td::building_pyx(b, o.ref, o.species, std::move(groups), td::concentration_field(b, times, true, o.seed));
    db.time_step = o.tstep;
    db.time_end = o.tend;
    td::ByteWriter out(db_file);
    td::write_pyx(out, db);
    out.close();
    bytes = out.offset();
    std::snprintf(buf, sizeof buf, "%ld time groups %g..%g s step %g", o.groups, times.front(), times.back(), o.tstep);
    keys_text = buf;
  }

  if (!o.quiet && !o.no_pld) {
    int on_faces = 0;
    // An opening off every surface has face 0; the comparison adds 1 for the others.
    for (const auto& op : b.openings) on_faces += op.face != 0;
    char off[40] = "";
    if (o.off_surface > 0) std::snprintf(off, sizeof off, ", %d off every surface", o.off_surface);
    std::printf("wrote %s: %zu paths (%d on walls and roofs%s), reference point %s %s %s, tolerance %s\n",
                pld_file.string().c_str(), b.openings.size(), on_faces, off, td::num(o.ref[0]).c_str(),
                td::num(o.ref[1]).c_str(), td::num(o.ref[2]).c_str(), td::num(o.tolerance).c_str());
  }
  if (!o.quiet) {
    std::printf("wrote %s: %s, %s, %d x %d x %d cells, %zu block%s", db_file.string().c_str(), kind_text(o.kind),
                keys_text.c_str(), o.nx, o.ny, o.nz, b.blocks.size(), b.blocks.size() == 1 ? "" : "s");
    if (o.kind != Kind::Wdb) std::printf(", %d species", o.species);
    std::printf(", %" PRIu64 " bytes\n", bytes);
    // Tells the user what to answer cfdlink for this database. The species number is capped at 5
    // in the text: --species=8 still prints 1 to 5.
    if (o.kind == Kind::Pyx)
      std::printf("answers for cfdlink: source 3, link 2\n");
    else if (o.kind == Kind::Wdb)
      std::printf("answers for cfdlink: source 1, link 1\n");
    else
      std::printf("answers for cfdlink: source 1, link 2, then a species number from 1 to %d\n",
                  o.species < 5 ? o.species : 5);
  }
  return 0;
}

}  // namespace

// UsageError is derived from std::runtime_error, so its handler has to stand first; behind the
// general one it would never run, and usage errors would end with status 1 and no hint at --help.
int main(int argc, char** argv) {
  try {
    bool done = false;
    Options o = parse(argc, argv, done);
    if (done) return 0;
    return run(o);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "cfdlink-synth: %s\nTry 'cfdlink-synth --help' for more information.\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cfdlink-synth: %s\n", e.what());
    return 1;
  }
}
