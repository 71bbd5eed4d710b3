/*
 * Streams a stored picture through one buffer, expanding zero runs as it goes, and works out the
 * shape of the result. read is the centre: it draws on fill for blocks, and skip and picture_size
 * are built on it. Position, pending zeros and the count of raw head bytes live in the object, so
 * a read may stop anywhere and the next one continues there.
 */
#include "picture_source.hpp"

#include "formats/picture.hpp"
#include "host/fd.hpp"

#include <algorithm>
#include <cstring>

namespace rectool {

PictureBytes::PictureBytes(int fd, long long offset, long long size, bool zero_run,
                           std::size_t buffer_size)
    : fd_(fd), pos_(offset), end_(offset + size), zero_run_(zero_run),
      raw_left_(static_cast<long long>(formats::picture::kHeadSize)), buffer_size_(buffer_size) {}

// Called only when the buffer is used up, as it overwrites it from the start. A failure sticks:
// later calls give false without trying again.
bool PictureBytes::fill() {
  if (read_failed_ || pos_ >= end_)
    return false;
  // Also true after release, so reading on takes a new buffer.
  if (buffer_.empty())
    buffer_.resize(buffer_size_);
  std::size_t want = static_cast<std::size_t>(
      std::min<long long>(end_ - pos_, static_cast<long long>(buffer_.size())));
  if (!host::pread_exact(fd_, buffer_.data(), want, static_cast<off_t>(pos_))) {
    read_failed_ = true;
    return false;
  }
  pos_ += static_cast<long long>(want);
  at_ = 0;
  filled_ = want;
  return true;
}

// A pair may straddle two blocks, so its count byte is fetched with a refill if needed.
bool PictureBytes::next_stored(std::uint8_t &byte) {
  if (at_ == filled_ && !fill())
    return false;
  byte = buffer_[at_++];
  return true;
}

// Each turn does one of three things: gives out pending zeros, copies raw bytes, or decodes. After
// the head, stored 05 00 03 07 comes out as 05 00 00 00 07; with room for only two bytes, zeros_
// keeps the other two zeros for the next call.
std::size_t PictureBytes::read(std::uint8_t *out, std::size_t n) {
  std::size_t given = 0;
  while (given < n) {
    if (zeros_ > 0) {
      std::size_t take = std::min(zeros_, n - given);
      std::memset(out + given, 0, take);
      zeros_ -= take;
      given += take;
      continue;
    }
    if (at_ == filled_ && !fill())
      break;
    std::size_t avail = filled_ - at_;
    if (!zero_run_ || raw_left_ > 0) {
      std::size_t take = std::min(avail, n - given);
      // Stops the raw copy at the end of the head, where a 0x00 begins to mean a run.
      if (zero_run_)
        take = std::min<std::size_t>(take, static_cast<std::size_t>(raw_left_));
      std::memcpy(out + given, &buffer_[at_], take);
      at_ += take;
      given += take;
      if (zero_run_)
        raw_left_ -= static_cast<long long>(take);
      continue;
    }
    // Non-zero bytes stand for themselves: copy them up to the next 0x00 at once.
    const std::uint8_t *from = &buffer_[at_];
    std::size_t span = std::min(avail, n - given);
    const void *zero = std::memchr(from, 0, span);
    std::size_t literal =
        zero ? static_cast<std::size_t>(static_cast<const std::uint8_t *>(zero) - from) : span;
    std::memcpy(out + given, from, literal);
    at_ += literal;
    given += literal;
    if (!zero)
      continue;
    ++at_;
    std::uint8_t count = 0;
    if (!next_stored(count)) {
      // No count followed the 0x00; it is a cut stream only if the data ended, not if reading
      // failed.
      cut_ = !read_failed_;
      break;
    }
    // A count of 0 adds nothing, and the loop simply goes on.
    zeros_ = count;
  }
  return given;
}

long long PictureBytes::skip(long long n) {
  std::uint8_t scratch[4096];
  long long skipped = 0;
  while (skipped < n) {
    std::size_t want = static_cast<std::size_t>(std::min<long long>(n - skipped, sizeof scratch));
    std::size_t got = read(scratch, want);
    skipped += static_cast<long long>(got);
    if (got < want)
      break;
  }
  return skipped;
}

long long picture_size(int fd, long long offset, long long size, bool zero_run, bool &cut) {
  cut = false;
  if (!zero_run)
    return size;
  PictureBytes bytes(fd, offset, size, zero_run);
  // The request is far beyond any real length, so skip runs to the end and returns the total.
  long long total = bytes.skip(1LL << 62);
  cut = bytes.cut();
  return bytes.read_failed() || cut ? -1 : total;
}

ShapeFault picture_shape(int head_x, int head_y, long long pixel_bytes, int forced_width,
                         PictureShape &shape) {
  if (pixel_bytes < 0)
    return ShapeFault::no_head;
  if (forced_width > 0) {
    if (pixel_bytes == 0)
      return ShapeFault::empty;
    // Rounds up: 10 pixels at width 4 give 3 rows.
    shape = {forced_width, (pixel_bytes + forced_width - 1) / forced_width};
    return ShapeFault::none;
  }
  if (head_x < 0 || head_y < 0 || static_cast<long long>(head_x) * head_y != pixel_bytes)
    return ShapeFault::head_mismatch;
  if (pixel_bytes == 0)
    return ShapeFault::empty;
  shape = {head_x, head_y};
  return ShapeFault::none;
}

} // namespace rectool
