#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "db_map.h"

namespace db_map {

namespace {

HANDLE file_handle(std::FILE* f) {
  int fd = _fileno(f);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// PrefetchVirtualMemory came with Windows 8; looked up once, so the programs
// still start where it is missing.
struct RangeEntry {
  PVOID address;
  SIZE_T bytes;
};
using PrefetchFn = BOOL(WINAPI*)(HANDLE, ULONG_PTR, RangeEntry*, ULONG);

PrefetchFn prefetch() {
  static const PrefetchFn fn = [] {
    HMODULE k = GetModuleHandleW(L"kernel32.dll");
    FARPROC p = k != nullptr ? GetProcAddress(k, "PrefetchVirtualMemory") : nullptr;
    PrefetchFn out = nullptr;
    static_assert(sizeof out == sizeof p);
    std::memcpy(&out, &p, sizeof out);
    return out;
  }();
  return fn;
}

#ifndef _UCRT
// msvcrt's ftell on a text stream takes every buffered "\n" for a CR LF, so
// it is off by one for each plain LF still in the buffer, and a seek to it
// lands short. The exact place: the handle's position less the bytes the
// buffered characters came from, found by reading those bytes again.
// -1 where that does not apply.
std::int64_t text_tell(std::FILE* f) {
  if (f->_cnt <= 0 || (f->_flag & _IOREAD) == 0 || (f->_flag & _IOWRT) != 0) return -1;
  const int fd = _fileno(f);
  const int mode = _setmode(fd, _O_BINARY);
  if (mode == -1) return -1;
  _setmode(fd, mode);
  if ((mode & _O_TEXT) == 0) return -1;
  HANDLE h = file_handle(f);
  LARGE_INTEGER zero{}, cur{};
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK || !SetFilePointerEx(h, zero, &cur, FILE_CURRENT))
    return -1;
  const std::int64_t chars = f->_cnt;
  const std::int64_t from = cur.QuadPart > 2 * chars ? cur.QuadPart - 2 * chars : 0;
  std::vector<char> raw(static_cast<std::size_t>(cur.QuadPart - from));
  LARGE_INTEGER at{};
  at.QuadPart = from;
  DWORD got = 0;
  bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
            ReadFile(h, raw.data(), static_cast<DWORD>(raw.size()), &got, nullptr) && got == raw.size();
  SetFilePointerEx(h, cur, nullptr, FILE_BEGIN);
  if (!ok) return -1;
  const char* text = f->_ptr;
  std::size_t j = raw.size();  // raw bytes before j not yet matched
  for (std::size_t i = static_cast<std::size_t>(chars); i > 0; --i) {
    if (j == 0) return -1;
    if (text[i - 1] == '\n' && raw[j - 1] == '\n' && j >= 2 && raw[j - 2] == '\r') {
      j -= 2;
    } else if (text[i - 1] == raw[j - 1]) {
      j -= 1;
    } else {
      return -1;
    }
  }
  return from + static_cast<std::int64_t>(j);
}
#endif

}  // namespace

bool regular_file_size(std::FILE* f, std::uint64_t& size) {
  HANDLE h = file_handle(f);
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER n;
  if (!GetFileSizeEx(h, &n) || n.QuadPart < 0) return false;
  size = static_cast<std::uint64_t>(n.QuadPart);
  return true;
}

namespace {

// A large file is mapped as views of kChunk bytes side by side, one range of
// addresses for the reader. Passed pages are let go by unmapping their whole
// views and mapping them again in place: the pages leave the process (they
// stay in the system's cache), and the addresses stay valid. Unlocking
// pages never locked trims the working set on Windows, but Wine keeps them.
constexpr std::uint64_t kChunk = std::uint64_t{16} << 20;  // a multiple of the 64 KiB granularity

struct View {
  HANDLE section = nullptr;
  std::uint64_t size = 0;
  bool chunked = false;
  std::uint64_t released = 0;  // chunks before this one have been mapped afresh
};

void* map_at(const View& v, std::uint64_t off, unsigned char* at) {
  const std::uint64_t len = v.size - off < kChunk ? v.size - off : kChunk;
  return MapViewOfFileEx(v.section, FILE_MAP_READ, static_cast<DWORD>(off >> 32), static_cast<DWORD>(off),
                         static_cast<SIZE_T>(len), at);
}

// The views side by side, at addresses reserved and given back just before;
// null when another allocation took part of them meanwhile.
unsigned char* map_chunks(const View& v) {
  void* room = VirtualAlloc(nullptr, static_cast<SIZE_T>(v.size), MEM_RESERVE, PAGE_NOACCESS);
  if (room == nullptr) return nullptr;
  VirtualFree(room, 0, MEM_RELEASE);
  unsigned char* base = static_cast<unsigned char*>(room);
  for (std::uint64_t off = 0; off < v.size; off += kChunk) {
    if (map_at(v, off, base + off) == nullptr) {
      for (std::uint64_t back = 0; back < off; back += kChunk) UnmapViewOfFile(base + back);
      return nullptr;
    }
  }
  return base;
}

}  // namespace

bool map(std::FILE* f, std::uint64_t size, Mapping& m) {
  if (size == 0 || size > static_cast<std::uint64_t>(static_cast<SIZE_T>(-1))) return false;
  HANDLE h = file_handle(f);
  if (h == INVALID_HANDLE_VALUE) return false;
  View* v = new View;
  v->section = CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
  v->size = size;
  if (v->section == nullptr) {
    delete v;
    return false;
  }
  unsigned char* p = nullptr;
  if (size > kChunk) {
    for (int attempt = 0; attempt < 4 && p == nullptr; ++attempt) p = map_chunks(*v);
    v->chunked = p != nullptr;
  }
  if (p == nullptr)
    p = static_cast<unsigned char*>(MapViewOfFile(v->section, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size)));
  if (p == nullptr) {
    CloseHandle(v->section);
    delete v;
    return false;
  }
  m.data = p;
  m.size = size;
  m.handle = v;
  return true;
}

void unmap(Mapping& m) {
  View* v = static_cast<View*>(m.handle);
  if (m.data != nullptr && v != nullptr) {
    unsigned char* base = const_cast<unsigned char*>(m.data);
    if (v->chunked) {
      for (std::uint64_t off = 0; off < v->size; off += kChunk) UnmapViewOfFile(base + off);
    } else {
      UnmapViewOfFile(base);
    }
  }
  if (v != nullptr) {
    CloseHandle(v->section);
    delete v;
  }
  m = Mapping{};
}

std::uint64_t page_size() {
  static const std::uint64_t page = [] {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return static_cast<std::uint64_t>(si.dwPageSize);
  }();
  return page;
}

void release(const Mapping& m, std::uint64_t from, std::uint64_t to) {
  View* v = static_cast<View*>(m.handle);
  if (m.data == nullptr || v == nullptr) return;
  if (to > m.size) to = m.size;
  unsigned char* base = const_cast<unsigned char*>(m.data);
  if (v->chunked) {
    // Whole views only; what a view holds before `from` was passed earlier.
    std::uint64_t c = from / kChunk;
    if (c < v->released) c = v->released;
    for (; (c + 1) * kChunk <= to; ++c) {
      const std::uint64_t off = c * kChunk;
      UnmapViewOfFile(base + off);
      // Single-threaded: nothing takes the addresses in between. Should the
      // system still refuse, the process cannot go on reading.
      if (map_at(*v, off, base + off) == nullptr && map_at(*v, off, base + off) == nullptr) std::abort();
      v->released = c + 1;
    }
    return;
  }
  const std::uint64_t page = page_size();
  from = (from + page - 1) / page * page;
  to = to / page * page;
  // Unlocking pages that were never locked takes them out of the working set
  // (the file's pages stay in the system's cache). It reports "not locked",
  // which is the point here, so its result is not looked at.
  if (to > from) VirtualUnlock(base + from, static_cast<SIZE_T>(to - from));
}

void will_need(const Mapping& m, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t page = page_size();
  if (to > m.size) to = m.size;
  from = from / page * page;
  PrefetchFn fn = prefetch();
  if (fn == nullptr || to <= from) return;
  RangeEntry r{const_cast<unsigned char*>(m.data) + from, static_cast<SIZE_T>(to - from)};
  fn(GetCurrentProcess(), 1, &r, 0);
}

// The system's cache is not open to a cheap look: the mapping is taken to be
// as fast as reading.
bool cached(const Mapping&, std::uint64_t, std::uint64_t) { return true; }

void prefer_large_pages(void*, std::uint64_t) {}

bool read_at(std::FILE* f, std::uint64_t pos, void* dst, std::size_t n) {
  return seek(f, static_cast<std::int64_t>(pos), SEEK_SET) && std::fread(dst, 1, n, f) == n;
}

std::int64_t tell(std::FILE* f) {
#ifndef _UCRT
  std::int64_t exact = text_tell(f);
  if (exact >= 0) return exact;
#endif
  return _ftelli64(f);
}

bool seek(std::FILE* f, std::int64_t pos, int whence) {
  if (_fseeki64(f, pos, whence) != 0) return false;
  // MinGW's _fseeki64 leaves the end-of-file flag set; a seek clears it. The
  // buffer is empty now, so the 32-bit seek by nothing is exact.
  return std::fseek(f, 0, SEEK_CUR) == 0;
}

}  // namespace db_map
#endif
