#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <system_error>

#include "fault_countdown.h"
#include "output_fs.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTokenDigits = 16;

std::string hex(std::uint64_t v, int digits) {
  char text[17];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(v));
  return text;
}

// 64 random bits: a name no other run picks.
std::string token() {
  static std::mt19937_64 gen{std::random_device{}() ^
                             static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  return hex(gen(), kTokenDigits);
}

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return h;
}

// The part of a temporary's name that says whose it is: the output's own
// name where ".NAME.<token>.tmp" fits the folder's name limit, else as much
// of it as fits (cut between characters) and a hash of the whole; the
// shortest form is the hash alone, for file systems with short names (and
// Windows folders near MAX_PATH).
std::string stem(const std::string& name, std::size_t limit, bool shortest) {
  std::string s(1, '~');
  if (shortest) return s.append(hex(fnv1a(name) & 0xffffffffULL, 8));
  const std::size_t frame = 1 + 1 + kTokenDigits + 4;  // ".", ".", the token, ".tmp"
  if (name.size() + frame <= limit) return name;
  const std::size_t hash = 1 + 8;  // "~" and 8 digits
  std::size_t keep = limit > frame + hash ? limit - frame - hash : 0;
  keep = std::min(keep, name.size());
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;  // not inside a UTF-8 character
  return name.substr(0, keep).append(s).append(hex(fnv1a(name) & 0xffffffffULL, 8));
}

bool is_temporary_of(const std::string& leaf, const std::string& s) {
  const std::size_t n = 1 + s.size() + 1 + kTokenDigits + 4;
  if (leaf.size() != n || leaf[0] != '.' || leaf.compare(1, s.size(), s) != 0 || leaf[1 + s.size()] != '.' ||
      leaf.compare(n - 4, 4, ".tmp") != 0)
    return false;
  return std::all_of(leaf.begin() + static_cast<std::ptrdiff_t>(2 + s.size()), leaf.end() - 4,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

int error_or_io(int e) { return e != 0 ? e : EIO; }

// A step of writing an output that a test fails on purpose, as a full or
// failing disk would.
bool write_fails(const char* where) {
  if (!fault_countdown::fails(fault_countdown::kWrite, where)) return false;
  errno = EIO;
  return true;
}

std::string folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path().string() : std::string("."); }

std::size_t name_limit(const fs::path& target) {
  return std::min<std::size_t>(output_fs::name_limit(folder_of(target)), 255);
}

// Removes the temporaries of target that runs killed or crashed left (by
// this program or an earlier one); a live run's holds its lock and stays.
void remove_stale_temporaries(const fs::path& target, const std::string& own) {
  const std::string name = target.filename().string();
  const std::size_t limit = name_limit(target);
  const std::string stems[] = {stem(name, limit, false), stem(name, limit, true)};
  const std::string own_leaf = fs::path(own).filename().string();  // the folder may be spelled "./" here
  std::error_code ec;
  fs::directory_iterator it(folder_of(target), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string leaf = it->path().filename().string();
    if (leaf.empty() || leaf[0] != '.') continue;
    if (leaf == own_leaf) continue;
    if (is_temporary_of(leaf, stems[0]) || is_temporary_of(leaf, stems[1]))
      output_fs::remove_if_stale(it->path().string());
  }
}

}  // namespace

std::string OutputFile::hidden_name(bool shortest) const {
  const fs::path target{target_};
  std::string leaf(1, '.');
  leaf.append(stem(target.filename().string(), name_limit(target), shortest))
      .append(1, '.')
      .append(token())
      .append(".tmp");
  return (target.parent_path() / leaf).string();
}

template <class Make>
bool OutputFile::make_named(Make make) {
  bool shortest = false;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_ = hidden_name(shortest);
    slot_ = output_fs::track(temp_.c_str());
    const int e = make(temp_);
    if (e == 0) return true;
    forget_temp();
    if (e == ENAMETOOLONG && !shortest) {
      shortest = true;
    } else if (e != EEXIST) {
      errno = e;
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

void OutputFile::forget_temp() {
  output_fs::untrack(slot_);
  slot_ = -1;
  temp_.clear();
}

std::FILE* OutputFile::open(const std::string& path) {
  discard();
  std::error_code ec;
  fs::path target{path};
  const fs::file_status st = fs::status(target, ec);  // follows links
  if (fs::is_directory(st)) {
    errno = EISDIR;
    return nullptr;
  }
  if (fs::exists(st) && !fs::is_regular_file(st)) {
    // A device or a pipe takes the output as it comes.
    f_ = std::fopen(path.c_str(), "w");
    if (f_ != nullptr) target_ = path;
    return f_;
  }
  // A link is written through: its target is replaced, or made where the
  // link points when it dangles, and the link stays a link.
  for (int hops = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
    const fs::path to = fs::read_symlink(target, ec);
    if (ec || hops == 40) {
      errno = ec ? ec.value() : ELOOP;
      return nullptr;
    }
    target = to.is_absolute() ? to : target.parent_path() / to;
  }
  target_ = target.string();
  // Created with its final modes (the old file's, or 0666 less the umask),
  // so the new file is never open to more than the old one was.
  const bool replaces = fs::is_regular_file(st);
  const unsigned mode = replaces ? static_cast<unsigned>(st.permissions() & fs::perms::all) : 0666u;
  bool unsupported = false;
  // The temporary's creation, unnamed or named, fails here on purpose.
  int fd = write_fails("create") ? -1 : output_fs::open_unnamed(folder_of(target), mode, unsupported);
  if (fd >= 0) {
    kind_ = Kind::kUnnamed;
    output_fs::lock(fd);  // held once it has a name, until the rename
  } else if (unsupported) {
    kind_ = Kind::kNamed;
    const bool made = make_named([&](const std::string& name) {
      fd = output_fs::create_locked(name, mode);
      return fd >= 0 ? 0 : error_or_io(errno);
    });
    if (!made) fd = -1;
  }
  if (fd < 0) {
    const int e = error_or_io(errno);
    forget_temp();
    kind_ = Kind::kInPlace;
    target_.clear();
    errno = e;
    return nullptr;
  }
  if (replaces) output_fs::set_mode(fd, mode);  // the umask may have narrowed it
  remove_stale_temporaries(target, temp_);
  f_ = output_fs::stream(fd);
  if (f_ != nullptr && write_fails("stream")) {
    std::fclose(f_);
    f_ = nullptr;
    errno = EIO;
  }
  if (f_ == nullptr) {
    const int e = error_or_io(errno);
    discard();
    errno = e;
  }
  return f_;
}

int OutputFile::prepare() {
  if (f_ == nullptr || prepared_) return 0;
  errno = 0;
  if (write_fails("flush") || std::fflush(f_) != 0 || std::ferror(f_) != 0) return error_or_io(errno);
  // An unnamed file gets a hidden name first: only a rename replaces a file in one step.
  if (kind_ == Kind::kUnnamed && !make_named([&](const std::string& name) {
        return write_fails("name") ? EIO : output_fs::name_unnamed(f_, name);
      }))
    return error_or_io(errno);
  prepared_ = true;
  return 0;
}

int OutputFile::commit() {
  if (f_ == nullptr) return 0;
  int error = prepare();
  if (kind_ == Kind::kInPlace) {
    errno = 0;
    if (std::fclose(f_) != 0 && error == 0) error = error_or_io(errno);
    f_ = nullptr;
    prepared_ = false;
    target_.clear();
    return error;
  }
  if (error == 0) error = write_fails("rename") ? EIO : output_fs::close_and_replace(f_, temp_, target_);
  if (f_ != nullptr) std::fclose(f_);
  f_ = nullptr;
  prepared_ = false;
  if (error != 0 && !temp_.empty()) output_fs::remove_file(temp_);
  forget_temp();
  kind_ = Kind::kInPlace;
  target_.clear();
  return error;
}

void OutputFile::discard() {
  if (f_ != nullptr) std::fclose(f_);
  f_ = nullptr;
  prepared_ = false;
  if (!temp_.empty()) output_fs::remove_file(temp_);
  forget_temp();
  kind_ = Kind::kInPlace;
  target_.clear();
}

int OutputFile::commit_undoably() {
  keep();
  if (f_ == nullptr) return 0;
  if (kind_ == Kind::kInPlace) return commit();  // a device or a pipe: nothing to put back
  const std::string target = target_;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) {
    // A second name for the old file, hidden beside it as a temporary is:
    // a run killed before keep() leaves it to the next run's stale removal.
    for (bool shortest : {false, true}) {
      kept_ = hidden_name(shortest);
      ec.clear();
      if (write_fails("keep")) {
        ec = std::make_error_code(std::errc::io_error);
      } else {
        fs::create_hard_link(target, kept_, ec);
        // A file system without hard links keeps a copy.
        if (ec && ec != std::errc::filename_too_long) fs::copy_file(target, kept_, ec);
      }
      if (!ec || ec != std::errc::filename_too_long) break;
    }
    if (ec) {
      kept_.clear();
      discard();
      return error_or_io(ec.value());
    }
  }
  const int error = commit();
  if (error != 0) {
    keep();
    return error;
  }
  committed_ = target;
  return 0;
}

void OutputFile::keep() {
  std::error_code ec;
  if (!kept_.empty()) fs::remove(kept_, ec);
  kept_.clear();
  committed_.clear();
}

void OutputFile::undo() {
  std::error_code ec;
  if (!kept_.empty()) {
    fs::rename(kept_, committed_, ec);
    if (ec) fs::remove(kept_, ec);
  } else if (!committed_.empty()) {
    fs::remove(committed_, ec);
  }
  kept_.clear();
  committed_.clear();
}

int prepare_output(OutputFile& out, std::FILE* f) {
  if (f == nullptr) return 0;
  if (out.stream() != f) {
    errno = 0;
    return std::fflush(f) != 0 || std::ferror(f) != 0 ? error_or_io(errno) : 0;
  }
  return out.prepare();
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

void protect_outputs_from_signals() { output_fs::handle_signals(); }

namespace {

// A name as the file system resolves it: symbolic links followed (also one
// whose target is not made yet), then its folder made canonical.
std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path cur = p;
  for (int hops = 0; hops < 40; ++hops) {
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(cur, ec)) || ec) break;
    const std::filesystem::path target = std::filesystem::read_symlink(cur, ec);
    if (ec) break;
    cur = target.is_absolute() ? target : cur.parent_path() / target;
  }
  const std::filesystem::path abs = std::filesystem::absolute(cur, ec);
  if (ec) return cur.lexically_normal();
  const std::filesystem::path dir = std::filesystem::weakly_canonical(abs.parent_path(), ec);
  if (ec) return abs.lexically_normal();
  return dir / abs.filename();
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec)) {
    const bool same = std::filesystem::equivalent(a, b, ec);
    if (!ec) return same;
  }
  return resolved(a) == resolved(b);
}
