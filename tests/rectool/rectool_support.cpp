/*
 * Reads golden files from FIXTURES_DIR and runs rectool in a given folder with standard input
 * closed, a 60-second timeout and the caller's file size limit.
 */
#include "rectool_support.hpp"

namespace rectool_tests {

using namespace testing_support;

std::string fixture(const std::string &name) {
  return read_file(std::string(FIXTURES_DIR) + "/" + name);
}

RunResult rectool(const std::vector<std::string> &args, const std::string &cwd,
                  long long file_size_limit) {
  RunOptions options;
  options.cwd = cwd;
  options.stdin_closed = true;
  options.file_size_limit = file_size_limit;
  options.timeout_seconds = 60;
  return run(tool_path("rectool"), args, options);
}

} // namespace rectool_tests
