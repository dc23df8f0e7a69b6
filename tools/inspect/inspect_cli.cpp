// The command line of cfdlink-inspect.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "inspect.h"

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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsageText, out);
      return kAllLocated;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fprintf(out, "cfdlink-inspect %s\n", CFDLINK_VERSION);
      return kAllLocated;
    }
  }

  Request req;
  bool have_project = false, have_db = false, csv = false, options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool has_value = false;
    // --name=VALUE as well as --name VALUE.
    if (!options_done && a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      has_value = true;
    }
    auto take = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a == "--db") {
      if (!take() || value.empty()) return usage_error(err, "--db needs a file name");
      if (have_db) return usage_error(err, "--db is given twice");
      req.db = value;
      have_db = true;
    } else if (!options_done && a == "--kind") {
      if (!take()) return usage_error(err, "--kind needs wdb, cdb or pyx");
      if (req.kind_given) return usage_error(err, "--kind is given twice");
      if (value == "wdb") {
        req.kind = Kind::Wdb;
      } else if (value == "cdb") {
        req.kind = Kind::VexaCdb;
      } else if (value == "pyx") {
        req.kind = Kind::Pyx;
      } else {
        return usage_error(err, "--kind needs wdb, cdb or pyx, not '" + value + "'");
      }
      req.kind_given = true;
    } else if (!options_done && a == "--species") {
      if (!take()) return usage_error(err, "--species needs a number");
      char* end = nullptr;
      errno = 0;
      long v = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || v < 1 || v > 1000000) {
        return usage_error(err, "--species needs a whole number of 1 or more, not '" + value + "'");
      }
      req.species = static_cast<int>(v);
      req.species_given = true;
    } else if (!options_done && a == "--first" && !has_value) {
      req.first_only = true;
    } else if (!options_done && a == "--csv" && !has_value) {
      csv = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      return usage_error(err, "unknown option '" + std::string(argv[i]) + "'");
    } else if (have_project) {
      return usage_error(err, "only one PROJECT can be inspected at a time");
    } else {
      req.project = a;
      have_project = true;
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
