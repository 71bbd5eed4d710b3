/*
 * Converts a picture's 4-byte head to and from bytes and streams a stored picture back in order. A
 * read takes bytes from the block that fill() loads, copies them while the unchanged count lasts,
 * then passes the rest through the decoder. Position, block cursor and decoder state carry over
 * between calls, so reading only goes forward. The source is held by reference and must outlive
 * the reader.
 */
#include "picture.hpp"

#include "le.hpp"

#include <algorithm>
#include <cstring>

namespace formats::picture {

std::optional<Head> parse_head(std::span<const std::uint8_t> start) {
  if (start.size() < kHeadSize)
    return std::nullopt;
  return Head{formats::get_i16(&start[kXOffset]), formats::get_i16(&start[kYOffset])};
}

Reader::Reader(const Source &source, std::uint64_t offset, std::uint64_t size, bool zero_run,
               std::size_t block)
    : source_(source), pos_(offset), end_(offset + size), zero_run_(zero_run),
      as_they_are_(zero_run ? kHeadSize : size), block_size_(block) {}

bool Reader::fill() {
  if (!broken_.ok() || pos_ >= end_)
    return false;
  if (block_.empty())
    block_.resize(block_size_);
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - pos_, block_.size()));
  if (!source_.read(pos_, block_.data(), want)) {
    broken_ = {Fault::read_failed, 0, pos_, 0, 0};
    return false;
  }
  pos_ += want;
  at_ = 0;
  filled_ = want;
  return true;
}

std::size_t Reader::read(std::uint8_t *out, std::size_t n) {
  std::size_t given = 0;
  while (given < n) {
    bool expanding = zero_run_ && as_they_are_ == 0;
    // Zeros still owed from an earlier count need no input, so they go out before fill() is asked;
    // at the end of the stream fill() fails and they would be lost.
    if (expanding && decoder_.zeros_left > 0) {
      const std::uint8_t *none = nullptr;
      given += decoder_.expand(none, none, out + given, n - given);
      continue;
    }
    if (at_ == filled_ && !fill())
      break;
    const std::uint8_t *in = block_.data() + at_;
    const std::uint8_t *stop = block_.data() + filled_;
    if (expanding) {
      given += decoder_.expand(in, stop, out + given, n - given);
      at_ = static_cast<std::size_t>(in - block_.data());
      continue;
    }
    std::size_t take = std::min(filled_ - at_, n - given);
    // Stops the copy where the head ends: a first read of 100 bytes from a zero-run picture copies
    // 4, and the next pass expands from the fifth.
    take = static_cast<std::size_t>(std::min<std::uint64_t>(take, as_they_are_));
    std::memcpy(out + given, in, take);
    at_ += take;
    given += take;
    as_they_are_ -= take;
  }
  // An earlier read fault is kept. Otherwise the last stored byte, at end_ - 1, is the 0x00 whose
  // count did not come.
  if (given < n && broken_.ok() && decoder_.awaiting_count)
    broken_ = {Fault::stream_cut, 0, end_ - 1, static_cast<std::int64_t>(end_ - 1), 0};
  return given;
}

std::uint64_t Reader::skip(std::uint64_t n) {
  std::uint8_t scratch[4096];
  std::uint64_t skipped = 0;
  while (skipped < n) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(n - skipped, sizeof scratch));
    // What a coded byte expands to depends on those before it, so skipped bytes must pass through
    // the decoder too.
    std::size_t got = read(scratch, want);
    skipped += got;
    if (got < want)
      break;
  }
  return skipped;
}

std::array<std::uint8_t, kHeadSize> encode_head(const Head &head) {
  std::array<std::uint8_t, kHeadSize> out{};
  formats::put_u16(&out[kXOffset], static_cast<std::uint16_t>(head.x));
  formats::put_u16(&out[kYOffset], static_cast<std::uint16_t>(head.y));
  return out;
}

} // namespace formats::picture
