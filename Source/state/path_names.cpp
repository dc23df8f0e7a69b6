#include "path_names.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies n characters into buf (limit bytes); reaching the limit prints the
// overrun text and keeps limit - 1 characters.
void copy_piece(RunState& st, const char* from, std::size_t n, char* buf, int limit, const char* overrun) {
  if (buf == nullptr) return;
  if (limit <= 0) {
    if (n > 0) std::fputs(overrun, st.out);
    return;
  }
  std::size_t lim = static_cast<std::size_t>(limit);
  if (n >= lim) {
    std::fputs(overrun, st.out);
    n = lim - 1;
  }
  std::memcpy(buf, from, n);
  buf[n] = '\0';
}

}  // namespace

const char* PathSetSep(RunState& st, const char* text) {
  const char* sep = std::strpbrk(text, "\\/");
  if (sep != nullptr) st.path_sep = *sep;
  return sep;
}

void PathSplit(RunState& st, const char* path, char* drive, int drive_limit, char* dir, int dir_limit, char* name,
               int name_limit, char* ext, int ext_limit) {
  const char* rest = path;
  if (drive != nullptr && drive_limit > 0) drive[0] = '\0';
  if (rest[0] != '\0' && rest[1] == ':') {
    if (drive != nullptr) {
      if (drive_limit >= 3) {
        drive[0] = rest[0];
        drive[1] = rest[1];
        drive[2] = '\0';
      } else {
        std::fputs("PathSplit: file drive overrun", st.out);
      }
    }
    rest += 2;
  }

  const char* first = std::strpbrk(rest, "\\/");
  if (first != nullptr) {
    st.path_sep = *first;
    const char* last = std::strrchr(rest, *first);
    copy_piece(st, rest, static_cast<std::size_t>(last + 1 - rest), dir, dir_limit, "PathSplit: file path overrun");
    rest = last + 1;
  } else {
    copy_piece(st, rest, 0, dir, dir_limit, "PathSplit: file path overrun");
  }

  const char* dot = std::strrchr(rest, '.');
  std::size_t name_len = dot != nullptr ? static_cast<std::size_t>(dot - rest) : std::strlen(rest);
  copy_piece(st, rest, name_len, name, name_limit, "PathSplit: file name overrun");
  if (dot != nullptr) {
    copy_piece(st, dot, std::strlen(dot), ext, ext_limit, "PathSplit: file extension overrun");
  } else {
    copy_piece(st, rest, 0, ext, ext_limit, "PathSplit: file extension overrun");
  }
}

int PathMerge(RunState& st, char* out, int limit, const char* drive, const char* dir, const char* name,
              const char* ext) {
  if (out == nullptr || limit <= 0) return 0;
  int count = 0;
  auto put = [&](char c) {
    if (count < limit) out[count++] = c;
  };
  if (drive != nullptr) {
    for (const char* c = drive; *c != '\0'; ++c) put(*c);
  }
  if (dir != nullptr && dir[0] != '\0') {
    for (const char* c = dir; *c != '\0' && count < limit; ++c) put(*c);
    if (count > 0 && out[count - 1] != st.path_sep && count < limit) put(st.path_sep);
  }
  if (name != nullptr) {
    for (const char* c = name; *c != '\0' && count < limit; ++c) put(*c);
  }
  if (ext != nullptr && ext[0] != '\0') {
    if (ext[0] != '.' && count < limit) put('.');
    for (const char* c = ext; *c != '\0' && count < limit; ++c) put(*c);
  }
  if (count < limit) {
    out[count] = '\0';
  } else {
    out[limit - 1] = '\0';
  }
  return count;
}

void split_name(RunState& st, const std::string& path, std::string& drive, std::string& dir, std::string& name) {
  // Buffers as long as the name itself: no piece can overrun them.
  const int limit = static_cast<int>(path.size()) + 3;
  std::string d(3, '\0'), f(static_cast<std::size_t>(limit), '\0'), n(static_cast<std::size_t>(limit), '\0');
  PathSplit(st, path.c_str(), d.data(), 3, f.data(), limit, n.data(), limit, nullptr, 0);
  drive = d.c_str();
  dir = f.c_str();
  name = n.c_str();
}

std::string merge_name(RunState& st, const std::string& drive, const std::string& dir, const std::string& name,
                       const char* ext) {
  const std::size_t size = drive.size() + dir.size() + name.size() + std::strlen(ext) + 3;
  std::string out(size, '\0');
  PathMerge(st, out.data(), static_cast<int>(size), drive.c_str(), dir.c_str(), name.c_str(), ext);
  return out.c_str();
}
