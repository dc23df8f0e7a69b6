#include "cli.h"

#include <cstdio>
#include <cstring>

#include "cfdlink_version.h"

namespace {

const char kUsage[] =
    "Usage: cfdlink [PROJECT]\n"
    "\n"
    "Translates the CFD results stored beside the project file PROJECT (its\n"
    "extension is replaced by .pld) into a profile library for the multizone\n"
    "airflow model. Without PROJECT the name is asked for.\n"
    "\n"
    "Then two questions are answered on standard input:\n"
    "  source: 1 Vexa, 2 RUV, 3 PYX\n"
    "  link:   1 wind pressure (.lb2), 2 ambient contaminant (.cfdlb2)\n"
    "\n"
    "  cfdlink --help      show this text\n"
    "  cfdlink --version   show the version\n"
    "\n"
    "Every run ends with exit status 1.\n";

}  // namespace

bool answer_info_request(RunState& st, int argc, char** argv) {
  // Only a lone argument is a request: "--help extra" names a project, as
  // every argument after the first is ignored by a run.
  if (argc != 2 || argv[1] == nullptr) return false;
  // The match is exact and case-sensitive: "--Help" or "-h" passes both tests and ends in false.
  if (std::strcmp(argv[1], "--help") == 0) {
    // fputs takes no format, so a percent sign added to the text needs no doubling.
    std::fputs(kUsage, st.out);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    // CFDLINK_VERSION must be a C string, since %s prints it.
    std::fprintf(st.out, "cfdlink %s\n", CFDLINK_VERSION);
    return true;
  }
  return false;
}
