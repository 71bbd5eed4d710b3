// The converter's own console texts, and the places named in its stop lines.
#pragma once

#include <array>
#include <string_view>

namespace numcast {

inline constexpr std::string_view kTitle = "                     NUMCAST  CONVERTER    V1.0";
// "TXET" for TEXT, as the tool has always shown it: kept on purpose.
inline constexpr std::string_view kUsage =
    "  NCS   [INPUT:BINARY FILE] [OUTPUT:TXET FILE]  [ENTER NUM]";
inline constexpr std::string_view kNotFound = " FILE NOT FOUND...!";
inline constexpr std::string_view kIsTheInput = " IS THE INPUT FILE...!";
inline constexpr std::string_view kCutLabel = "**FILE CUT S:";
inline constexpr std::string_view kSizeLabel = "**FILE  SIZE:";
inline constexpr std::string_view kTotalLabel = "**TOTAL BYTE:";
inline constexpr std::string_view kInterrupted = "^C\n";

// Operations whose failure stops the run, each with its own place in the stop line
// "Runtime error NNN at SSSS:OOOO.".
enum class Site {
  create_output,
  measure_input,
  read_input,
  write_output,
  close_input,
  close_output,
  console,
  count
};

inline constexpr std::array<std::string_view, static_cast<std::size_t>(Site::count)> kSites = {
    "0001:0092", // create_output
    "0001:00B7", // measure_input
    "0001:0131", // read_input
    "0001:0158", // write_output
    "0001:01C9", // close_input
    "0001:01D6", // close_output
    "0001:021F", // console
};

} // namespace numcast
