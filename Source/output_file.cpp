#include "output_file.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A name no other run picks: the target's own name, hidden, with 64 random bits.
std::string temp_name_for(const fs::path& target) {
  static std::mt19937_64 gen{std::random_device{}() ^
                             static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  char token[17];
  std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(gen()));
  std::string leaf(1, '.');
  leaf.append(target.filename().string()).append(1, '.').append(token).append(".tmp");
  return (target.parent_path() / leaf).string();
}

int error_or_io(int e) { return e != 0 ? e : EIO; }

}  // namespace

std::FILE* OutputFile::open(const std::string& path) {
  discard();
  std::error_code ec;
  fs::path target{path};
  const fs::file_status st = fs::status(target, ec);  // follows links
  if (fs::exists(st) && !fs::is_regular_file(st)) {
    // A device or a pipe takes the output as it comes (and a folder refuses it).
    f_ = std::fopen(path.c_str(), "w");
    if (f_ != nullptr) target_ = path;
    return f_;
  }
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    fs::path real = fs::canonical(target, ec);
    if (ec) {  // a dangling link: written through, as fopen does
      f_ = std::fopen(path.c_str(), "w");
      if (f_ != nullptr) target_ = path;
      return f_;
    }
    target = real;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string temp = temp_name_for(target);
    errno = 0;
    f_ = std::fopen(temp.c_str(), "wx");
    if (f_ == nullptr && errno == EINVAL && !fs::exists(temp, ec)) {
      f_ = std::fopen(temp.c_str(), "w");  // a C library without "x": the random name must do
    }
    if (f_ != nullptr) {
      target_ = target.string();
      temp_ = temp;
      if (fs::exists(st)) fs::permissions(temp_, st.permissions(), ec);  // the old file's modes stay
      return f_;
    }
    if (errno != EEXIST) break;
  }
  // The folder takes no new file: write in place, as before, where the file itself may be written.
  f_ = std::fopen(path.c_str(), "w");
  if (f_ != nullptr) target_ = path;
  return f_;
}

int OutputFile::commit() {
  if (f_ == nullptr) return 0;
  int error = 0;
  errno = 0;
  if (std::fflush(f_) != 0 || std::ferror(f_) != 0) error = error_or_io(errno);
  errno = 0;
  if (std::fclose(f_) != 0 && error == 0) error = error_or_io(errno);
  f_ = nullptr;
  if (temp_.empty()) return error;
  std::error_code ec;
  if (error == 0) {
    // Replaces an existing file in one step on every platform we build for.
    fs::rename(temp_, target_, ec);
    if (ec) error = error_or_io(ec.value());
  }
  if (error != 0) fs::remove(temp_, ec);
  temp_.clear();
  return error;
}

void OutputFile::discard() {
  if (f_ != nullptr) std::fclose(f_);
  f_ = nullptr;
  if (!temp_.empty()) {
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
  }
}

int commit_output(OutputFile& out, std::FILE*& f) {
  if (f == nullptr) return 0;
  if (out.stream() != f) {
    errno = 0;
    return std::fflush(f) != 0 || std::ferror(f) != 0 ? error_or_io(errno) : 0;
  }
  f = nullptr;
  return out.commit();
}
