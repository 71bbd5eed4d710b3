// Paths as users type them on either system: one splitter for "/", and on Windows "\" and
// drives, so that a record's companions and a derived output name land where the path says.
#include "host/path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::PathRules;

// Runs the path helpers through tables of strings, with the rules given as an argument so that
// Windows spellings are checked on other systems too. A SplitCase row holds a path, the rules to
// read it by and the folder and name expected from it; the same row drives split_path, folder_of
// and name_of, so the three have to agree. Joining is tested as the way back from a folder and a
// name to a path, and the last test looks only at how a path's final name ends.
struct SplitCase {
  const char *path;
  PathRules rules;
  const char *dir;
  const char *name;
};

TEST(Paths, SplitIntoFolderAndName) {
  // A bare name gets "." as its folder, and a root keeps its separator, since "Z:" and "Z:\"
  // differ: the first means the current folder of that drive. A path that ends in a separator has
  // an empty name.
  const SplitCase cases[] = {
      {"R.REC", PathRules::posix, ".", "R.REC"},
      {"../x/R.REC", PathRules::posix, "../x", "R.REC"},
      {"/R.REC", PathRules::posix, "/", "R.REC"},
      {"/tmp/x/", PathRules::posix, "/tmp/x", ""},
      {"..\\x\\R.REC", PathRules::posix, ".", "..\\x\\R.REC"}, // a legal Linux name
      {"C:R.REC", PathRules::posix, ".", "C:R.REC"},
      {"R.REC", PathRules::windows, ".", "R.REC"},
      {"..\\x\\R.REC", PathRules::windows, "..\\x", "R.REC"},
      {".\\R.REC", PathRules::windows, ".", "R.REC"},
      {"../x\\R.REC", PathRules::windows, "../x", "R.REC"},
      {"..\\x/R.REC", PathRules::windows, "..\\x", "R.REC"},
      {"Z:\\tmp\\x\\R.REC", PathRules::windows, "Z:\\tmp\\x", "R.REC"},
      {"Z:\\R.REC", PathRules::windows, "Z:\\", "R.REC"},
      {"Z:R.REC", PathRules::windows, "Z:", "R.REC"},
      {"\\R.REC", PathRules::windows, "\\", "R.REC"},
      {"/R.REC", PathRules::windows, "/", "R.REC"},
      {"\\\\?\\Z:\\tmp\\R.REC", PathRules::windows, "\\\\?\\Z:\\tmp", "R.REC"},
      {"\\\\?\\Z:\\R.REC", PathRules::windows, "\\\\?\\Z:\\", "R.REC"},
      {"\\\\server\\share\\R.REC", PathRules::windows, "\\\\server\\share", "R.REC"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    std::string dir, name;
    host::split_path(c.path, dir, name, c.rules);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(host::folder_of(c.path, c.rules), c.dir);
    EXPECT_EQ(host::name_of(c.path, c.rules), c.name);
  }
}

TEST(Paths, JoinWithTheSeparatorTheFolderHas) {
  struct JoinCase {
    const char *dir;
    PathRules rules;
    const char *joined;
  };
  // Under Windows rules a folder that contains "\" is joined with "\", one without it with "/".
  // Nothing is added after "Z:", because "Z:\n" would move the file from the drive's current
  // folder to its root.
  const JoinCase cases[] = {
      {"out", PathRules::posix, "out/n"},
      {"/", PathRules::posix, "/n"},
      {"a\\b", PathRules::posix, "a\\b/n"},
      {"out", PathRules::windows, "out/n"},
      {"..\\out", PathRules::windows, "..\\out\\n"},
      {"Z:\\tmp", PathRules::windows, "Z:\\tmp\\n"},
      {"Z:\\", PathRules::windows, "Z:\\n"},
      {"Z:", PathRules::windows, "Z:n"},
      {"\\\\?\\Z:\\tmp", PathRules::windows, "\\\\?\\Z:\\tmp\\n"},
      {"../out/", PathRules::windows, "../out/n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(host::join_path(c.dir, "n", c.rules), c.joined);
  }
  // A "\\?\" path takes no "/", ".", "..": a relative name is resolved into it.
  EXPECT_EQ(host::join_path("\\\\?\\Z:\\tmp\\re", "../out/x.tsx", PathRules::windows),
            "\\\\?\\Z:\\tmp\\out\\x.tsx");
  // The "." is dropped, "a" is added and taken off again by "..", and "b" is left.
  EXPECT_EQ(host::join_path("\\\\?\\Z:\\", "./a/../b", PathRules::windows), "\\\\?\\Z:\\b");
  // The first ".." removes "t"; the other two find nothing above the root and stop there.
  EXPECT_EQ(host::join_path("\\\\?\\Z:\\t", "../../..", PathRules::windows), "\\\\?\\Z:\\");
  EXPECT_EQ(host::join_path("../x", "../out/y", PathRules::windows), "../x/../out/y");
}

TEST(Paths, NamesWhoseEndWindowsDrops) {
  // A closing separator is passed over first, so "o2 /" is judged as "o2 ".
  for (const char *dropped : {"o2 ", "o2.", "o2 /", "a/b.", "x.png ", "..."})
    EXPECT_TRUE(host::end_dropped_on_windows(dropped, PathRules::posix)) << dropped;
  // "." and ".." end in a dot but are real folder entries, so they are kept, unlike "...".
  for (const char *kept : {"o2", ".", "..", "./", "a/..", "a /b", ".hidden", "/"})
    EXPECT_FALSE(host::end_dropped_on_windows(kept, PathRules::posix)) << kept;
  EXPECT_TRUE(host::end_dropped_on_windows("Z:\\o2 \\", PathRules::windows));
  // Only the last name is judged, here "x"; the blank after "o2" in the middle goes unreported.
  EXPECT_FALSE(host::end_dropped_on_windows("Z:\\o2 \\x", PathRules::windows));
}

} // namespace
