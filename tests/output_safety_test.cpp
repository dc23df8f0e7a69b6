// No run destroys a file it writes: where no temporary can be made the run
// stops before it has touched the old library; a killed run leaves no
// temporary behind; temporaries of dead runs are cleared, a live run's kept;
// a finished library has the modes the user's umask gives. All through the
// built program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include "case_names.h"
#include "harness.h"
#include "vexa_road.h"

namespace fs = std::filesystem;
using namespace vexa_road;

namespace {

const std::string kAnswers = "1\n1\n\n\n";  // Vexa, wind, the tolerance and the reference point kept

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::string wdb_bytes() { return td::vexa_bytes(wind_db(0, 350, 10)); }
[[maybe_unused]] std::string truncated_wdb() {
  std::string b = wdb_bytes();
  b.resize(b.size() - 40);
  return b;
}

// A dialogue run of project in dir; prefix goes before the program (the
// shell's limits, another user).
RunResult translate(const std::string& dir, const std::string& project, const std::string& prefix = "") {
  return run_shell(dir, prefix + shell_quote(CFDLINK_BINARY) + " " + shell_quote(project), &kAnswers);
}

// Lays out project.pld and a good database in dir and translates them once.
std::string first_run(const std::string& dir, const std::string& project) {
  td::write_pld(dir + "/" + project + ".pld", box_pld(kOpenings, project));
  write_file(dir + "/" + project + ".wdb", wdb_bytes());
  RunResult r = translate(dir, project);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("successfull"), std::string::npos) << r.out;
  return file_exists(dir + "/" + project + ".lb2") ? read_file(dir + "/" + project + ".lb2") : "";
}

#ifdef _WIN32
std::string as_other_user() { return ""; }
#else
// "" where programs can be run as an unprivileged user here, else why not.
std::string why_no_other_user() {
  if (geteuid() != 0) return "";  // not root: the folder's modes stop this user already
  if (run_shell(".", "setpriv --reuid=nobody --regid=nogroup --clear-groups true", nullptr).status != 0)
    return "setpriv cannot run a program as nobody here";
  return "";
}
std::string as_other_user() { return geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : ""; }

// A file system of its own with a handful of inodes, unmounted at the end.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& at) : at_(at) {
    fs::create_directory(at_);
    mounted_ = run_shell(".", "mount -t tmpfs -o size=4m,nr_inodes=16 tmpfs " + shell_quote(at_), nullptr).status == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) run_shell(".", "umount " + shell_quote(at_), nullptr);
  }
  bool mounted() const { return mounted_; }
  // Takes every inode left.
  void fill() {
    for (int i = 0; i < 64; ++i) {
      std::FILE* f = std::fopen((at_ + "/filler" + std::to_string(i)).c_str(), "w");
      if (f == nullptr) break;
      std::fclose(f);
    }
  }

 private:
  std::string at_;
  bool mounted_ = false;
};
#endif

// ---- no temporary can be made: the run stops, the old library as it was ----

struct NoTemporary {
  const char* what;
  std::string project;
  // Makes the temporary impossible once a first run has written the
  // library; returns the prefix of the second run's command.
  std::function<std::string(const std::string& dir, const std::string& project)> arrange;
  std::string says;  // in the second run's standard output
  bool other_user;   // the second run as an unprivileged user (root writes any folder)
};

void PrintTo(const NoTemporary& c, std::ostream* os) { *os << c.what; }

const NoTemporary kNoTemporary[] = {
    // The temporary's name would be past the name limit were it not cut.
    {"project name of 240 characters", std::string(240, 'p'), [](const std::string&, const std::string&) { return ""; },
     "is truncated", false},
    {"read-only folder holding a writable library", "case",
     [](const std::string& dir, const std::string& project) {
       fs::permissions(dir + "/" + project + ".lb2", fs::perms(0666));
       fs::permissions(dir, fs::perms(0555));
       return as_other_user();
     },
     "The library file case.lb2 cannot be created (Permission denied),exit\n", true},
    {"folder out of inodes", "case", nullptr,
     "The library file case.lb2 cannot be created (No space left on device),exit\n", false},
};

class NoTemporaryRun : public ::testing::TestWithParam<NoTemporary> {};

TEST_P(NoTemporaryRun, StopsAndLeavesTheOldLibraryAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX folder modes, users and file systems";
#else
  const NoTemporary& c = GetParam();
  TempDir top;
  fs::permissions(top.path(), fs::perms(0755));  // the other user reaches the folder
  std::string dir = top.file("run");
  SmallFileSystem small(top.file("small"));
  if (c.arrange == nullptr) {
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    dir = top.file("small");
  } else {
    fs::create_directory(dir);
  }
  if (c.other_user) {
    if (const std::string why = why_no_other_user(); !why.empty()) GTEST_SKIP() << why;
  }
  const std::string lib = dir + "/" + c.project + ".lb2";
  const std::string old = first_run(dir, c.project);
  ASSERT_NE(old.find("-999 end library"), std::string::npos);
  ASSERT_EQ(names_in(dir), (std::set<std::string>{c.project + ".pld", c.project + ".wdb", c.project + ".lb2"}));
  write_file(dir + "/" + c.project + ".wdb", truncated_wdb());
  std::string prefix;
  if (c.arrange != nullptr) {
    prefix = c.arrange(dir, c.project);
  } else {
    small.fill();
  }
  const std::set<std::string> before = names_in(dir);
  RunResult r = translate(dir, c.project, prefix);
  fs::permissions(dir, fs::perms(0755));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("successfull"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(lib), old);
  EXPECT_EQ(names_in(dir), before);
#endif
}

INSTANTIATE_TEST_SUITE_P(Reasons, NoTemporaryRun, ::testing::ValuesIn(kNoTemporary), case_name<NoTemporary>);

// A library name that is a dangling link is written through: the library is
// made where the link points, once complete; a stopped run makes nothing.
TEST(LinkedLibrary, DanglingLinkIsWrittenThroughOnlyWhenTheRunSucceeds) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need rights on Windows that Wine does not give";
#else
  TempDir dir;
  td::write_pld(dir.file("case.pld"), box_pld(kOpenings, "case"));
  write_file(dir.file("case.wdb"), truncated_wdb());
  fs::create_directory(dir.file("libs"));
  fs::create_symlink("libs/case.lb2", dir.file("case.lb2"));
  fs::create_symlink("missing/case.lb2", dir.file("libs/elsewhere.lb2"));
  RunResult stopped = translate(dir.path(), "case");
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.out.find("is truncated"), std::string::npos) << stopped.out;
  EXPECT_TRUE(names_in(dir.file("libs")) == std::set<std::string>{"elsewhere.lb2"});

  write_file(dir.file("case.wdb"), wdb_bytes());
  RunResult good = translate(dir.path(), "case");
  EXPECT_NE(good.out.find("successfull"), std::string::npos) << good.out;
  EXPECT_TRUE(fs::is_symlink(dir.file("case.lb2")));
  EXPECT_NE(read_file(dir.file("libs/case.lb2")).find("-999 end library"), std::string::npos);
  EXPECT_EQ(names_in(dir.file("libs")), (std::set<std::string>{"case.lb2", "elsewhere.lb2"}));

  // A link into a folder that is not there cannot be written through.
  fs::remove(dir.file("case.lb2"));
  fs::create_symlink("libs/elsewhere.lb2", dir.file("case.lb2"));
  RunResult nowhere = translate(dir.path(), "case");
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.out.find("The library file case.lb2 cannot be created (No such file or directory),exit\n"),
            std::string::npos)
      << nowhere.out;
  EXPECT_EQ(names_in(dir.file("libs")), (std::set<std::string>{"case.lb2", "elsewhere.lb2"}));
#endif
}

// ---- killed while blocked reading the database: nothing left behind ----

#ifndef _WIN32
struct Kill {
  const char* what;
  int sig;
};
void PrintTo(const Kill& k, std::ostream* os) { *os << k.what; }

const Kill kKills[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP}, {"INT", SIGINT}, {"KILL", SIGKILL}};

class KilledWhileReading : public ::testing::TestWithParam<Kill> {};

// Whether the process has a file open in dir other than those named: the library's temporary.
bool holds_temporary(pid_t pid, const std::string& dir, const std::set<std::string>& named) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string to = fs::read_symlink(e.path(), ec).string();
    if (ec || to.rfind(dir + "/", 0) != 0) continue;
    if (named.count(fs::path(to).filename().string()) == 0) return true;
  }
  return false;
}

// Whether files with no name can be made in dir (not on NFS, for one).
bool unnamed_files_in(const std::string& dir) {
#ifdef O_TMPFILE
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd >= 0) close(fd);
  return fd >= 0;
#else
  static_cast<void>(dir);
  return false;
#endif
}

TEST_P(KilledWhileReading, LeavesTheOldLibraryAndNoTemporary) {
  const Kill& k = GetParam();
  TempDir dir;
  const std::string old = first_run(dir.path(), "case");
  ASSERT_FALSE(old.empty());
  fs::remove(dir.file("case.wdb"));
  ASSERT_EQ(mkfifo(dir.file("case.wdb").c_str(), 0600), 0);
  write_file(dir.file("answers"), kAnswers);
  const std::set<std::string> before = names_in(dir.path());

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The signals at their defaults, as a shell's background job would not have INT.
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open(dir.file("answers").c_str(), O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (chdir(dir.path().c_str()) != 0 || in < 0 || null < 0) _exit(126);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(CFDLINK_BINARY, CFDLINK_BINARY, "case", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The writer's end opens once the run has opened the database; half of it
  // is sent, so the run then waits in a read for the rest.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int fifo = -1;
  int status = 0;
  bool ended = false;
  while (fifo < 0 && !ended && std::chrono::steady_clock::now() < deadline) {
    fifo = open(dir.file("case.wdb").c_str(), O_WRONLY | O_NONBLOCK);
    if (fifo < 0) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_GE(fifo, 0) << "the run never opened its database";
  const std::string half = wdb_bytes().substr(0, 2000);
  ASSERT_EQ(write(fifo, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  bool holding = false;
  while (!ended && !(holding = holds_temporary(pid, dir.path(), before)) &&
         std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(holding) << "the run never opened its library";
  kill(pid, k.sig);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(fifo);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(128 + WTERMSIG(status), 128 + k.sig);  // what a shell shows
  EXPECT_EQ(read_file(dir.file("case.lb2")), old);
  if (k.sig != SIGKILL || unnamed_files_in(dir.path())) {
    EXPECT_EQ(names_in(dir.path()), before);
  } else {
    // Nothing can catch KILL: the named temporary stays until the next run of the output.
    fs::remove(dir.file("case.wdb"));
    write_file(dir.file("case.wdb"), wdb_bytes());
    EXPECT_NE(translate(dir.path(), "case").out.find("successfull"), std::string::npos);
    EXPECT_EQ(names_in(dir.path()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledWhileReading, ::testing::ValuesIn(kKills), case_name<Kill>);
#endif

// ---- temporaries a dead run left: cleared; a live run's: kept ----

TEST(StaleTemporaries, OnlyThoseOfThisOutputNoRunHoldsAreRemoved) {
  TempDir dir;
  const std::string old = first_run(dir.path(), "case");
  const std::string stale = ".case.lb2.0123456789abcdef.tmp";
  const std::string live = ".case.lb2.fedcba9876543210.tmp";
  const std::set<std::string> kept = {".other.lb2.0123456789abcdef.tmp", ".case.lb2.0123456789abcdef.tmp.keep",
                                      ".case.lb2.notahexnumber!!.tmp", "case.lb2.0123456789abcdef.tmp"};
  for (const std::string& name : kept) write_file(dir.file(name), "someone's\n");
  write_file(dir.file(stale), "half a library");
  write_file(dir.file(live), "a live run's half library");
  // The run writing it holds its lock (on Windows: has it open).
#ifdef _WIN32
  std::FILE* holder = std::fopen(dir.file(live).c_str(), "r+");
  ASSERT_NE(holder, nullptr);
#else
  const int holder = open(dir.file(live).c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &fl), 0);
#endif
  RunResult r = translate(dir.path(), "case");
#ifdef _WIN32
  std::fclose(holder);
#else
  close(holder);
#endif
  EXPECT_NE(r.out.find("successfull"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir.file("case.lb2")), old);
  std::set<std::string> expected = kept;
  expected.insert({"case.pld", "case.wdb", "case.lb2", live});
  EXPECT_EQ(names_in(dir.path()), expected);
}

// ---- the modes of a finished library ----

struct Modes {
  const char* what;
  unsigned umask;
  int old_mode;  // -1: no old library
  unsigned expected;
};
void PrintTo(const Modes& m, std::ostream* os) { *os << m.what; }

const Modes kModes[] = {
    {"new under 022", 022, -1, 0644},
    {"new under 027", 027, -1, 0640},
    {"new under 077", 077, -1, 0600},
    {"new under 002", 002, -1, 0664},
    // An old library keeps its own modes, also those the umask would take off.
    {"old 0600 under 022", 022, 0600, 0600},
    {"old 0664 under 022", 022, 0664, 0664},
};

class LibraryModes : public ::testing::TestWithParam<Modes> {};

TEST_P(LibraryModes, AreThoseOfTheUmaskOrTheOldLibrary) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no POSIX permission bits";
#else
  const Modes& m = GetParam();
  TempDir dir;
  td::write_pld(dir.file("case.pld"), box_pld(kOpenings, "case"));
  write_file(dir.file("case.wdb"), wdb_bytes());
  if (m.old_mode >= 0) {
    write_file(dir.file("case.lb2"), "old\n");
    ASSERT_EQ(chmod(dir.file("case.lb2").c_str(), static_cast<mode_t>(m.old_mode)), 0);
  }
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "umask %03o; ", m.umask);
  RunResult r = translate(dir.path(), "case", prefix);
  EXPECT_NE(r.out.find("successfull"), std::string::npos) << r.out;
  struct stat sb {};
  ASSERT_EQ(stat(dir.file("case.lb2").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, m.expected);
#endif
}

INSTANTIATE_TEST_SUITE_P(Umasks, LibraryModes, ::testing::ValuesIn(kModes), case_name<Modes>);

}  // namespace
