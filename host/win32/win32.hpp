// What the Windows side of host/ shares: UTF-8 names as UTF-16, handles behind C runtime
// file numbers, and the system's error codes as errno values.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "host/fd.hpp"

#include <cerrno>
#include <cstdint>
#include <string>

namespace host::win32 {

// Every file is shared for reading, writing and deleting, so that a file open in one run can
// still be renamed or replaced by another.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring wide(const std::string &utf8);
std::string utf8(const wchar_t *text);

// Sets errno from GetLastError(), as the callers test errno on every platform.
void take_last_error();
int errno_of(DWORD error);

// Opens a handle that is never inherited; INVALID_HANDLE_VALUE with errno on failure (EISDIR
// when the name is a folder and it was not asked for one).
HANDLE open_handle(const std::string &path, DWORD access, DWORD disposition, DWORD flags = 0);
// A C runtime file number for the handle (binary), which then owns it; -1 with errno.
int adopt(HANDLE handle);
HANDLE handle_of(int fd);

// True when path names a DOS device (NUL, CON, COM1, "\\.\NUL", and "CON.REC" where the
// system still takes it for CON): what the system makes of the name is "\\.\DEVICE". Such a
// name is met as POSIX meets /dev/null, never as a file; looking at it opens nothing.
bool names_device(const std::string &path);

bool info_of(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info);
std::uint64_t index_of(const BY_HANDLE_FILE_INFORMATION &info);
// The identity of what stands at path, links not followed (a folder too); false with errno.
bool id_at(const std::string &path, FileId &id, BY_HANDLE_FILE_INFORMATION *out = nullptr);
bool is_folder(const BY_HANDLE_FILE_INFORMATION &info);

// The record lock: LockFileEx (flags LOCKFILE_EXCLUSIVE_LOCK, LOCKFILE_FAIL_IMMEDIATELY) on one
// byte past the end of any file there will be, so that it never blocks a read or a write of
// the data. false with errno.
bool lock_far_byte(HANDLE handle, DWORD flags);

// Runs attempt (the system's error code, 0 once done) until it is done, fails for another
// reason than a file another run or program holds open, or has been tried `tries` times
// kHeldRetryMs apart. Another run of these tools holds a file only for a moment; a wait past
// kHeldSayMs is said once, naming what. false with errno: EBUSY when what was still held open
// (unless it is simply read-only).
inline constexpr DWORD kHeldRetryMs = 20;
inline constexpr DWORD kHeldSayMs = 500;
// How long an open waits for another program that holds the file without sharing it, after
// saying so on standard error; then it fails with EBUSY.
inline constexpr DWORD kHeldWaitMs = 3000;
// The line that says so: "NAME: in use by another program; waiting up to 3 s for it".
void say_held_wait(const std::string &path, DWORD ms);
// True when a file stands at path with the read-only attribute.
bool read_only_at(const std::string &path);

template <typename Attempt>
bool retry_while_held(int tries, const std::string &what, Attempt attempt) {
  for (int n = 0;; ++n) {
    DWORD error = attempt();
    if (error == 0)
      return true;
    bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!held || n + 1 >= tries) {
      errno = held && n > 0 && !read_only_at(what) ? EBUSY : errno_of(error);
      return false;
    }
    if (n == static_cast<int>(kHeldSayMs / kHeldRetryMs) && !read_only_at(what))
      say_held_wait(what, static_cast<DWORD>(tries) * kHeldRetryMs);
    Sleep(kHeldRetryMs);
  }
}

// MoveFileExW with flags, waiting as retry_while_held does for a run that holds the target
// open. false with errno.
bool move_file(const std::string &from, const std::string &to, DWORD flags, int tries);

} // namespace host::win32
