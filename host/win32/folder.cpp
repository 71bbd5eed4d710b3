// Files named in a folder on Windows: the folder is kept as its path, a new file always gets
// a temporary name at once (there are no files without a name) and is marked to be removed
// when it is closed until a rename through its own handle puts it in place, replacing or only
// where the name is free. Links are met as the files they lead to.
#include "host/folder.hpp"

#include "host/win32/win32.hpp"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <vector>

namespace host {

using namespace host::win32;

namespace {

// How long a rename waits on another run that holds the target open, in steps of
// kHeldRetryMs.
constexpr int kRenameTries = 100;

long long nanoseconds(const FILETIME &t) {
  ULARGE_INTEGER ticks{};
  ticks.LowPart = t.dwLowDateTime;
  ticks.HighPart = t.dwHighDateTime;
  return static_cast<long long>(ticks.QuadPart) * 100;
}

bool mark_for_deletion(HANDLE h, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  if (SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition))
    return true;
  take_last_error();
  return false;
}

// The whole path of a name, as the system's own name of it ("\\??\\C:\\..."), which a rename
// through a handle needs; empty with errno.
std::wstring full_path(const std::string &path) {
  std::wstring name = wide(path);
  DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  if (n == 0 || (n = GetFullPathNameW(name.c_str(), n, full.data(), nullptr)) == 0) {
    take_last_error();
    return {};
  }
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) // \\server\share\... and \\?\...
    return full.rfind(L"\\\\?\\", 0) == 0 ? L"\\??\\" + full.substr(4)
                                          : L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// FILE_RENAME_INFO with the new name at its end; empty with errno.
std::vector<unsigned char> rename_info(const std::wstring &to, bool replace) {
  if (to.empty())
    return {};
  std::size_t bytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + bytes + sizeof(wchar_t));
  auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, to.data(), bytes);
  return buffer;
}

bool state_of_handle(HANDLE h, FileState &state) {
  state = FileState{};
  // A device (NUL, CON, COM1) or a pipe has no file information to give: it is simply not a
  // file, as a device or a FIFO is on POSIX.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    state.kind = FileState::Kind::other;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!info_of(h, info))
    return false;
  state.kind = is_folder(info) ? FileState::Kind::folder : FileState::Kind::regular;
  state.id = {info.dwVolumeSerialNumber, index_of(info)};
  state.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  state.modified_ns = nanoseconds(info.ftLastWriteTime);
  FILE_BASIC_INFO basic{};
  state.changed_ns = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)
                         ? static_cast<long long>(basic.ChangeTime.QuadPart) * 100
                         : state.modified_ns;
  return true;
}

// The temporary file that stands at this moment, for the console handler (which runs on a
// thread of its own).
std::atomic<bool> g_armed{false};
wchar_t g_temp_path[32768];

BOOL WINAPI remove_temporary(DWORD) {
  if (g_armed.exchange(false))
    DeleteFileW(g_temp_path);
  return FALSE; // the next handler, in the end the system's, ends the run
}

} // namespace

bool device_by_name(const std::string &path) {
  return names_device(path);
}

bool make_folder(const std::string &path) {
  if (names_device(path))
    return true;
  std::wstring p = wide(path);
  if (CreateDirectoryW(p.c_str(), nullptr))
    return true;
  take_last_error();
  return errno == EEXIST;
}

bool Folder::open(const std::string &path, bool) {
  path_ = path;
  if (names_device(path)) {
    errno = ENOTDIR;
    return false;
  }
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    take_last_error();
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool Folder::look(const std::string &name, NameLook &out) const {
  out = NameLook{};
  if (names_device(join_path(path_, name))) {
    out.kind = NameLook::Kind::other;
    return true;
  }
  HANDLE h = open_handle(join_path(path_, name), FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE)
    return errno == ENOENT;
  DWORD type = GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = type != FILE_TYPE_DISK || info_of(h, info); // a device has no file information
  CloseHandle(h);
  if (!ok)
    return false;
  out.id = {info.dwVolumeSerialNumber, index_of(info)};
  out.links = info.nNumberOfLinks;
  if (type != FILE_TYPE_DISK)
    out.kind = NameLook::Kind::other;
  else if (is_folder(info))
    out.kind = NameLook::Kind::folder;
  else {
    out.kind = NameLook::Kind::regular;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
      out.write_error = EACCES;
  }
  return true;
}

Fd Folder::create_unnamed() const {
  return {};
}

// The file is marked for deletion at once: the system removes it when its handle closes, also
// when the run is killed, as a POSIX file without a name is never seen. Its handle still reads
// and writes it until then.
Fd Folder::create_temporary(const std::string &name) const {
  HANDLE h = open_handle(join_path(path_, name), GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE)
    return {};
  if (!mark_for_deletion(h, true)) {
    int error = errno;
    CloseHandle(h); // the file is still unmarked
    DeleteFileW(wide(join_path(path_, name)).c_str());
    errno = error;
    return {};
  }
  return Fd(adopt(h));
}

bool Folder::end_writing(Fd &) const {
  return true;
}

// The file stays marked for deletion up to the call that renames it, and is marked again while
// a rename waits on a target that another run holds open: a kill at any moment but between
// those two calls leaves nothing.
bool Folder::place_temporary(Fd &fd, const std::string &from, const std::string &to,
                             bool replace) const {
  if (!fd)
    return move_file(join_path(path_, from), join_path(path_, to),
                     replace ? MOVEFILE_REPLACE_EXISTING : 0, kRenameTries);
  HANDLE h = handle_of(fd.get());
  std::vector<unsigned char> rename = rename_info(full_path(join_path(path_, to)), replace);
  if (rename.empty())
    return false;
  bool placed = retry_while_held(kRenameTries, join_path(path_, to), [&]() -> DWORD {
    if (!mark_for_deletion(h, false))
      return GetLastError();
    if (SetFileInformationByHandle(h, FileRenameInfo, rename.data(),
                                   static_cast<DWORD>(rename.size())))
      return 0;
    DWORD error = GetLastError();
    mark_for_deletion(h, true);
    return error;
  });
  if (placed)
    fd.reset(); // in place: what closing it could still say is of no use
  return placed;
}

bool Folder::give_name(int, const std::string &) const {
  errno = ENOSYS;
  return false;
}

bool Folder::rename_over(const std::string &from, const std::string &to) const {
  return move_file(join_path(path_, from), join_path(path_, to), MOVEFILE_REPLACE_EXISTING,
                   kRenameTries);
}

bool Folder::rename_if_free(const std::string &from, const std::string &to) const {
  return move_file(join_path(path_, from), join_path(path_, to), 0, kRenameTries);
}

bool Folder::remove(const std::string &name) const {
  if (DeleteFileW(wide(join_path(path_, name)).c_str()))
    return true;
  take_last_error();
  return false;
}

bool Folder::sync() const {
  return true;
}

// Windows files made here are marked for deletion from their start: a kill leaves none.
std::string Folder::proof_name(int) const {
  return {};
}

void Folder::clear_leftovers() const {}

Fd hold_while_named(int) {
  return {};
}

void set_permissions(int, unsigned) {}

bool set_owner(int, unsigned, unsigned) {
  return true;
}

void remove_on_interrupt(const Folder &folder, const std::string &name) {
  static bool installed = false;
  if (!installed) {
    installed = true;
    SetConsoleCtrlHandler(remove_temporary, TRUE);
  }
  g_armed = false;
  std::wstring path = wide(join_path(folder.path(), name));
  if (path.size() >= sizeof g_temp_path / sizeof g_temp_path[0])
    return;
  std::wmemcpy(g_temp_path, path.c_str(), path.size() + 1);
  g_armed = true;
}

void forget_on_interrupt() {
  g_armed = false;
}

bool state_of(int fd, FileState &state) {
  return state_of_handle(handle_of(fd), state);
}

bool state_at(const std::string &path, FileState &state) {
  HANDLE h = open_handle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  bool ok = state_of_handle(h, state);
  CloseHandle(h);
  return ok;
}

} // namespace host
