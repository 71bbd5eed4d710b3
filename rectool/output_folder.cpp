#include "output_folder.hpp"

#include "failure.hpp"

namespace rectool {

bool OutputFolder::open(const std::string &path) {
  if (host::end_dropped_on_windows(path)) {
    report_note(path, "ends in a blank or a dot, which Windows drops from a name; not made");
    return false;
  }
  if (!host::make_folder(path)) {
    report_note(path, "cannot be made (" + errno_text() + ")");
    return false;
  }
  if (!folder_.open(path)) {
    report_note(path, "cannot be opened as a folder (" + errno_text() + ")");
    return false;
  }
  // What a killed run of ours left in it, where it proves itself ours (see host::NewFile).
  folder_.clear_leftovers();
  return true;
}

} // namespace rectool
