// A drawing as rectool hands it from piece to piece: an indexed picture given row by row, so
// that a drawing holds no more than its rows need however large the picture is. Drawings
// return one; the PNG writer, or any other output, takes it.
#pragma once

#include <cstdint>
#include <functional>

namespace rectool {

struct IndexedImage {
  long long width = 0, height = 0;
  // Fills the next row of `width` palette indexes, from the top; false after one line.
  std::function<bool(std::uint8_t *row)> next_row;
};

} // namespace rectool
