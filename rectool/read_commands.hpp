// The reading commands of rectool: each takes the words after its name and returns the exit
// status.
#pragma once

#include <string>
#include <vector>

namespace rectool {

int run_check(const std::vector<std::string> &words);
int run_list(const std::vector<std::string> &words);
int run_extract(const std::vector<std::string> &words);

} // namespace rectool
