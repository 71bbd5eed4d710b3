// Conversion of one file into its byte-list text, with the three counts on the console.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace numcast {

// The usage block, five lines without their line ends: rule, title, rule, usage, rule.
std::array<std::string, 5> usage_lines();
// The usage block on the console, shown for a command line of fewer than three parameters.
// Returns 0.
int show_usage();

// Converts input_name into the text output_name, values per line as count_text says, and
// shows the summary. Returns the run's exit status: 0 done, 1 the input cannot be opened or
// the output names the input, else the DOS error number of the operation that failed.
int convert_file(const std::string &input_name, const std::string &output_name,
                 std::string_view count_text);

// The three summary lines, without line ends. The counts are as wide as a host file's size.
std::array<std::string, 3> summary_lines(std::int16_t per_line, std::int64_t in_size,
                                         std::int64_t total);

} // namespace numcast
