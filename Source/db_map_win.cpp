/*
 * Implements the same mapping layer with Win32 calls, and compiles to nothing elsewhere. A mapping
 * here consists of two resources, the section handle and the view, which travel together in
 * Mapping until unmap frees both. Release and prefetch are hints whose failure leaves the data
 * readable.
 */
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <cstring>
#include <windows.h>

#include "db_map.h"

namespace db_map {

namespace {

HANDLE file_handle(std::FILE* f) {
  // _fileno gives a negative number for a stream with no open file behind it; callers test for
  // INVALID_HANDLE_VALUE only.
  int fd = _fileno(f);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// PrefetchVirtualMemory came with Windows 8; looked up once, so the programs
// still start where it is missing.
struct RangeEntry {
  // Handed straight to the system call, so the order and types of these fields must match the
  // structure it expects.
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
    // The bytes are copied because the two function pointer types differ. A missing function stays
    // null, which will_need checks.
    std::memcpy(&out, &p, sizeof out);
    return out;
  }();
  return fn;
}

}  // namespace

bool regular_file_size(std::FILE* f, std::uint64_t& size) {
  HANDLE h = file_handle(f);
  // Pipes and consoles have other file types and are turned away here.
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER n;
  if (!GetFileSizeEx(h, &n) || n.QuadPart < 0) return false;
  size = static_cast<std::uint64_t>(n.QuadPart);
  return true;
}

bool map(std::FILE* f, std::uint64_t size, Mapping& m) {
  // Windows cannot map an empty file, and in a 32-bit process a size above the SIZE_T range would
  // be cut short by the cast below.
  if (size == 0 || size > static_cast<std::uint64_t>(static_cast<SIZE_T>(-1))) return false;
  HANDLE h = file_handle(f);
  if (h == INVALID_HANDLE_VALUE) return false;
  HANDLE section = CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (section == nullptr) return false;
  void* p = MapViewOfFile(section, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  if (p == nullptr) {
    // The view failed, so the section is closed here; m has not been touched and the caller has
    // nothing to free.
    CloseHandle(section);
    return false;
  }
  m.data = static_cast<const unsigned char*>(p);
  m.size = size;
  // Kept so that unmap can close it after the view is gone.
  m.handle = section;
  return true;
}

void unmap(Mapping& m) {
  if (m.data != nullptr) UnmapViewOfFile(m.data);
  if (m.handle != nullptr) CloseHandle(static_cast<HANDLE>(m.handle));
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
  const std::uint64_t page = page_size();
  if (to > m.size) to = m.size;
  // Rounded inward: a page only partly inside the range stays in the working set.
  from = (from + page - 1) / page * page;
  to = to / page * page;
  // Unlocking pages that were never locked takes them out of the working set
  // (the file's pages stay in the system's cache). It reports "not locked",
  // which is the point here, so its result is not looked at.
  if (to > from) VirtualUnlock(const_cast<unsigned char*>(m.data) + from, static_cast<SIZE_T>(to - from));
}

void will_need(const Mapping& m, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t page = page_size();
  if (to > m.size) to = m.size;
  from = from / page * page;
  PrefetchFn fn = prefetch();
  // Without the system function the hint is dropped, and pages load on first touch. The range
  // check also keeps the subtraction below from wrapping.
  if (fn == nullptr || to <= from) return;
  RangeEntry r{const_cast<unsigned char*>(m.data) + from, static_cast<SIZE_T>(to - from)};
  fn(GetCurrentProcess(), 1, &r, 0);
}

std::int64_t tell(std::FILE* f) { return _ftelli64(f); }

// The 64-bit calls are needed because long has 32 bits on Windows, too few for offsets of 2 GiB
// and more.
bool seek(std::FILE* f, std::int64_t pos, int whence) { return _fseeki64(f, pos, whence) == 0; }

}  // namespace db_map
#endif
