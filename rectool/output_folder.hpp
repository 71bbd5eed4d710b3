// Files that extract writes into its folder. Each is written under a temporary name of its own
// and put in place only once whole, so that no entry that is not whole leaves a file behind:
// without --force by a link that fails where the name is taken, with --force by a rename that
// replaces what stands there (a link included) without writing through it.
#pragma once

#include "host/fd.hpp"

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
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

enum class Placed { written, exists, failed };

class NewFile {
public:
  NewFile() = default;
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  ~NewFile() { discard(); }

  // Starts a temporary file in the folder for `name`; false with errno set.
  bool begin(const OutputFolder &folder, const std::string &name);
  // Buffered; false with errno set when the file cannot be written.
  bool write(const std::uint8_t *bytes, std::size_t n);
  // Closes the file and puts it in place under its name. `record` is the file being read, which
  // is never replaced. On failure errno is set (EEXIST: the name is taken, ELOOP: it is the
  // record); the temporary file is gone either way.
  Placed place(bool force, const struct stat &record);
  // Removes the temporary file.
  void discard();

private:
  bool flush();

  int dir_ = -1;
  std::string name_;
  std::string temp_;
  host::Fd fd_;
  std::array<std::uint8_t, 64 * 1024> buffer_{};
  std::size_t used_ = 0;
};

// Whether a name is taken in the folder (a dangling link counts).
bool name_taken(const OutputFolder &folder, const std::string &name);

// Removes the temporary file of a run killed by SIGINT, SIGTERM, SIGHUP or SIGPIPE.
void remove_temporary_on_signals();

} // namespace rectool
