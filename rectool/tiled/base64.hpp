// Base64 (RFC 4648, the standard alphabet, with padding) as Tiled writes layer data. None of
// the libraries rectool links (libpng, zlib, libzstd, pugixml, nlohmann-json) has a base64
// codec, and Debian's C++ toolchain offers none of note, so these few lines are our own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rectool::tiled {

enum class Base64Fault { none, bad_character, cut };

// Decodes text, passing over white space (Tiled puts the data on lines of its own).
Base64Fault base64_decode(std::string_view text, std::vector<std::uint8_t> &out);
std::string base64_encode(const std::uint8_t *data, std::size_t n);

} // namespace rectool::tiled
