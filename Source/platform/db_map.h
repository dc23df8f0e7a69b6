// The platform's part of database input: the size of a regular file, a
// read-only view of all of it, and letting go of pages a reader has passed.
// Nothing outside the database input calls these, but for the heap's
// large-page advice; each platform has its own definitions (db_map_posix.cpp,
// db_map_win.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace db_map {

struct Mapping {
  const unsigned char* data = nullptr;
  std::uint64_t size = 0;
  void* handle = nullptr;  // the platform's own handle, where it needs one
};

// True with the file's size when f is open on a regular file.
bool regular_file_size(std::FILE* f, std::uint64_t& size);

// Maps the whole of the regular file f (size bytes); false when the platform refuses.
bool map(std::FILE* f, std::uint64_t size, Mapping& m);
void unmap(Mapping& m);

// The pages wholly inside [from, to) will not be read again soon: they leave
// the process (the system may keep them cached).
void release(const Mapping& m, std::uint64_t from, std::uint64_t to);

// The pages over [from, to) will be read soon.
void will_need(const Mapping& m, std::uint64_t from, std::uint64_t to);

// The same for the pages of n byte runs in ascending order; pages the system
// already holds may be left out of the request.
struct Run {
  std::uint64_t from;
  std::uint64_t to;
};
void will_need(const Mapping& m, const Run* runs, std::size_t n);

// Whether the pages over [from, to) are in memory, judged by a few spread
// over it: a file tends to be cached as a whole or not at all. True where
// the platform cannot tell.
bool cached(const Mapping& m, std::uint64_t from, std::uint64_t to);

// n bytes from position pos of the file f into dst, by a read rather than
// through the mapping; false on a short read. Where the stream stands
// afterwards is not said.
bool read_at(std::FILE* f, std::uint64_t pos, void* dst, std::size_t n);

std::uint64_t page_size();

// Memory of the process over [p, p + n), mostly not yet touched, that is
// better served in large pages: a large table then costs a few faults, not
// one per page. Only the heap asks it, for its large blocks.
void prefer_large_pages(void* p, std::uint64_t n);

// 64-bit stream position and seek (long is 32 bits on some platforms).
std::int64_t tell(std::FILE* f);
bool seek(std::FILE* f, std::int64_t pos, int whence);

}  // namespace db_map
