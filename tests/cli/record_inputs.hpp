// The inputs the command-line tests give the record tools, in a folder of the test's: a
// picture "pic", a module "tune.mod", a map "m.map" and its tiles "t.til".
#pragma once

#include "support/files.hpp"

#include <string>

namespace testing_support {

inline void write_record_inputs(const TempDir &dir) {
  write_file(dir / "pic", bytes({2, 0, 1, 0, 7, 0}));
  write_file(dir / "tune.mod", "MOD-BYTES");
  write_file(dir / "m.map", le16(2) + le16(1) + bytes({5, 6}));
  write_file(dir / "t.til", le16(16) + le16(16) + le16(1) + bytes({0}) + std::string(256, 'T'));
}

} // namespace testing_support
