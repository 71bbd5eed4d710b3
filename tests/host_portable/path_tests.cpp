// Splitting a path into its folder and last name, by both systems' rules on every platform.
#include "host/path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::PathRules;

struct SplitCase {
  const char *path;
  PathRules rules;
  const char *dir;
  const char *name;
};

constexpr SplitCase kSplits[] = {
    {"X.REC", PathRules::posix, ".", "X.REC"},
    {"d/X.REC", PathRules::posix, "d", "X.REC"},
    {"/X.REC", PathRules::posix, "/", "X.REC"},
    {"/a/b/X.REC", PathRules::posix, "/a/b", "X.REC"},
    {"d/", PathRules::posix, "d", ""},
    // A backslash is a plain character of a name on POSIX, and so is a colon.
    {"C:\\d\\X.REC", PathRules::posix, ".", "C:\\d\\X.REC"},
    {"C:X.REC", PathRules::posix, ".", "C:X.REC"},
    {"X.REC", PathRules::windows, ".", "X.REC"},
    {"C:\\d\\X.REC", PathRules::windows, "C:\\d", "X.REC"},
    {"C:/d/X.REC", PathRules::windows, "C:/d", "X.REC"},
    {"d\\e/X.REC", PathRules::windows, "d\\e", "X.REC"},
    {"C:\\X.REC", PathRules::windows, "C:\\", "X.REC"},
    {"C:X.REC", PathRules::windows, "C:", "X.REC"},
    {"\\X.REC", PathRules::windows, "\\", "X.REC"},
    {"\\\\server\\share\\X.REC", PathRules::windows, "\\\\server\\share", "X.REC"},
};

TEST(HostPaths, SplitByEachSystemsRules) {
  for (const SplitCase &c : kSplits) {
    std::string dir, name;
    host::split_path(c.path, dir, name, c.rules);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(host::base_name(c.path, c.rules), c.name) << c.path;
  }
}

TEST(HostPaths, TheHostSplitsByItsOwnRules) {
#ifdef _WIN32
  EXPECT_EQ(host::base_name("C:\\d\\X.REC"), "X.REC");
#else
  EXPECT_EQ(host::base_name("C:\\d\\X.REC"), "C:\\d\\X.REC");
#endif
  EXPECT_EQ(host::base_name("d/X.REC"), "X.REC");
}

} // namespace
