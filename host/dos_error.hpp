// The host's errno values in DOS error numbering, as the DOS run-time library reports them.
#pragma once

namespace host {

enum class DosOp { open_or_create, read, write, close };

// 3 path not found, 4 no free handle, 5 access denied, 100 read past end, 101 disk full,
// 150 write-protected, 160 device write fault, 161 device read fault.
int dos_error(int host_errno, DosOp op);

inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosReadPastEnd = 100;
inline constexpr int kDosDiskFull = 101;
inline constexpr int kDosWriteProtected = 150;
inline constexpr int kDosWriteFault = 160;
inline constexpr int kDosReadFault = 161;

} // namespace host
