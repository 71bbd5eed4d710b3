#include "output_folder.hpp"

#include "failure.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace rectool {

bool OutputFolder::open(const std::string &path) {
  path_ = path;
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    report_note(path, "cannot be made (" + errno_text() + ")");
    return false;
  }
  fd_ = host::Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_) {
    report_note(path, "cannot be opened as a folder (" + errno_text() + ")");
    return false;
  }
  return true;
}

} // namespace rectool
