#include "host/preallocate.hpp"

#include "host/win32/win32.hpp"

#include <cerrno>

namespace host {

using namespace host::win32;

// The allocation size reserves clusters past the end of the data without moving the end.
bool preallocate(int fd, std::uint64_t size) {
  if (size == 0)
    return true;
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(handle_of(fd), FileAllocationInfo, &room, sizeof room))
    return true;
  DWORD error = GetLastError();
  if (error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL)
    return true;
  errno = errno_of(error);
  return false;
}

} // namespace host
