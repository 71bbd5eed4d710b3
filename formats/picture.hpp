// A picture file as the image tool reads it: two ints, x and y size, then the picture data to
// the end of the file. The sizes bound nothing; only compression keeps them apart.
#pragma once

#include "fault.hpp"
#include "source.hpp"
#include "zero_run.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace formats::picture {

inline constexpr std::size_t kXOffset = 0;
inline constexpr std::size_t kYOffset = 2;
inline constexpr std::size_t kHeadSize = 4; // copied unchanged ahead of a zero-run stream

struct Head {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

// The head from a picture's first bytes; nothing when fewer than 4 are given.
std::optional<Head> parse_head(std::span<const std::uint8_t> start);
// The 4 bytes of a head.
std::array<std::uint8_t, kHeadSize> encode_head(const Head &head);

// A stored picture read back in order as the picture file it stands for: its bytes as they
// are, or (zero-run) its 4 head bytes as they are and the stream expanded behind them, one
// block of the stored bytes at a time. For readers that take a little of several pictures in
// turn, such as the rows of a contact sheet; image::extract_picture hands a whole entry's
// picture to a sink.
class Reader {
public:
  // The stored bytes lie at [offset, offset + size) of the source.
  Reader(const Source &source, std::uint64_t offset, std::uint64_t size, bool zero_run,
         std::size_t block = kStreamBlock);

  // Up to n bytes of the picture; fewer only at its end or where broken() says why.
  std::size_t read(std::uint8_t *out, std::size_t n);
  // Passes over up to n bytes; returns how many there were.
  std::uint64_t skip(std::uint64_t n);
  // read_failed, or stream_cut where the stream ends between a 0x00 and its count.
  const Break &broken() const { return broken_; }
  // Gives the block back once no more bytes are wanted.
  void release() { std::vector<std::uint8_t>().swap(block_); }

private:
  bool fill();

  const Source &source_;
  std::uint64_t pos_, end_;
  bool zero_run_;
  std::uint64_t as_they_are_; // bytes still to come unchanged: the head, or a plain picture
  std::size_t block_size_;
  std::vector<std::uint8_t> block_; // taken at the first read
  std::size_t at_ = 0, filled_ = 0;
  zero_run::Decoder decoder_;
  Break broken_;
};

} // namespace formats::picture
