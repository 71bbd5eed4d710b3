// Code names and titles are bytes typed on a DOS machine: they are shown as UTF-8 text with
// the bytes above 127 read as code page 437, the tools' console code page.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rectool {

// UTF-8 text of the bytes; with `glyphs`, control bytes become code page 437's pictures of
// them (so that a name cannot move a terminal's cursor), otherwise they stay as they are.
std::string cp437_text(std::span<const std::uint8_t> bytes, bool glyphs);

// The bytes as lower-case hexadecimal, two digits each.
std::string hex_of(std::span<const std::uint8_t> bytes);
// The bytes that pairs of hexadecimal digits (either case) stand for; false for anything else.
bool bytes_of_hex(const std::string &hex, std::string &out);

// Bytes up to the first zero.
std::span<const std::uint8_t> up_to_zero(std::span<const std::uint8_t> field);

} // namespace rectool
