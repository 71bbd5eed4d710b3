#include "support/run.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The signed decimal number that makes up the rest of line after prefix; fails the test when
// the line has another start or anything else after the number.
long long number_after(const std::string &prefix, const std::string &line) {
  long long value = 0;
  EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
  if (line.size() <= prefix.size())
    return value;
  const char *end = line.data() + line.size();
  const auto [rest, err] = std::from_chars(line.data() + prefix.size(), end, value);
  EXPECT_TRUE(err == std::errc{} && rest == end) << line;
  return value;
}

} // namespace

// The whole program: about ten seconds of delay, then the five report lines.
TEST(TickprobeRun, ReportsCounterAndClockSeconds) {
  RunOptions options;
  options.timeout_seconds = 60;
  const RunResult r = run(tool_path("tickprobe"), {}, options);
  ASSERT_FALSE(r.signaled) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;

  ASSERT_TRUE(r.out.ends_with('\n')) << r.out;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  // Every pass counts at least its last read.
  EXPECT_GE(number_after("I Time =", lines[0]), 327680);
  const long long st = number_after(" Start time :", lines[1]);
  const long long et = number_after(" End   time :", lines[2]);
  EXPECT_EQ(number_after(" P     time:", lines[3]), static_cast<std::int16_t>(et - st));
  EXPECT_EQ(lines[4], " *Tell me,please!!!! <<I time>>");

  // Standard error is silent when the real port is read, and else says in one line that the
  // stand-in toggle is used.
  if (!r.err.empty()) {
    const std::string stand_in =
        "; bit 4 is a stand-in that the monotonic clock flips every 18/1193182 s\n";
    EXPECT_EQ(r.err.rfind("tickprobe: ", 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(stand_in)) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  }
}
