// The one writer of rectool's outputs: what stands under the name before the run and what
// comes there while the file is written, for each way of placing a file.
#include "rectool/output_file.hpp"

#include "rectool_run.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using rectool::OutputFile;
using rectool::OutputFolder;
using rectool::Unplaced;
using rectool_tests::leftovers;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

const std::string kNew = "new bytes";

// The first way calls open with a path; the other two call open_in with a folder and a name,
// without and with force.
enum class Way { through_links, in_folder_new, in_folder_force };

// A folder "out" in which the file "NAME" is written, a file outside it that must keep its
// bytes unless a link leads the write there, and an input of the run.
struct Scene {
  // Declared first because the paths below are built from it; members are destroyed in reverse
  // order, so the folder is closed before the directory goes.
  TempDir dir;
  std::string out = dir / "out";
  std::string name = dir / "out/NAME";
  std::string precious = dir / "precious";
  std::string input = dir / "out/input";
  OutputFolder folder;
  // The folder has to exist before anything is written into it or opened. EXPECT is used because
  // an ASSERT cannot return from a constructor.
  Scene() {
    std::filesystem::create_directory(out);
    write_file(precious, "precious");
    write_file(input, "input");
    EXPECT_TRUE(folder.open(out));
  }
};

using Step = std::function<void(const Scene &)>;

// One row of the table: before runs ahead of opening, meanwhile between the write and the commit.
// With at_name null the name is not read afterwards, as for a folder, a pipe or a link that leads
// nowhere.
struct Case {
  const char *what;
  Way way;
  Step before;    // what stands under the name when the run starts
  Step meanwhile; // what comes there while the file is written
  Unplaced unplaced;
  const char *line;    // the failure line's words after the name, empty when placed
  const char *at_name; // what the name reads afterwards, through links
};

void nothing(const Scene &) {}
void old_file(const Scene &s) {
  write_file(s.name, "old");
}
// A relative target is resolved from the link's own folder, so ../precious leads out of out.
void link_to_precious(const Scene &s) {
  ASSERT_EQ(symlink("../precious", s.name.c_str()), 0);
}
void dangling_link(const Scene &s) {
  ASSERT_EQ(symlink("../made-through-the-link", s.name.c_str()), 0);
}
// Works at either moment: before the run it makes the file first, and meanwhile it adds a name to
// the one that stands there. The other name lies outside out.
void second_name(const Scene &s) {
  if (!file_exists(s.name))
    write_file(s.name, "old");
  ASSERT_EQ(link(s.name.c_str(), (s.dir / "second").c_str()), 0);
}
void folder(const Scene &s) {
  std::filesystem::remove(s.name);
  ASSERT_EQ(mkdir(s.name.c_str(), 0755), 0);
}
void fifo(const Scene &s) {
  ASSERT_EQ(mkfifo(s.name.c_str(), 0644), 0);
}
// A hard link, so the input now has two names and neither is the original. It can be known only by
// its identity, and the expected line shows that this is reported ahead of the two names.
void the_input(const Scene &s) {
  std::filesystem::remove(s.name);
  ASSERT_EQ(link(s.input.c_str(), s.name.c_str()), 0);
}
// The name stays the same while what it leads to changes, which a check made only at opening would
// miss.
void turned_into_link(const Scene &s) {
  std::filesystem::remove(s.name);
  link_to_precious(s);
}

const char *kInputLine = "is an input of this run; not replaced";
const char *kTakenLine = "exists; not replaced without --force";

// Three groups, one for each way. Through links, a second hard link is refused; under force it is
// accepted, because only the name in the folder is replaced and not the file behind it. Without
// force, even a dangling link counts as taken. The rows with a meanwhile step show that the rules
// are checked again at placing.
const Case kCases[] = {
    {"nothing there", Way::through_links, nothing, nothing, Unplaced::none, "", "new bytes"},
    {"a file is replaced", Way::through_links, old_file, nothing, Unplaced::none, "", "new bytes"},
    {"a symlink's file is replaced", Way::through_links, link_to_precious, nothing, Unplaced::none,
     "", "new bytes"},
    {"a dangling symlink's file is made", Way::through_links, dangling_link, nothing,
     Unplaced::none, "", "new bytes"},
    {"a file of two names", Way::through_links, second_name, nothing, Unplaced::refused,
     "has more than one name (hard links); not replaced", "old"},
    {"a folder", Way::through_links, folder, nothing, Unplaced::refused,
     "is a folder; not replaced", nullptr},
    {"a pipe", Way::through_links, fifo, nothing, Unplaced::refused,
     "is not a regular file; not replaced", nullptr},
    {"the input", Way::through_links, the_input, nothing, Unplaced::refused, kInputLine, "input"},
    {"a folder made meanwhile", Way::through_links, old_file, folder, Unplaced::refused,
     "is a folder; not replaced", nullptr},
    {"a link put there meanwhile", Way::through_links, old_file, turned_into_link,
     Unplaced::refused, "was changed while it was written (its links lead elsewhere); not replaced",
     "precious"},
    {"a second name made meanwhile", Way::through_links, old_file, second_name, Unplaced::refused,
     "has more than one name (hard links); not replaced", "old"},
    {"the input linked there meanwhile", Way::through_links, nothing, the_input, Unplaced::refused,
     kInputLine, "input"},

    {"new: nothing there", Way::in_folder_new, nothing, nothing, Unplaced::none, "", "new bytes"},
    {"new: a file", Way::in_folder_new, old_file, nothing, Unplaced::taken, kTakenLine, "old"},
    {"new: a dangling link", Way::in_folder_new, dangling_link, nothing, Unplaced::taken,
     kTakenLine, nullptr},
    {"new: a file made meanwhile", Way::in_folder_new, nothing, old_file, Unplaced::taken,
     kTakenLine, "old"},

    {"force: a file", Way::in_folder_force, old_file, nothing, Unplaced::none, "", "new bytes"},
    {"force: a link is replaced, not followed", Way::in_folder_force, link_to_precious, nothing,
     Unplaced::none, "", "new bytes"},
    {"force: a name of a file with two", Way::in_folder_force, second_name, nothing, Unplaced::none,
     "", "new bytes"},
    {"force: a folder", Way::in_folder_force, folder, nothing, Unplaced::refused,
     "is a folder; not replaced", nullptr},
    {"force: a pipe", Way::in_folder_force, fifo, nothing, Unplaced::refused,
     "is not a regular file; not replaced", nullptr},
    {"force: the input", Way::in_folder_force, the_input, nothing, Unplaced::refused, kInputLine,
     "input"},
    {"force: the input linked there meanwhile", Way::in_folder_force, old_file, the_input,
     Unplaced::refused, kInputLine, "input"},
};

// Device and inode together identify a file whatever its name, and stat follows links, so a link
// to an input would give the input's identity.
rectool::FileId id_of(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Passes the scene's input along in each of the three ways, so that the rows which link it under
// the name can be refused.
bool opened(OutputFile &file, const Scene &s, Way way) {
  std::vector<rectool::FileId> inputs{id_of(s.input)};
  if (way == Way::through_links)
    return file.open(s.name, inputs);
  return file.open_in(s.folder, "NAME", way == Way::in_folder_force, inputs);
}

} // namespace

TEST(OutputFile, WhatStandsUnderTheNameAtTheStartAndAtPlacing) {
  for (const Case &c : kCases) {
    Scene s;
    c.before(s);
    // Capturing starts once the scene is set up, so what is compared below comes from the writer
    // alone.
    testing::internal::CaptureStderr();
    OutputFile file;
    // The comma puts the meanwhile step after a complete write and directly before the commit. If
    // opening or writing fails, the chain stops and neither of them runs.
    bool placed = opened(file, s, c.way) && file.write(kNew.data(), kNew.size()) &&
                  (c.meanwhile(s), file.commit());
    // Also called after a successful commit, where it must not undo the placed file.
    file.discard();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(placed, c.unplaced == Unplaced::none) << c.what;
    EXPECT_EQ(file.unplaced(), c.unplaced) << c.what;
    std::string shown = c.way == Way::through_links ? s.name : s.out + "/NAME";
    // The whole of standard error is compared: one line on failure and nothing on success, so a
    // second message would fail the case too.
    EXPECT_EQ(err, *c.line ? "rectool: " + shown + ": " + c.line + "\n" : "") << c.what;
    if (c.at_name) {
      EXPECT_EQ(read_file(s.name), c.at_name) << c.what;
    }
    // Both folders are searched, because a write through a link ends beside precious and not in
    // out.
    EXPECT_EQ(leftovers(s.out), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(leftovers(s.dir.path()), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(read_file(s.input), "input") << c.what;
  }
}

// The table reads through links and cannot tell a kept link from a replaced one, so lstat looks at
// the name itself here.
TEST(OutputFile, LinksAreFollowedOnlyWhereTheUserNamedTheTarget) {
  // Through a link the user named: the link stays, the file it leads to gets the bytes.
  Scene named;
  link_to_precious(named);
  OutputFile file;
  ASSERT_TRUE(file.open(named.name, {}));
  ASSERT_TRUE(file.write(kNew.data(), kNew.size()) && file.commit());
  struct stat st {};
  ASSERT_EQ(lstat(named.name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(named.precious), kNew);
  // A dangling link makes the file where it points.
  Scene dangling;
  dangling_link(dangling);
  OutputFile made;
  ASSERT_TRUE(made.open(dangling.name, {}));
  ASSERT_TRUE(made.write(kNew.data(), kNew.size()) && made.commit());
  EXPECT_EQ(read_file(dangling.dir / "made-through-the-link"), kNew);
  // In extract's folder a link is replaced by the file and what it led to keeps its bytes.
  Scene in_folder;
  link_to_precious(in_folder);
  OutputFile replaced;
  // The true is force; without it the link would count as taken.
  ASSERT_TRUE(replaced.open_in(in_folder.folder, "NAME", true, {}));
  ASSERT_TRUE(replaced.write(kNew.data(), kNew.size()) && replaced.commit());
  ASSERT_EQ(lstat(in_folder.name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(in_folder.precious), "precious");
}

TEST(OutputFile, HasNoNameUntilItIsWholeAndKeepsTheReplacedFilesPermissions) {
  Scene s;
  write_file(s.name, "old");
  // A mode that a newly made file is unlikely to have by itself, so finding it again means it was
  // carried over.
  ASSERT_EQ(chmod(s.name.c_str(), 0640), 0);
  OutputFile file;
  ASSERT_TRUE(file.open(s.name, {}));
  ASSERT_TRUE(file.write(kNew.data(), kNew.size()));
  // Where the file system makes unnamed files, nothing but the old names stands meanwhile.
  int probe = open(s.out.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // A failed probe means the file system, or the kernel, offers no unnamed files, and then a
  // temporary name is allowed and the count is skipped.
  if (probe >= 0) {
    close(probe);
    std::size_t names = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(s.out))
      ++names;
    EXPECT_EQ(names, 2u); // NAME and input
  }
  ASSERT_TRUE(file.commit());
  struct stat st {};
  ASSERT_EQ(stat(s.name.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(s.name), kNew);
}

TEST(OutputFile, ADroppedFileLeavesNothingAndTheEarlierFileAsItWas) {
  // Runs once for each way of opening, each time over an earlier file.
  for (bool in_folder : {false, true}) {
    Scene s;
    write_file(s.name, "old");
    {
      // The inner block ends the object's life before the checks, so its destructor alone has to
      // clean up.
      OutputFile file;
      ASSERT_TRUE(in_folder ? file.open_in(s.folder, "NAME", true, {}) : file.open(s.name, {}));
      ASSERT_TRUE(file.write(kNew.data(), kNew.size()));
    } // dropped without commit, as a failed entry is
    EXPECT_EQ(read_file(s.name), "old");
    EXPECT_EQ(leftovers(s.out), std::vector<std::string>{});
  }
}
