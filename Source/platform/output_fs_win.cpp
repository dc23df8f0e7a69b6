#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "output_fs.h"

namespace output_fs {

// Windows has no unnamed files: every output goes through a named temporary.
int open_unnamed(const std::string&, unsigned, bool& unsupported) {
  unsupported = true;
  errno = EOPNOTSUPP;
  return -1;
}

int name_unnamed(std::FILE*, const std::string&) { return EOPNOTSUPP; }

// The open descriptor is the lock: the C library opens files without delete
// sharing, so no other process can remove the file while it is open.
bool lock(int) { return true; }

int create_locked(const std::string& path, unsigned) {
  int fd = -1;
  const errno_t e = _sopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT, _SH_DENYWR,
                             _S_IREAD | _S_IWRITE);
  if (e != 0) {
    errno = e;
    return -1;
  }
  return fd;
}

// Fails while any process has the file open, which is the lock.
void remove_if_stale(const std::string& path) { DeleteFileA(path.c_str()); }

int set_mode(int, unsigned) { return 0; }

std::FILE* stream(int fd) {
  std::FILE* f = _fdopen(fd, "w");
  if (f == nullptr) {
    const int e = errno;
    _close(fd);
    errno = e;
  }
  return f;
}

int close_and_replace(std::FILE*& f, const std::string& from, const std::string& to) {
  errno = 0;
  int error = std::fclose(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
  f = nullptr;
  if (error != 0) return error;
  std::error_code ec;
  // MoveFileEx with MOVEFILE_REPLACE_EXISTING: the old file is replaced in one step.
  std::filesystem::rename(from, to, ec);
  return ec ? (ec.value() != 0 ? ec.value() : EIO) : 0;
}

int remove_file(const std::string& path) { return std::remove(path.c_str()) == 0 ? 0 : errno; }

// One component of a path, less what keeps the whole path within MAX_PATH
// (the C library's names are not in the \\?\ form that lifts it).
std::size_t name_limit(const std::string& dir) {
  std::error_code ec;
  const std::size_t folder = std::filesystem::absolute(dir, ec).string().size() + 1;  // and a separator
  const std::size_t room = MAX_PATH - 1 > folder ? MAX_PATH - 1 - folder : 0;
  return room < 255 ? room : 255;
}

namespace {

extern "C" void remove_and_end(int sig) {
  // An open temporary cannot be removed here; the next run removes it as stale.
  remove_tracked([](const char* name) { DeleteFileA(name); });
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void handle_signals() {
  for (int sig : {SIGTERM, SIGINT}) {
    if (std::signal(sig, remove_and_end) == SIG_IGN) std::signal(sig, SIG_IGN);
  }
}

}  // namespace output_fs
#endif
