// The files of a catalogue beside its page: the pictures as indexed PNGs, the sounds as WAVs.
// Each is written whole through OutputFile into the catalogue's folder, or not at all.
#pragma once

#include "output_file.hpp"
#include "output_folder.hpp"
#include "palette_levels.hpp"
#include "pictures/image.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rectool::catalogue {

class Files {
public:
  Files(const OutputFolder &folder, bool force, std::vector<FileId> inputs)
      : folder_(folder), force_(force), inputs_(std::move(inputs)) {}

  // The image as an indexed PNG; false after one line (the run then stops).
  bool png(const std::string &name, IndexedImage &image, const Palette &palette);
  // Any file, its bytes handed over by `fill` through the writer it is given.
  bool file(const std::string &name, const std::function<bool(OutputFile &)> &fill);
  // The page itself goes the same way; it is placed last, by the caller.
  bool open(OutputFile &out, const std::string &name) {
    return out.open_in(folder_, name, force_, inputs_);
  }

  std::size_t written() const { return written_; }

private:
  const OutputFolder &folder_;
  bool force_;
  std::vector<FileId> inputs_;
  std::size_t written_ = 0;
};

} // namespace rectool::catalogue
