// The words for where and why a file breaks its layout, from the readers' Break.
#pragma once

#include "formats/fault.hpp"

#include <cstdint>
#include <string>

namespace rectool {

struct Kind;

// "entry 4 at offset 1234: length 5000, but 1200 bytes are left", without the file name.
std::string fault_text(const formats::Break &broken, const Kind &kind);

// "1 melody", "3 melodies".
std::string counted(std::uint64_t n, const char *one, const char *many);

} // namespace rectool
