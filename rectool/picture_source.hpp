// The bytes of a stored picture, read in order through a fixed buffer: plain, or its first 4
// bytes as they are and the rest expanded from the zero-run stream on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rectool {

class PictureBytes {
public:
  // The stored data lies at [offset, offset + size) of fd.
  PictureBytes(int fd, long long offset, long long size, bool zero_run,
               std::size_t buffer_size = 64 * 1024);

  // Up to n bytes of the picture; fewer only at its end or on a failure.
  std::size_t read(std::uint8_t *out, std::size_t n);
  // Skips n bytes of the picture; returns how many there were.
  long long skip(long long n);

  // Gives the buffer back once the bytes wanted are read; what it still held is dropped.
  void release() {
    std::vector<std::uint8_t>().swap(buffer_);
    at_ = filled_ = 0;
  }

  bool read_failed() const { return read_failed_; }
  // The stream ends between a 0x00 and its count.
  bool cut() const { return cut_; }

private:
  bool fill();
  bool next_stored(std::uint8_t &byte);

  int fd_;
  long long pos_;
  long long end_;
  bool zero_run_;
  long long raw_left_; // picture head bytes that the compression leaves as they are
  std::size_t buffer_size_;
  std::vector<std::uint8_t> buffer_; // taken at the first read
  std::size_t at_ = 0, filled_ = 0;
  std::size_t zeros_ = 0; // zeros of a pair not yet given out
  bool read_failed_ = false;
  bool cut_ = false;
};

// The whole length of a stored picture, expanded; -1 after a read failure or a cut stream.
long long picture_size(int fd, long long offset, long long size, bool zero_run, bool &cut);

struct PictureShape {
  int width = 0;
  long long height = 0;
};

enum class ShapeFault { none, no_head, head_mismatch, empty };

// The picture head gives x and y; the pixels that follow must be x * y. With a forced width
// the rows are as many as the pixels fill, the last one padded with colour 0.
ShapeFault picture_shape(int head_x, int head_y, long long pixel_bytes, int forced_width,
                         PictureShape &shape);

} // namespace rectool
