/*
 * Turns a cfdlink text output into lines, tokens and numbers, and opens the file they come from. A
 * reader gets its FILE from open_for_reading, or from open_rewindable when it must be able to
 * start over; the caller closes it, and on failure why holds the reason. LineReader then hands out
 * one line at a time and throws Damage with the line number for input it refuses. split_blanks and
 * trim return views, which last no longer than the text they were given.
 */
#include "text_lines.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace profiles {

namespace {

void strip_cr(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

// Copies from the buffer up to the next LF and refills it as needed, so a line split across two
// reads is joined in line. The old content of line is dropped. number_ goes up when a line is
// returned, so an error reports number_ + 1, the line in progress.
bool LineReader::next(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (pos_ == len_) {
      len_ = std::fread(buf_, 1, sizeof buf_, f_);
      pos_ = 0;
      // Nothing more to read. With any still false the previous line ended the file, so "a\n"
      // gives one line and no empty second one; otherwise the last line had no end and is returned
      // as it is.
      if (len_ == 0) {
        if (std::ferror(f_)) {
          throw Damage{number_ + 1, std::string("cannot be read: ") + std::strerror(errno)};
        }
        if (!any) return false;
        ++number_;
        strip_cr(line);
        return true;
      }
    }
    any = true;
    const char* start = buf_ + pos_;
    const void* nl = std::memchr(start, '\n', len_ - pos_);
    std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : len_ - pos_;
    if (line.size() + take > kMaxLineLength) {
      throw Damage{number_ + 1,
                   "the line is longer than " + std::to_string(kMaxLineLength) + " characters; this is not " + what_};
    }
    line.append(start, take);
    pos_ += take;
    if (nl) {
      ++pos_;
      ++number_;
      strip_cr(line);
      return true;
    }
  }
}

std::string excerpt(std::string_view s) {
  std::string out = "\"";
  std::size_t n = 0;
  for (char sc : s) {
    const auto c = static_cast<unsigned char>(sc);
    if (n++ == 48) {
      out += "...";
      break;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::vector<std::string_view> split_blanks(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    // Blanks at the end leave j equal to i, so "a  b " gives two tokens and no empty one.
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool to_double(std::string_view tok, double& v) {
  if (tok.empty() || tok.size() > kMaxLineLength || has_nul(tok)) return false;
  // strtod needs a terminated string, which a view does not promise. The return then demands that
  // it stopped at the very end, so 12x fails.
  std::string s(tok);
  char* end = nullptr;
  errno = 0;
  v = std::strtod(s.c_str(), &end);
  // Overflow gives infinity and underflow a tiny value; both are numbers.
  return end == s.c_str() + s.size();
}

bool to_integer(std::string_view tok, long long& v) {
  if (tok.empty() || tok.size() > 64 || has_nul(tok)) return false;
  std::string s(tok);
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(s.c_str(), &end, 10);
  // errno tells a number out of range, which strtoll clamps to the nearest limit, from that limit
  // itself. v may be changed even on false.
  return end == s.c_str() + s.size() && errno == 0;
}

std::FILE* open_for_reading(const std::string& path, const char* what, std::string& why) {
  std::error_code ec;
  // An error here, such as a missing file, is left for fopen, whose errno words the reason.
  if (std::filesystem::is_directory(path, ec)) {  // Windows opens no folder as a file
    why = std::string("is a directory, not ") + what;
    return nullptr;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
    return nullptr;
  }
  struct stat sb {};
  if (fstat(fileno(f), &sb) == 0 && S_ISDIR(sb.st_mode)) {
    std::fclose(f);
    why = std::string("is a directory, not ") + what;
    return nullptr;
  }
  return f;
}

namespace {

// A file removed when closed. Not std::tmpfile(): Windows' C library names
// its files in the drive's root, where a user may not write.
std::FILE* anonymous_file() {
#ifdef _WIN32
  static std::mt19937_64 gen{std::random_device{}()};
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return nullptr;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::filesystem::path p = dir / ("cfdlink-input-" + std::to_string(gen()) + ".tmp");
    if (std::filesystem::exists(p, ec)) continue;
    if (std::FILE* f = std::fopen(p.string().c_str(), "w+bD")) return f;  // D: removed when closed
  }
  return nullptr;
#else
  return std::tmpfile();
#endif
}

}  // namespace

std::FILE* open_rewindable(const std::string& path, const char* what, std::string& why) {
  std::FILE* f = open_for_reading(path, what, why);
  if (f == nullptr) return nullptr;
  struct stat sb {};
  if (fstat(fileno(f), &sb) == 0 && S_ISREG(sb.st_mode)) return f;
  std::FILE* copy = anonymous_file();
  if (copy == nullptr) {
    why = std::string("cannot be read: no temporary file for its copy: ") + std::strerror(errno);
    std::fclose(f);
    return nullptr;
  }
  static char buf[65536];
  bool ok = true;
  int saved = 0;
  std::size_t line = 0;  // bytes since the last line end
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
    // Written before it is examined, so the byte or line that stops the copy is in it for the
    // reader to find.
    if (std::fwrite(buf, 1, n, copy) != n) {
      ok = false;
      saved = errno;
      why = std::string("cannot be read: its copy cannot be written: ") + std::strerror(saved);
      break;
    }
    // What no reader takes (a NUL byte, an overlong line) ends the copy: the
    // reader names it, and an endless device such as /dev/zero fills no disk.
    if (std::memchr(buf, '\0', n) != nullptr) break;
    const char* nl = static_cast<const char*>(std::memchr(buf, '\n', n));
    if (nl == nullptr) {
      line += n;
    } else {
      const char* last = buf + n - 1;
      while (*last != '\n') --last;
      line = static_cast<std::size_t>(buf + n - 1 - last);
    }
    // A chunk of 65536 bytes without a line end stops the copy at once, being over 8192.
    if (line > kMaxLineLength) break;
  }
  if (ok && std::ferror(f)) {
    ok = false;
    saved = errno;
    why = std::string("cannot be read: ") + std::strerror(saved != 0 ? saved : EIO);
  }
  std::fclose(f);
  // The flush brings out write errors still held back by the buffer; the seek puts the reader at
  // the first byte.
  if (ok && (std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0)) {
    ok = false;
    why = std::string("cannot be read: its copy cannot be written: ") + std::strerror(errno);
  }
  if (!ok) {
    std::fclose(copy);
    return nullptr;
  }
  return copy;
}

}  // namespace profiles
