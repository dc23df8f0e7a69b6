#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>

#include "output_fs.h"

namespace output_fs {

namespace {

int close_keeping_errno(int fd) {
  const int e = errno;
  close(fd);
  errno = e;
  return -1;
}

// Open file description locks where the system has them (a close of another
// descriptor of the same file keeps them), record locks otherwise. Both are
// seen across NFS clients when the mount has locking.
bool set_lock(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  if (errno != EINVAL) return false;
#endif
  return fcntl(fd, F_SETLK, &fl) == 0;
}

}  // namespace

int open_unnamed(const std::string& dir, unsigned mode, bool& unsupported) {
  unsupported = false;
#ifdef O_TMPFILE
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
  // File systems without it say EOPNOTSUPP; kernels older than it, EISDIR or EINVAL.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) unsupported = true;
  return fd;
#else
  static_cast<void>(dir);
  static_cast<void>(mode);
  unsupported = true;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int name_unnamed(std::FILE* f, const std::string& path) {
  const int fd = fileno(f);
#ifdef AT_EMPTY_PATH
  if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
#endif
  // Without the capability for the direct call, through the process's own view of fd.
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

bool lock(int fd) { return set_lock(fd, F_WRLCK); }

int create_locked(const std::string& path, unsigned mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  // Another run's stale removal may have come between the creation and the
  // lock: the file is ours only while the name still holds it.
  struct stat mine {
  }, named{};
  if (!lock(fd) || fstat(fd, &mine) != 0 || mine.st_nlink == 0 || stat(path.c_str(), &named) != 0 ||
      named.st_ino != mine.st_ino || named.st_dev != mine.st_dev) {
    close(fd);
    errno = EEXIST;  // try another name
    return -1;
  }
  return fd;
}

void remove_if_stale(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat sb {};
  // A read lock is refused while a live run holds its write lock.
  if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && set_lock(fd, F_RDLCK)) unlink(path.c_str());
  close(fd);
}

int set_mode(int fd, unsigned mode) { return fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno; }

std::FILE* stream(int fd) {
  std::FILE* f = fdopen(fd, "w");
  if (f == nullptr) close_keeping_errno(fd);
  return f;
}

int close_and_replace(std::FILE*& f, const std::string& from, const std::string& to) {
  int error = rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  errno = 0;
  if (std::fclose(f) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  f = nullptr;
  return error;
}

int remove_file(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

std::size_t name_limit(const std::string& dir) {
  errno = 0;
  const long n = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : 255;
}

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void remove_and_end(int sig) {
  remove_tracked([](const char* name) { unlink(name); });
  // The default back, and the same signal ends the process.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

}  // namespace

void handle_signals() {
  for (int sig : kSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;  // nohup's HUP stays ignored
    struct sigaction sa {};
    sa.sa_handler = remove_and_end;
    sigemptyset(&sa.sa_mask);
    for (int other : kSignals) {
      if (other != sig) sigaddset(&sa.sa_mask, other);
    }
    sa.sa_flags = SA_NODEFER;  // the raise in the handler ends the process at once
    sigaction(sig, &sa, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace output_fs
#endif
