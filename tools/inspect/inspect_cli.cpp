// The command line of cfdlink-inspect.
#include <exception>
#include <string>

#include "inspect.h"
#include "tool_cli.h"

namespace inspect {

namespace {

const char kUsageText[] =
    "Usage: cfdlink-inspect PROJECT [--db FILE] [--kind wdb|cdb|pyx] [--species N]\n"
    "                       [--first] [--csv]\n"
    "\n"
    "Shows what cfdlink finds in the database of the project file PROJECT (its\n"
    "extension is replaced by .pld): a summary of the database and, for every\n"
    "opening, the block face it is located on and the value sampled there, or,\n"
    "for an opening on no building surface, the nearest face, by how much it\n"
    "misses it and what would put it on. Nothing is asked and nothing is written\n"
    "but this report.\n"
    "\n"
    "  --db FILE      the database to read (default: beside the project file,\n"
    "                 PROJECT.wdb, else PROJECT.cdb)\n"
    "  --kind KIND    wdb, cdb (Vexa) or pyx; by default taken from the extension,\n"
    "                 a .cdb file being told by its first bytes\n"
    "  --species N    the species of a Vexa contaminant database (default 1)\n"
    "  --first        read the first record only (quicker on large databases)\n"
    "  --csv          the rows of the openings as CSV, without the summary\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 every opening located, 3 some are not, 1 unreadable project\n"
    "or database (or one on which cfdlink would stop), 2 wrong use.\n";

int usage_error(std::FILE* err, const std::string& text) {
  std::fprintf(err, "cfdlink-inspect: %s\nTry 'cfdlink-inspect --help'.\n", text.c_str());
  return kUsage;
}

}  // namespace

int inspect_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
  enum { kDb = 1, kKind, kSpecies, kFirst, kCsv, kHelp, kVersion };
  static constexpr toolcli::Option kOptions[] = {
      {kDb, "db", 0, true},         {kKind, "kind", 0, true}, {kSpecies, "species", 0, true},
      {kFirst, "first", 0, false},  {kCsv, "csv", 0, false},  {kHelp, "help", 0, false},
      {kVersion, "version", 0, false},
  };
  switch (toolcli::answer_first(argc, argv, kOptions, kHelp, kVersion)) {
    case kHelp:
      std::fputs(kUsageText, out);
      return kAllLocated;
    case kVersion:
      std::fprintf(out, "cfdlink-inspect %s\n", CFDLINK_VERSION);
      return kAllLocated;
  }

  Request req;
  bool have_project = false, have_db = false, csv = false;
  toolcli::Args args(argc, argv, kOptions);
  for (toolcli::Arg a; args.next(a);) {
    using ArgKind = toolcli::Arg::Kind;
    const bool missing = a.kind == ArgKind::MissingValue;
    if (a.kind == ArgKind::Operand) {
      if (have_project) return usage_error(err, "only one PROJECT can be inspected at a time");
      req.project = a.value;
      have_project = true;
    } else if (a.kind == ArgKind::Unknown || a.kind == ArgKind::UnwantedValue) {
      return usage_error(err, "unknown option '" + a.text + "'");
    } else if (a.id == kDb) {
      if (missing || a.value.empty()) return usage_error(err, "--db needs a file name");
      if (have_db) return usage_error(err, "--db is given twice");
      req.db = a.value;
      have_db = true;
    } else if (a.id == kKind) {
      if (missing) return usage_error(err, "--kind needs wdb, cdb or pyx");
      if (req.kind_given) return usage_error(err, "--kind is given twice");
      if (a.value == "wdb") {
        req.kind = Kind::Wdb;
      } else if (a.value == "cdb") {
        req.kind = Kind::VexaCdb;
      } else if (a.value == "pyx") {
        req.kind = Kind::Pyx;
      } else {
        return usage_error(err, "--kind needs wdb, cdb or pyx, not '" + a.value + "'");
      }
      req.kind_given = true;
    } else if (a.id == kSpecies) {
      if (missing) return usage_error(err, "--species needs a number");
      long v = 0;
      if (!toolcli::whole_number(a.value, 1, 1000000, v)) {
        return usage_error(err, "--species needs a whole number of 1 or more, not '" + a.value + "'");
      }
      req.species = static_cast<int>(v);
      req.species_given = true;
    } else if (a.id == kFirst) {
      req.first_only = true;
    } else if (a.id == kCsv) {
      csv = true;
    }
  }
  if (!have_project || req.project.empty()) return usage_error(err, "no PROJECT given");

  Report r;
  try {
    r = inspect_project(req);
  } catch (const std::exception& e) {
    std::fprintf(err, "cfdlink-inspect: %s\n", e.what());
    return kBadFile;
  }
  if (csv) {
    print_csv(r, out);
  } else {
    print_text(r, out);
  }
  std::fflush(out);
  if (r.status == kUsage) return usage_error(err, r.error);
  if (!r.error.empty()) std::fprintf(err, "cfdlink-inspect: %s\n", r.error.c_str());
  return r.status;
}

}  // namespace inspect
