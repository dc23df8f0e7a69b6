// Outputs replace the earlier run's files only once complete: every kind of
// stop leaves them as they were, with no temporary file beside them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "case_names.h"
#include "harness.h"
#include "output_file.h"
#include "vexa_road.h"

namespace fs = std::filesystem;
using namespace vexa_road;

namespace {

// Directory iteration returns dot files as well as plain ones, so a hidden temporary left behind
// shows up in the set. Comparing whole sets then catches stray files and missing ones alike.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Returns -1 when the file could not be opened, otherwise the result of commit: 0 for success or
// an errno value such as ENOSPC. Errno values are positive, so -1 cannot be confused with one.
int write_and_commit(OutputFile& out, const std::string& path, const std::string& text) {
  std::FILE* f = out.open(path);
  if (f == nullptr) return -1;
  std::fputs(text.c_str(), f);
  return out.commit();
}

// ---- the output file itself ----

TEST(OutputFile, NewFileAppearsOnlyAtCommit) {
  TempDir dir;
  OutputFile out;
  std::FILE* f = out.open(dir.file("a.lb2"));
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  // This has to be checked while the output is still open: until commit the final name must not
  // exist, not even as an empty file.
  EXPECT_FALSE(file_exists(dir.file("a.lb2")));
  // Linux gives the file no name until it is complete; elsewhere it is a
  // hidden temporary in the output's own folder.
  for (const std::string& name : names_in(dir.path())) EXPECT_EQ(name.rfind(".a.lb2.", 0), 0u) << name;
  EXPECT_EQ(out.commit(), 0);
  EXPECT_EQ(read_file(dir.file("a.lb2")), "new");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.lb2"});
}

TEST(OutputFile, ReplacesAnOldFileKeepingItsModes) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no POSIX permission bits";
#endif
  TempDir dir;
  // The old text is longer on purpose: overwriting it in place without truncation would leave its
  // tail after "new", and the comparison below would fail.
  write_file(dir.file("a.lb2"), "old text, longer than the new");
  // 0640 is not what a new file gets under the common umask 022 (0644), so finding it afterwards
  // shows that the modes came from the old file.
  ASSERT_EQ(chmod(dir.file("a.lb2").c_str(), 0640), 0);
  OutputFile out;
  EXPECT_EQ(write_and_commit(out, dir.file("a.lb2"), "new"), 0);
  EXPECT_EQ(read_file(dir.file("a.lb2")), "new");
  struct stat sb {};
  ASSERT_EQ(stat(dir.file("a.lb2").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0640u);
}

TEST(OutputFile, DiscardedOrAbandonedLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  write_file(dir.file("a.lb2"), "old");
  {
    // Here the destructor runs after an explicit discard, so the pair must also be harmless
    // together; the second block leaves everything to the destructor.
    OutputFile out;
    std::FILE* f = out.open(dir.file("a.lb2"));
    ASSERT_NE(f, nullptr);
    std::fputs("half", f);
    out.discard();
  }
  {
    OutputFile out;
    std::fputs("half", out.open(dir.file("a.lb2")));
  }  // the destructor discards
  EXPECT_EQ(read_file(dir.file("a.lb2")), "old");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.lb2"});
}

TEST(OutputFile, SymbolicLinkHasItsTargetReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need rights on Windows that Wine does not give";
#endif
  TempDir dir;
  fs::create_directory(dir.file("real"));
  write_file(dir.file("real/a.lb2"), "old");
  fs::create_symlink(dir.file("real/a.lb2"), dir.file("a.lb2"));
  OutputFile out;
  EXPECT_EQ(write_and_commit(out, dir.file("a.lb2"), "new"), 0);
  EXPECT_TRUE(fs::is_symlink(dir.file("a.lb2")));
  EXPECT_EQ(read_file(dir.file("real/a.lb2")), "new");
  // The link's target folder is the one listed, since a temporary for the replaced file could be
  // left there, out of sight of a look at the link's folder.
  EXPECT_EQ(names_in(dir.file("real")), std::set<std::string>{"a.lb2"});
}

TEST(OutputFile, DeviceIsWrittenInPlaceAndItsFailureReported) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device (/dev/full) on Windows";
#endif
  OutputFile out;
  // /dev/full opens normally and fails each write with ENOSPC. The four bytes fit in the stdio
  // buffer, so the failure comes out only when the stream is flushed, and commit must report it.
  std::FILE* f = out.open("/dev/full");
  ASSERT_NE(f, nullptr);
  std::fputs("text", f);
  EXPECT_EQ(out.commit(), ENOSPC);
  // The same object is used again after its failed commit, so a failure must not stick to the next
  // output.
  EXPECT_EQ(write_and_commit(out, "/dev/null", "text"), 0);
  // Renaming a finished temporary over the name would have turned the device into a regular file.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(OutputFile, PipeIsWrittenInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "no named pipes in the file system (mkfifo) on Windows";
#else
  TempDir dir;
  const std::string fifo = dir.file("a.lb2");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  // Opening a FIFO for writing waits for a reader, so the reader needs its own thread, started
  // first. It reads until end of file, which comes once the writing end is closed.
  std::thread reader([&] { got = read_file(fifo); });
  OutputFile out;
  EXPECT_EQ(write_and_commit(out, fifo, "through the pipe"), 0);
  // Joining first makes sure the thread has finished writing to got before it is compared.
  reader.join();
  EXPECT_EQ(got, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
#endif
}

TEST(OutputFile, FolderIsRefusedAsBefore) {
  TempDir dir;
  OutputFile out;
  EXPECT_EQ(out.open(dir.path()), nullptr);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
}

// ---- whole runs that stop after an earlier run's outputs are there ----

const std::string kOld = "the library of an earlier run\n";
const std::string kOldSta = "the statistics of an earlier run\n";

std::string pyx_example() { return read_file(std::string(CFDLINK_SOURCE_DIR) + "/examples/pyx/pyx.cdb"); }

// A case picks its database bytes, the PYX or the Vexa dialogue, and optionally a shell limit. The
// bytes come from a function, so they are built only when the case runs. A non-empty prefix also
// selects the piped way of running in the test body.
struct StopCase {
  const char* what;
  std::function<std::string()> db;  // the database's bytes
  bool pyx;
  std::string prefix;     // before the command: the shell's limits
  std::string says = "";  // in the run's standard output ("" for anything)
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }

const StopCase kStops[] = {
    {"truncated Vexa database",
     [] {
       std::string b = td::vexa_bytes(wind_db(0, 350, 10));
       // Cutting the tail leaves a valid beginning, so the run gets well into the database before
       // it finds the end missing.
       b.resize(b.size() - 40);
       return b;
     },
     false, ""},
    {"endless angle counting", [] { return td::vexa_bytes(wind_db(0, 350, 0)); }, false, ""},
    {"FATAL report for cp", [] { return td::vexa_bytes(wind_db(40, 0, 10)); }, false, ""},
    {"truncated PYX database",
     [] {
       std::string b = pyx_example();
       b.resize(b.size() / 2 + 3);
       return b;
     },
     true, ""},
    // Writes past 1 KiB fail (File too large): the program ignores the signal for it.
    {"failed library write, Vexa", [] { return td::vexa_bytes(wind_db(0, 350, 10)); }, false, "ulimit -f 2; ",
     "Could not write the library file case.lb2 (File too large),exit\n"},
    {"failed library write, PYX", pyx_example, true, "ulimit -f 2; ",
     "Could not write the library file case.cfdlb2 (File too large),exit\n"},
};

class StoppedRun : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppedRun, LeavesTheEarlierOutputsAndNoTemporaryFile) {
  const StopCase& c = GetParam();
#ifdef _WIN32
  if (!c.prefix.empty()) GTEST_SKIP() << "a POSIX shell's file-size limit (ulimit -f)";
#endif
  TempDir dir;
  td::Pld pld = box_pld(all_openings(), "case");
  td::write_pld(dir.file("case.pld"), pld);
  write_file(dir.file(c.pyx ? "case.cdb" : "case.wdb"), c.db());
  const std::string lib = c.pyx ? "case.cfdlb2" : "case.lb2";
  write_file(dir.file(lib), kOld);
  if (c.pyx) write_file(dir.file("case.sta"), kOldSta);
  // Taken after all inputs and old outputs are in place, so any difference later comes from the
  // run itself.
  const std::set<std::string> before = names_in(dir.path());
  const std::string input = c.pyx ? "3\n2\n" : "1\n1\n\n\n";
  RunResult r;
  if (c.prefix.empty()) {
    r = run_shell(dir.path(), shell_quote(CFDLINK_BINARY) + " case", &input);
  } else {
    // The limits for the run alone: its console text reaches the test through a pipe.
    TempDir io;
    // The helper files live in a second folder, otherwise they would appear in the listing
    // compared with before.
    write_file(io.file("in"), input);
    // The parentheses keep the limit inside a subshell. The file-size limit does not apply to
    // pipes, so cat can pass on the console text uncut. A pipeline's status is that of its last
    // command, here cat, so the program's own status is saved to a file; those few bytes stay
    // under the limit.
    r = run_shell(dir.path(),
                  "{ (" + c.prefix + shell_quote(CFDLINK_BINARY) + " case < " + shell_quote(io.file("in")) +
                      "; echo $? > " + shell_quote(io.file("status")) + ") | cat; }",
                  nullptr);
    r.status = std::stoi(read_file(io.file("status")));
  }
  // Status 1 alone does not prove a stop, because a completed run ends with 1 too, as the
  // concurrent test asserts. The missing "successfull" below tells the two apart.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir.file(lib)), kOld);
  if (c.pyx) {
    EXPECT_EQ(read_file(dir.file("case.sta")), kOldSta);
  }
  EXPECT_EQ(names_in(dir.path()), before);
  EXPECT_EQ(r.out.find("successfull"), std::string::npos) << r.out;
  // An empty says is found at position 0, so cases without an expected message pass here.
  EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedRun, ::testing::ValuesIn(kStops), case_name<StopCase>);

// The same project run several times at once: the library is one run's whole output.
TEST(ConcurrentRuns, LeaveOneRunsCompleteOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "starts the runs side by side through a POSIX shell";
#endif
  TempDir dir;
  const std::string ex = std::string(CFDLINK_SOURCE_DIR) + "/examples/pyx/";
  fs::copy_file(ex + "pyx.pld", dir.file("pyx.pld"));
  fs::copy_file(ex + "pyx.cdb", dir.file("pyx.cdb"));
  const std::string input = "3\n2\n";
  // One run on its own supplies the reference bytes for the concurrent runs.
  ASSERT_EQ(run_binary(dir.path(), {"pyx"}, input).status, 1);
  const std::string lib = read_file(dir.file("pyx.cfdlb2"));
  const std::string sta = read_file(dir.file("pyx.sta"));
  ASSERT_NE(lib.find("-999 end library"), std::string::npos);
  const std::string one = "printf '3\\n2\\n' | " + shell_quote(CFDLINK_BINARY) + " pyx >/dev/null 2>&1";
  // A plain wait returns 0 whatever the background jobs returned, so the status shows only that
  // the shell got through; the file comparisons judge the runs.
  RunResult r = run_shell(dir.path(), one + " & " + one + " & " + one + " & " + one + " & wait", nullptr);
  EXPECT_EQ(r.status, 0);
  // All four runs have the same input, so whichever finishes last must leave these bytes; a
  // mixture or a partial file would differ.
  EXPECT_EQ(read_file(dir.file("pyx.cfdlb2")), lib);
  EXPECT_EQ(read_file(dir.file("pyx.sta")), sta);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"pyx.pld", "pyx.cdb", "pyx.cfdlb2", "pyx.sta"}));
}

// Killed at any moment, each output is the old file or the complete new one.
TEST(KilledRun, LeavesTheOldOrTheCompleteNewOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "kills the run through a POSIX shell (kill -9)";
#endif
  TempDir dir;
  const std::string ex = std::string(CFDLINK_SOURCE_DIR) + "/examples/pyx/";
  fs::copy_file(ex + "pyx.pld", dir.file("pyx.pld"));
  fs::copy_file(ex + "pyx.cdb", dir.file("pyx.cdb"));
  ASSERT_EQ(run_binary(dir.path(), {"pyx"}, "3\n2\n").status, 1);
  const std::string lib = read_file(dir.file("pyx.cfdlb2"));
  for (int delay_us : {0, 500, 1000, 2000, 4000, 8000, 16000}) {
    // An earlier round may have completed its output, so the old text is put back before each run.
    write_file(dir.file("pyx.cfdlb2"), kOld);
    // $! is the last process of the background pipeline, the program and not printf, so the kill
    // hits the right one. A delay of 500 becomes "sleep 0.000500". If the run has already ended,
    // kill's complaint is dropped.
    const std::string cmd = "printf '3\\n2\\n' | " + shell_quote(CFDLINK_BINARY) +
                            " pyx >/dev/null 2>&1 & pid=$!; sleep " + std::to_string(delay_us / 1e6) +
                            "; kill -9 $pid 2>/dev/null; wait $pid; true";
    run_shell(dir.path(), cmd, nullptr);
    // How far a run gets in a given delay depends on the machine, so either content is accepted at
    // every delay.
    const std::string now = read_file(dir.file("pyx.cfdlb2"));
    EXPECT_TRUE(now == kOld || now == lib) << "after " << delay_us << " us: " << now.size() << " bytes";
  }
}

}  // namespace
