/*
 * Answers the two requests that need no run, help and version, and holds the usage text. The
 * caller learns from the result whether the command line was dealt with here; on false nothing has
 * been written and the arguments are still to be interpreted.
 */
#include "cli.h"

#include <cstdio>
#include <cstring>

#include "cfdlink_version.h"

namespace {

// Adjacent literals join into one string, so each line needs its own \n. The ranges, defaults and
// exit statuses are plain prose that nothing here enforces; a change to an option's behaviour has
// to be carried over by hand.
const char kUsage[] =
    "Usage: cfdlink [PROJECT]\n"
    "       cfdlink [OPTIONS] [--] PROJECT\n"
    "\n"
    "Translates the CFD results stored beside the project file PROJECT (its\n"
    "extension is replaced by .pld) into a profile library for the multizone\n"
    "airflow model.\n"
    "\n"
    "With options nothing is asked and nothing is read from standard input:\n"
    "  --source vexa|pyx            the CFD program that wrote the database\n"
    "  --link wind|contaminant      wind pressure (.wdb -> .lb2) or ambient\n"
    "                               contaminant (.cdb -> .cfdlb2)\n"
    "  --species N                  the species of a Vexa contaminant database\n"
    "                               (needed when it holds more than one)\n"
    "  --report FILE                a JSON report of the run (never a file the run\n"
    "                               reads or writes)\n"
    "  --strict                     any warning stops the run before an output is\n"
    "                               replaced (exit status 1)\n"
    "  --threads N                  threads the writers format on, 1 to 1024 (default:\n"
    "                               CFDLINK_THREADS, else the CPUs the process may\n"
    "                               run on); the output is the same at any count\n"
    "  --                           ends the options\n"
    "Warnings are written on the error stream, one line each.\n"
    "Source and link may be left out when the files beside PROJECT decide them.\n"
    "Exit status: 0 written, every path located; 3 written, some paths on no\n"
    "building surface; 1 stopped, no output replaced; 2 usage error, nothing\n"
    "written.\n"
    "\n"
    "Without options the dialogue asks for PROJECT (when not given) and then:\n"
    "  source: 1 Vexa, 2 RUV, 3 PYX\n"
    "  link:   1 wind pressure (.lb2), 2 ambient contaminant (.cfdlb2)\n"
    "and every run of the dialogue ends with exit status 1; it takes its threads\n"
    "from CFDLINK_THREADS (one that is no count is passed over with a warning).\n"
    "\n"
    "  cfdlink --help, -h  show this text\n"
    "  cfdlink --version   show the version\n";

}  // namespace

// An argc of 2 means the program name plus one argument: "cfdlink --help" is answered here, while
// "cfdlink --strict --help" has argc 3 and returns false.
bool answer_info_request(RunState& st, int argc, char** argv) {
  // Only a lone argument is a request here; among other options mode answers it.
  if (argc != 2 || argv[1] == nullptr) return false;
  // Whole-string, case-sensitive matches, so a project named "--helper" is not taken for a
  // request.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    // Goes to st.out rather than stdout, so a caller that replaced the streams receives it too.
    std::fputs(kUsage, st.out);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::fprintf(st.out, "cfdlink %s\n", CFDLINK_VERSION);
    return true;
  }
  // Any other lone argument, such as a project name, is left to the caller.
  return false;
}
