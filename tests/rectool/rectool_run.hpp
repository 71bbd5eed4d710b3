// Shared steps of the rectool tests: records built with the record tools, runs of rectool,
// and the pictures and PNGs they hold.
#pragma once

#include "png_files.hpp"
#include "support/files.hpp"
#include "support/run.hpp"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace rectool_tests {

using testing_support::RunOptions;
using testing_support::RunResult;

inline RunResult run_rectool(const std::vector<std::string> &args, const std::string &cwd,
                             const RunOptions &base = {}) {
  RunOptions options = base;
  options.cwd = cwd;
  return testing_support::run(testing_support::tool_path("rectool"), args, options);
}

// A picture file: x and y as 16-bit little-endian fields, then the pixels.
inline std::string picture(int x, int y, const std::string &pixels) {
  return testing_support::le16(x) + testing_support::le16(y) + pixels;
}

inline std::string pixels_of(const std::vector<int> &indexes) {
  std::string out;
  for (int i : indexes)
    out.push_back(static_cast<char>(i));
  return out;
}

struct Added {
  std::string code_name;
  std::string picture;
  bool zero_run;
};

// An image record made by picbind from the pictures, in order.
inline void make_image_record(const testing_support::TempDir &dir, const std::string &record,
                              const std::vector<Added> &pictures) {
  bool first = true;
  for (const Added &p : pictures) {
    std::string input = dir / (p.code_name + ".in");
    testing_support::write_file(input, p.picture);
    std::string option = first ? "-n" : (p.zero_run ? "-ac" : "-a");
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = p.code_name + "\n";
    RunResult r = testing_support::run(testing_support::tool_path("picbind"),
                                       {option, input, record}, options);
    if (r.status != 0)
      throw std::runtime_error("picbind failed: " + r.out);
    if (first && p.zero_run)
      throw std::runtime_error("the first picture of a new record is added plain");
    first = false;
  }
}

// Record offsets the tests edit: the font and the palette of an image record.
inline constexpr std::size_t kFontOffset = 10;
inline constexpr std::size_t kPaletteOffset = 3610;

inline std::size_t count_lines(const std::string &text) {
  std::size_t n = 0;
  for (char c : text)
    n += c == '\n';
  return n;
}

// Temporary files of a writer that stand in the folder: rectool's own, and those named after a
// target as the record tools name theirs.
inline std::vector<std::string> leftovers(const std::string &folder) {
  std::vector<std::string> found;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".velmorak-", 0) == 0 || name.rfind(".rectool-", 0) == 0 ||
        name.find(".new-") != std::string::npos)
      found.push_back(name);
  }
  return found;
}

} // namespace rectool_tests
