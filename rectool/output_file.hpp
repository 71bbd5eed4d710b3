// An output (a PNG or a picture file) is written under a fresh name beside its target and
// renamed over it only once it is whole: a failure or a kill leaves no half file, and an
// earlier file of that name stays as it was.
#pragma once

#include "host/record_update.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rectool {

class OutputFile {
public:
  // Refuses a target that stands as something other than a regular file or a link (a folder,
  // a device: renaming over /dev/null would replace it), or that is one of the inputs.
  // false after one line.
  bool open(const std::string &target, const int *input_fds, std::size_t input_count);
  // Buffered; false after one line.
  bool write(const void *data, std::size_t n);
  // Flushes, closes and renames into place; false after one line.
  bool commit();
  const std::string &target() const { return target_; }

private:
  bool flush();

  host::ReplaceTxn txn_;
  std::string target_;
  std::array<std::uint8_t, 64 * 1024> buffer_{};
  std::size_t filled_ = 0;
  bool failed_ = false;
};

} // namespace rectool
