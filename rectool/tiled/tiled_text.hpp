// What the TMX and TMJ readers share, inside rectool/tiled.
#pragma once

#include "tiled_map.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rectool::tiled {

// A global id is 32 bits: the tile number in the low 28, the flips in the top four.
inline constexpr long long kLargestGid = 0xFFFFFFFFll;

// A whole decimal number, with an optional minus sign and no other characters; at most 18
// digits.
bool parse_number(std::string_view text, long long &out);
// A text cut to a length that fits a one-line message.
std::string clipped(std::string_view text);
// Where a tileset keeps the property of that name, if it is one of rectool's.
std::optional<long long> *property_slot(Tileset &tileset, std::string_view name);
// Appends a cell's global id; false with a text when it does not fit in 32 bits.
bool store_gid(long long gid, std::vector<std::uint32_t> &gids, std::string &error);

bool read_tmx(std::string_view bytes, Map &out, std::string &error);
bool read_tsx(std::string_view bytes, Tileset &out, std::string &error);
bool read_tmj(std::string_view bytes, Map &out, std::string &error);
bool read_tsj(std::string_view bytes, Tileset &out, std::string &error);

} // namespace rectool::tiled
