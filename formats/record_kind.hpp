// Which record layout a file holds, told by its signature alone.
#pragma once

#include "source.hpp"
#include <cstddef>
#include <cstdint>

#include <span>

namespace formats {

enum class RecordKind { unknown, image, sound, map };

// The most bytes any signature needs (the map record's 25).
inline constexpr std::size_t kLongestSignature = 25;

// The kind whose signature the file's first bytes carry; unknown when none does (or when too
// few bytes are given to tell).
RecordKind detect_kind(std::span<const std::uint8_t> start);
// The same, told from a file's first bytes; unknown when they cannot be read.
RecordKind detect_kind(const Source &source);

} // namespace formats
