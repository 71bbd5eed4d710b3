// What check finds that is no fault of a file's layout but that the game will meet: an entry
// that holds another kind of file than its place is for, a picture whose head does not match
// its size, map bytes that name no tile. The kinds add them to their verdicts.
#pragma once

#include "formats/source.hpp"

#include <cstdint>
#include <string>

namespace rectool {

// The kind of file the `size` bytes at `offset` are when their first bytes say so ("a PNG
// file", "a RIFF WAVE sound", "a MOD melody", "an image record file", ...); empty when they
// are none that rectool knows.
std::string known_format(const formats::Source &source, std::uint64_t offset, std::uint64_t size);

} // namespace rectool
