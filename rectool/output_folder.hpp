// The folder that extract writes into; output_file.hpp writes the files in it.
#pragma once

#include "host/fd.hpp"

#include <string>

namespace rectool {

class OutputFolder {
public:
  // Opens the folder, making it first where it is missing; false after one line.
  bool open(const std::string &path);
  int fd() const { return fd_.get(); }
  const std::string &path() const { return path_; }
  std::string name_of(const std::string &file) const { return path_ + "/" + file; }

private:
  host::Fd fd_;
  std::string path_;
};

} // namespace rectool
