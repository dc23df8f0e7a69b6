#include "harness.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "db_input.h"
#include "driver.h"

namespace {

const std::string& folder() {
  static const std::string dir = [] {
    std::string templ = "/tmp/cfdlink-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    return templ;
  }();
  return dir;
}

void put(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::string fuzz_default_pld() {
  return "case.wdb ! database\n"
         "line 2\nline 3\nline 4\n"
         "0 0 0 reference point\n"
         "6\n7\n8\n9\n10\n"
         "1 0\n"
         "section\n"
         "3 0.01 paths and tolerance\n"
         "header\n"
         "1 1.0 0.0 1.0\n"
         "2 0.0 1.0 1.0\n"
         "3 1.0 1.0 2.0\n";
}

void fuzz_run(const FuzzProject& project, bool mapped) {
  const std::string& dir = folder();
  put(dir + "/case.pld", project.pld);
  std::remove((dir + "/case.wdb").c_str());
  std::remove((dir + "/case.cdb").c_str());
  put(dir + "/case" + project.db_ext, project.db);
  DbInput::set_map_threshold(mapped ? 0 : UINT64_MAX);

  std::string answers = project.answers;
  std::FILE* in = answers.empty() ? std::fopen("/dev/null", "r")
                                  : fmemopen(answers.data(), answers.size(), "r");
  std::FILE* out = std::fopen("/dev/null", "w");
  {
    RunState st;
    st.in = in;
    st.out = out;
    st.err = out;
    std::string name = dir + "/case.pld";
    char arg0[] = "cfdlink";
    char* argv[] = {arg0, name.data(), nullptr};
    try {
      run(st, 2, argv);
    } catch (const RunStop&) {
    }
  }
  std::fclose(in);
  std::fclose(out);
}
