// The folder that extract writes into; output_file.hpp writes the files in it.
#pragma once

#include "host/folder.hpp"

#include <string>

namespace rectool {

class OutputFolder {
public:
  // Opens the folder, making it first where it is missing; false after one line.
  bool open(const std::string &path);
  // The same for a folder that the user did not name: one that stands already is taken only
  // when an extract made it (it holds a manifest.json), and a link under the name is never
  // followed, so that the run writes nowhere the user did not ask for.
  bool open_default(const std::string &path);
  const host::Folder &folder() const { return folder_; }
  const std::string &path() const { return folder_.path(); }
  std::string name_of(const std::string &file) const { return host::join_path(path(), file); }

private:
  host::Folder folder_;
};

} // namespace rectool
