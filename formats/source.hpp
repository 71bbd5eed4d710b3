// How the readers of this library see a file: a callback that reads bytes at an offset, and
// the file's size. The readers never open, seek or allocate by a length field themselves, so
// the programs, the tests and the fuzz targets hand them a descriptor, a buffer or a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace formats {

// Reads exactly n bytes at offset into buf; false when they cannot all be had.
using ReadAt = std::function<bool(std::uint64_t offset, std::uint8_t *buf, std::size_t n)>;

struct Source {
  ReadAt read_at;
  std::uint64_t size = 0;

  // The n bytes at offset, when the file holds them and the callback delivers them.
  bool read(std::uint64_t offset, std::uint8_t *buf, std::size_t n) const {
    return offset <= size && n <= size - offset && read_at(offset, buf, n);
  }
};

// A source over bytes already in memory (the bytes must outlive it).
Source memory_source(std::span<const std::uint8_t> bytes);

// The block size in which a whole entry's data is streamed through the callback.
inline constexpr std::size_t kStreamBlock = 64 * 1024;

} // namespace formats
