// A plain model of the byte-list text, to check the program's output against.
#pragma once

#include <cstdint>
#include <string>

namespace numcast_test {

// The text for input with per_line values to a line, built value by value with a 16-bit
// line counter.
std::string byte_list(const std::string &input, std::int16_t per_line);

} // namespace numcast_test
