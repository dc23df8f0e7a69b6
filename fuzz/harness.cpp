#include "harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "db_input.h"
#include "driver.h"
#include "in_process.h"

namespace {

// The project folder of this process, removed with what the runs left in it
// when the process ends normally.
class Folder {
 public:
  // In memory where the system offers it: every run writes and removes a few
  // files, which costs a millisecond or more each on a disk.
  Folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    for (const char* base : {"/dev/shm", tmpdir, "/tmp"}) {
      if (base == nullptr || access(base, W_OK) != 0) continue;
      std::string templ = std::string(base) + "/cfdlink-fuzz-XXXXXX";
      if (mkdtemp(templ.data()) != nullptr) {
        path_ = templ;
        return;
      }
    }
    std::abort();
  }
  ~Folder() {
    for (const char* name : {"case.pld", "case.wdb", "case.cdb", "case.lb2", "case.cfdlb2", "case.sta"}) {
      std::remove((path_ + "/" + name).c_str());
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& folder() {
  static const Folder dir;
  return dir.path();
}

// The writers' threads: CFDLINK_THREADS as the program takes it, 1 without
// it (fuzz/smoke.sh runs every writing target at one and at several).
int threads() {
  static const int n = [] {
    const char* v = std::getenv(kThreadsVariable);
    const int count = v != nullptr ? thread_count(v) : 0;
    return count > 0 ? count : 1;
  }();
  return n;
}

void put(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

bool fuzz_split(const std::uint8_t* data, std::size_t size, FuzzInput& in) {
  if (size == 0) return false;
  in.control = data[0];
  in.payload.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  return true;
}

std::string fuzz_cdb_answers(int variant) {
  // Questions, the pause after the reference point, the species, the closing pause.
  static const char* const species[8] = {
      "2\n",               // the second of two species
      "1\n",               // the first
      "5\n",               // the highest index ever accepted
      "0\n7\n-1\n3\n",     // refused ones first
      "99999999999\n2\n",  // a number beyond int
      "x\n",               // not a number
      "",                  // standard input ends at the prompt
      "4\n",               // accepted only with four species or more
  };
  return std::string("1\n2\n\n") + species[variant & 7] + "\n";
}

void fuzz_run(const FuzzProject& project, bool mapped) {
  const std::string& dir = folder();
  put(dir + "/case.pld", project.pld);
  std::remove((dir + "/case.wdb").c_str());
  std::remove((dir + "/case.cdb").c_str());
  put(dir + "/case" + project.db_ext, project.db);

  std::string answers = project.answers;
  std::FILE* in = answers.empty() ? std::fopen("/dev/null", "r") : fmemopen(answers.data(), answers.size(), "r");
  std::FILE* out = std::fopen("/dev/null", "w");
  if (in == nullptr || out == nullptr) std::abort();
  {
    RunState st;
    st.in = in;
    st.out = out;
    st.err = out;
    st.map_threshold = mapped ? 0 : UINT64_MAX;
    st.threads = threads();
    run_whole(st, {dir + "/case.pld"});
  }
  std::fclose(in);
  std::fclose(out);
}
