/*
 * Folds the host's errno values into a few DOS codes; op matters only for EIO and for values not
 * listed.
 */
#include "dos_error.hpp"

#include <cerrno>

namespace host {

int dos_error(int host_errno, DosOp op) {
  switch (host_errno) {
  case ENOENT:
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP:
    return kDosPathNotFound;
  case EMFILE:
  case ENFILE:
    return kDosTooManyFiles;
  case EACCES:
  case EPERM:
  case EISDIR:
  case EBUSY:
    return kDosAccessDenied;
  case ENOSPC:
  case EFBIG:
#ifdef EDQUOT
  case EDQUOT:
#endif
    return kDosDiskFull;
  case EROFS:
    return kDosWriteProtected;
  case EIO:
    // Opening and closing count as writing here: EIO on close gives 160.
    return op == DosOp::read ? kDosReadFault : kDosWriteFault;
  default:
    return op == DosOp::read ? kDosReadFault : kDosWriteFault;
  }
}

} // namespace host
