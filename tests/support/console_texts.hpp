// The console texts that all three record tools share, as the tests expect them byte for byte.
#pragma once

#include <string>

namespace testing_support {

// 77 code page 437 line bytes and a line end.
inline std::string expected_rule() {
  return std::string(77, '\xC4') + "\n";
}

// Rule; 12, 10 and 7 shade bytes, the title, 3 squares; rule.
inline std::string expected_banner(const std::string &title) {
  return expected_rule() + std::string(12, '\xB0') + std::string(10, '\xB1') +
         std::string(7, '\xB2') + title + std::string(3, '\xFE') + "\n" + expected_rule();
}

} // namespace testing_support
