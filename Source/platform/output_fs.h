// The platform's part of writing outputs: files with no name until they are
// complete, named temporaries that tell a live run's from a dead one's, the
// step that puts a finished file in place, and the signals that must not
// leave temporaries behind. Only output_file.cpp calls these, but for the
// signal set-up in main; each platform has its own definitions
// (output_fs_posix.cpp, output_fs_win.cpp).
#pragma once

#include <cstdio>
#include <string>

namespace output_fs {

// A file in folder dir that has no name yet (Linux O_TMPFILE), created with
// the permission bits mode: a run killed before it is named leaves nothing.
// The descriptor, or -1 with errno set; unsupported is then true when the
// platform or the file system has no such files (use a named temporary).
int open_unnamed(const std::string& dir, unsigned mode, bool& unsupported);

// Gives the unnamed file open in stream f the name path, which must not
// exist: 0 or errno.
int name_unnamed(std::FILE* f, const std::string& path);

// Creates path, which must not exist, with the permission bits mode, and
// holds the advisory lock that marks it as a live run's temporary until it is
// closed. The descriptor, or -1 with errno set.
int create_locked(const std::string& path, unsigned mode);

// Takes the lock of fd's file for as long as fd is open (a named unnamed
// file is then a live run's as well). False where it cannot be taken.
bool lock(int fd);

// Removes the temporary path when no run holds its lock: one left by a run
// that was killed or crashed. A live run's is left alone.
void remove_if_stale(const std::string& path);

// The file's permission bits set to mode (never wider than mode on the way:
// it was created with mode less the umask). 0 or errno; nothing where the
// platform keeps no such bits.
int set_mode(int fd, unsigned mode);

// A text stream ("w") over fd, which it then owns; null with errno set.
std::FILE* stream(int fd);

// Closes f and puts the file from in place of to, in the order the platform
// needs (POSIX renames the open file, so its lock is held to the end;
// Windows renames no open file). 0 or the errno of the first failure; from
// is then left for the caller to remove.
int close_and_replace(std::FILE*& f, const std::string& from, const std::string& to);

// Removes path: 0 or errno.
int remove_file(const std::string& path);

// The longest file name (one path component, in bytes) the folder dir takes;
// on Windows also no longer than keeps the whole path within MAX_PATH.
std::size_t name_limit(const std::string& dir);

// Temporaries that a TERM, HUP or INT removes before the process ends: slot
// numbers, -1 when every slot is taken (the file is then left to the next
// run's stale removal). name must stay valid until untrack.
int track(const char* name);
void untrack(int slot);

// Calls remove for every tracked name; safe inside a signal handler.
void remove_tracked(void (*remove)(const char* name));

// TERM, HUP and INT remove the tracked temporaries and end the process by
// the same signal (status 128 + n); a signal the process was started with
// ignored stays ignored. A write past the file-size limit fails with EFBIG
// instead of ending the process.
void handle_signals();

}  // namespace output_fs
