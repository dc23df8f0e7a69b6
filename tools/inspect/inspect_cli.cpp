// The command line of cfdlink-inspect.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "building_svg.h"
#include "db_kinds.h"
#include "inspect.h"
#include "output_file.h"
#include "text_lines.h"
#include "tool_cli.h"

namespace inspect {

namespace {

const char kUsageText[] =
    "Usage: cfdlink-inspect PROJECT [--db FILE] [--kind wdb|cdb|pyx] [--species N]\n"
    "                       [--first] [--csv]\n"
    "                       [--svg FILE [--paths LIST] [--unlocated]]\n"
    "\n"
    "Shows what cfdlink finds in the database of the project file PROJECT (its\n"
    "extension is replaced by .pld): a summary of the database and, for every\n"
    "opening, the block face it is located on and the value sampled there, or,\n"
    "for an opening on no building surface, the nearest face, by how much it\n"
    "misses it and what would put it on, in the project file's own terms (its\n"
    "line, its frame), each correction checked with cfdlink's own locator. It\n"
    "also shows where each field of the project file was found and warns when\n"
    "the project and the database do not seem to fit. Nothing is asked and\n"
    "nothing is written but this report (and the picture of --svg).\n"
    "\n"
    "  --db FILE      the database to read (default: beside the project file,\n"
    "                 PROJECT.wdb, else PROJECT.cdb)\n"
    "  --kind KIND    wdb, cdb (Vexa) or pyx; by default taken from the extension,\n"
    "                 a .cdb file being told by its first bytes\n"
    "  --species N    the species of a Vexa contaminant database (default 1)\n"
    "  --first        read the first record only (quicker on large databases)\n"
    "  --csv          the rows of the openings as CSV, without the summary\n"
    "  --svg FILE     also draw the building: plan and two elevations of the\n"
    "                 first record's blocks with every opening, as an SVG picture\n"
    "  --paths LIST   draw these openings only: path numbers and ranges, 1,5,7-9\n"
    "  --unlocated    draw only the openings on no building surface\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 every opening located, 3 some are not, 1 unreadable project\n"
    "or database (or one on which cfdlink would stop), 2 wrong use.\n";

// Which openings the picture shows: all, those of a list, those on no surface.
struct Choice {
  std::string list;  // as given; empty: every path
  // Parsed from the same argument as list. wants() tests these numbers while any() and text() look
  // at list, so the two have to be set together.
  std::vector<toolcli::NumberRange> ranges;
  bool unlocated = false;

  // True when the options narrow the picture; inspect_main refuses such options when no --svg goes
  // with them.
  bool any() const { return !list.empty() || unlocated; }
  // An opening must pass both filters: with --paths 1,5,7-9 --unlocated, path 8 is drawn if its
  // block is 0 and left out if it is located. Ranges include both ends, and without ranges the
  // path number does not matter.
  bool wants(const Opening& o) const {
    if (unlocated && o.loc.block != 0) return false;
    if (ranges.empty()) return true;
    for (const toolcli::NumberRange& n : ranges) {
      if (o.path >= n.first && o.path <= n.last) return true;
    }
    return false;
  }
  // Puts the options back together for the picture, such as "--paths 1,5 --unlocated"; empty when
  // no choice was made.
  std::string text() const {
    std::string t;
    if (!list.empty()) t.append("--paths ").append(list);
    if (unlocated) t.append(t.empty() ? "--unlocated" : " --unlocated");
    return t;
  }
};

// The picture of the building, from the rows the report describes.
bool write_picture(const Report& r, const std::string& path, const Choice& choice, std::string& why) {
  std::vector<PictureOpening> openings;
  for (const Opening& o : r.rows) {
    if (!choice.wants(o)) continue;
    PictureOpening p;
    p.path = o.path;
    p.id = o.id;
    p.x = o.x;
    p.y = o.y;
    p.z = o.z;
    p.block = o.loc.block;
    p.face = o.loc.face;
    // A nearest face is handed over just for an unlocated opening whose diagnosis found one;
    // otherwise near_block and near_face keep their defaults.
    if (o.loc.block == 0 && o.off.diag.any_face) {
      p.near_block = o.off.diag.nearest.block;
      p.near_face = o.off.diag.nearest.face;
    }
    openings.push_back(p);
  }
  // The count passed is that of the report's rows, not of the openings kept above, so it can be
  // larger than the list beside it.
  const std::string svg =
      building_svg(*r.st, openings, r.st->pld_path + " and " + r.db_path, r.rows.size(), choice.text());
  // Through a temporary renamed into place: a picture cut short (a full
  // disk) leaves the earlier one, and no half a picture.
  OutputFile file;
  std::FILE* f = file.open(path);
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
#ifdef _WIN32
  _setmode(_fileno(f), _O_BINARY);  // the picture's line ends as written
#endif
  // fwrite may leave bytes in the stream's buffer, so the flush is what brings out a full disk
  // here, before the commit. The error text is taken before discard(), whose own calls could
  // change errno.
  if (std::fwrite(svg.data(), 1, svg.size(), f) != svg.size() || std::fflush(f) != 0) {
    why = std::strerror(errno);
    file.discard();
    return false;
  }
  // commit() hands back the error number itself, with 0 for success, so errno is not consulted.
  if (const int e = file.commit(); e != 0) {
    why = std::strerror(e);
    return false;
  }
  return true;
}

// The input the picture would replace, or empty: the project file or the
// database, compared as plot and export compare their output with their input.
std::string replaced_input(const Report& r, const std::string& picture) {
  // The report may come back without a run state; the project's name is then taken from the report
  // itself.
  const std::string project = r.st ? r.st->pld_path : r.project_path;
  for (const std::string& input : {project, r.db_path}) {
    if (!input.empty() && same_file(input, picture)) return input;
  }
  return {};
}

// Returns the exit status along with printing, so that a caller can complain and leave in one
// statement.
int usage_error(std::FILE* err, const std::string& text) {
  std::fprintf(err, "cfdlink-inspect: %s\nTry 'cfdlink-inspect --help'.\n", text.c_str());
  return kUsage;
}

}  // namespace

// Works in a fixed order: parse the arguments, inspect, check the picture's name and the path
// numbers against what was found, print the report, and draw last. The checks precede the printing
// so that a wrong command line leaves no report on out.
int inspect_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // The ids start at 1, which keeps 0 from being the id of an option.
  enum { kDb = 1, kKind, kSpecies, kFirst, kCsv, kSvg, kPaths, kUnlocated, kHelp, kVersion };
  static constexpr toolcli::Option kOptions[] = {
      {kDb, "db", 0, true},           {kKind, "kind", 0, true},
      {kSpecies, "species", 0, true}, {kFirst, "first", 0, false},
      {kCsv, "csv", 0, false},        {kSvg, "svg", 0, true},
      {kPaths, "paths", 0, true},     {kUnlocated, "unlocated", 0, false},
      {kHelp, "help", 0, false},      {kVersion, "version", 0, false},
  };
  // Help and version are settled here because the parsing loop below has no branch for them; with
  // any other result the switch does nothing and the parsing goes on.
  switch (toolcli::answer_first(argc, argv, kOptions, kHelp, kVersion)) {
    case kHelp: std::fputs(kUsageText, out); return kAllLocated;
    case kVersion: std::fprintf(out, "cfdlink-inspect %s\n", CFDLINK_VERSION); return kAllLocated;
  }

  Request req;
  Choice choice;
  bool have_project = false, have_db = false, csv = false, have_paths = false;
  toolcli::Args args(argc, argv, kOptions);
  for (toolcli::Arg a; args.next(a);) {
    using ArgKind = toolcli::Arg::Kind;
    // A missing value is not rejected here: each option that takes one tests this flag itself, so
    // that its message can say what kind of value it needs.
    const bool missing = a.kind == ArgKind::MissingValue;
    if (a.kind == ArgKind::Operand) {
      if (have_project) return usage_error(err, "only one PROJECT can be inspected at a time");
      req.project = a.value;
      have_project = true;
    } else if (a.kind == ArgKind::Unknown || a.kind == ArgKind::UnwantedValue) {
      // A value attached to an option that takes none gets the same message as an unknown option.
      return usage_error(err, "unknown option '" + a.text + "'");
    } else if (a.id == kDb) {
      if (missing || a.value.empty()) return usage_error(err, "--db needs a file name");
      if (have_db) return usage_error(err, "--db is given twice");
      req.db = a.value;
      have_db = true;
    } else if (a.id == kKind) {
      if (missing) return usage_error(err, "--kind needs wdb, cdb or pyx");
      // kind_given also serves as the test for a repeated option, so it must be set together with
      // kind.
      if (req.kind_given) return usage_error(err, "--kind is given twice");
      const db_kinds::Row* named = db_kinds::named(a.value);
      if (named == nullptr) return usage_error(err, "--kind needs wdb, cdb or pyx, not '" + a.value + "'");
      req.kind = named->kind;
      req.kind_given = true;
    } else if (a.id == kSpecies) {
      if (missing) return usage_error(err, "--species needs a number");
      long v = 0;
      // The range keeps v small enough for the cast to int below; 0, for example, is refused.
      if (!toolcli::whole_number(a.value, 1, 1000000, v)) {
        return usage_error(err, "--species needs a whole number of 1 or more, not '" + a.value + "'");
      }
      req.species = static_cast<int>(v);
      req.species_given = true;
    } else if (a.id == kFirst) {
      req.first_only = true;
    } else if (a.id == kCsv) {
      csv = true;
    } else if (a.id == kSvg) {
      if (missing || a.value.empty()) return usage_error(err, "--svg needs a file name");
      // The name itself tells whether --svg was already given, which works because an empty name
      // has just been refused.
      if (!req.svg.empty()) return usage_error(err, "--svg is given twice");
      req.svg = a.value;
    } else if (a.id == kPaths) {
      if (missing) return usage_error(err, "--paths needs a list such as 1,5,7-9");
      if (have_paths) return usage_error(err, "--paths is given twice");
      // Fills choice.ranges; the argument as typed is kept in list once the parse has succeeded.
      if (!toolcli::number_list(a.value, choice.ranges)) {
        return usage_error(err, "--paths needs path numbers from 1 and ranges such as 1,5,7-9, not '" + a.value + "'");
      }
      choice.list = a.value;
      have_paths = true;
    } else if (a.id == kUnlocated) {
      choice.unlocated = true;
    }
  }
  // An empty operand counts as no project at all.
  if (!have_project || req.project.empty()) return usage_error(err, "no PROJECT given");
  // Tested after the loop, since --svg may come later on the command line than the options that
  // depend on it. With both options given, the message names --paths.
  if (choice.any() && req.svg.empty()) {
    return usage_error(err, std::string(have_paths ? "--paths" : "--unlocated") +
                                " chooses the openings --svg draws; give --svg FILE too");
  }

  Report r;
  try {
    // An exception ends the run with a message and no report. Failures the inspection records in
    // r.error are handled further down, after the part that could be read has been printed.
    r = inspect_project(req);
  } catch (const std::exception& e) {
    std::fprintf(err, "cfdlink-inspect: %s\n", e.what());
    return kBadFile;
  }
  if (!req.svg.empty()) {
    // This has to wait for the inspection, because the database's name may have been worked out
    // from the project's instead of being given with --db.
    const std::string input = replaced_input(r, req.svg);
    if (!input.empty()) {
      return usage_error(err, "the picture '" + req.svg + "' would replace " + input + "; name another with --svg");
    }
    long highest = 0;
    // Stays 0 without --paths, so the test below then passes. With 1,5,7-9 it becomes 9, which a
    // project of 8 openings refuses.
    for (const toolcli::NumberRange& n : choice.ranges) highest = std::max(highest, n.last);
    if (r.have_project && highest > r.st->npaths) {
      return usage_error(err, "--paths names path " + std::to_string(highest) + ", but " + r.st->pld_path + " has " +
                                  std::to_string(r.st->npaths) + (r.st->npaths == 1 ? " opening" : " openings"));
    }
  }
  if (csv) {
    print_csv(r, out);
  } else {
    print_text(r, out);
  }
  // Flushed before anything goes to err, so that the report comes ahead of the messages when both
  // streams end up in the same place.
  std::fflush(out);
  // For this status print_csv and print_text have written nothing, so the message stands alone.
  if (r.status == kUsage) return usage_error(err, r.error);
  if (!r.error.empty()) std::fprintf(err, "cfdlink-inspect: %s\n", r.error.c_str());
  if (!req.svg.empty()) {
    // The picture is drawn from the report's rows; without them asking for one is a failure, even
    // though the text report has been printed.
    if (!r.have_rows) {
      std::fprintf(err, "cfdlink-inspect: no picture written: the first record's grid was not read\n");
      return kBadFile;
    }
    std::string why;
    if (!write_picture(r, req.svg, choice, why)) {
      std::fprintf(err, "cfdlink-inspect: %s cannot be written: %s\n", req.svg.c_str(), why.c_str());
      return kBadFile;
    }
  }
  // A picture drawn successfully leaves the exit status to the inspection's own result.
  return r.status;
}

}  // namespace inspect
