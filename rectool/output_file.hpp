// Every file that rectool writes (a PNG, a picture file, an extracted entry, manifest.json)
// goes through host::NewFile: written without a name beside its target, made durable, named
// only once it is whole and put in place by a link or a rename, the folder made durable after.
// A failure or a kill while it is written leaves nothing behind, and an earlier file of that
// name stays as it was. What stands under the name is judged when the file is started and
// again when it is placed: a folder, a device, a pipe or one of the run's inputs is never
// replaced. This adds the buffering and the one line each refusal prints.
#pragma once

#include "output_folder.hpp"

#include "host/fd.hpp"
#include "host/folder.hpp"
#include "host/new_file.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rectool {

using host::FileId;

// The files open as these descriptors (those that cannot be looked at are left out).
std::vector<FileId> file_ids(const std::vector<int> &fds);

// The two commands place their files by different rules, each what its user expects:
enum class Placing {
  // png, import, text: OUT is a name the user typed. A symlink there is followed and the file
  // it leads to replaced, as an editor saving over it would do: the link keeps working. That
  // file keeps its permissions; one the user may not write, or one with a second name (which
  // would keep the old picture while this one got the new), is refused.
  through_links,
  // extract --force: the names are made from the record's entries inside DIR. Whatever file or
  // link stands there is itself replaced, never followed, so nothing is written outside DIR
  // however the folder was prepared.
  in_folder_replacing,
  // extract: the same, but a taken name is kept as it is and the file not placed.
  in_folder_new,
};

// How a file that was not placed ended; each has printed its one line.
enum class Unplaced {
  none,
  taken,   // in_folder_new: the name is taken (a dangling link counts)
  refused, // what stands there may not be replaced: the run goes on with the next file
  failed,  // the file cannot be written: the folder or the disk fails
};

class OutputFile {
public:
  OutputFile() = default;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile() { discard(); }

  // Starts a file for the name the user gave (Placing::through_links).
  bool open(const std::string &target, std::vector<FileId> inputs);
  // Writes to standard output instead, for the name "-": nothing is named or placed, and a
  // failure part way leaves what went out. A terminal is refused (a PNG would garble it).
  bool open_stdout();
  // Starts a file for a name in the folder.
  bool open_in(const OutputFolder &folder, const std::string &name, bool force,
               std::vector<FileId> inputs);
  // Buffered; false after one line.
  bool write(const void *data, std::size_t n);
  // Writes over bytes already written at offset (a field whose value is known only once what
  // follows it is written); a file only, never standard output. false after one line.
  bool write_at(std::uint64_t offset, const void *data, std::size_t n);
  // Puts the whole file in place; false after one line.
  bool commit();
  // Drops the file without a word: nothing of it stays.
  void discard();

  // Why open or commit gave false.
  Unplaced unplaced() const { return unplaced_; }
  const std::string &target() const { return shown_; }

private:
  bool started(bool ok);
  bool refuse(Unplaced how, const std::string &text);
  bool cannot_write();
  bool flush();

  int fd() const { return stdout_ ? stdout_.get() : file_.fd(); }

  std::string shown_; // the name in failure lines
  host::NewFile file_;
  host::Fd stdout_; // open_stdout: standard output, in place of the file
  std::array<std::uint8_t, 64 * 1024> buffer_{};
  std::size_t filled_ = 0;
  bool failed_ = false;
  Unplaced unplaced_ = Unplaced::none;
};

} // namespace rectool
