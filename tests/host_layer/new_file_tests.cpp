// The one way a file is written whole: what a kill between naming and placing leaves, what
// the next run may remove of it, and the owner a replaced file keeps.
#include "host/new_file.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// A child that writes the new file, names it and is killed before it renames it: what stands
// in the folder afterwards is what such a kill leaves.
void killed_between_naming_and_placing(const std::string &target) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    host::NewFile file;
    bool ok = file.open(target, {}) && host::write_all(file.fd(), "new", 3) && file.seal();
    _exit(ok ? 0 : 1); // no destructor runs: as SIGKILL
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

std::vector<std::string> folder_names(const std::string &dir) {
  std::vector<std::string> names;
  for (auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> proof_names(const std::string &dir) {
  std::vector<std::string> found;
  for (const std::string &name : folder_names(dir))
    if (name.rfind(".velmorak-", 0) == 0)
      found.push_back(name);
  return found;
}

} // namespace

TEST(NewFile, ALeftoverIsRemovedOnlyWhenItProvesItselfOurs) {
  TempDir dir;
  std::string rec = dir / "REC";
  write_file(rec, "old");
  killed_between_naming_and_placing(rec);
  std::vector<std::string> left = proof_names(dir.path());
  ASSERT_EQ(left.size(), 1u) << "the kill leaves the named file";
  if (left[0].size() < 30)
    GTEST_SKIP() << "this file system tells no birth time, so no leftover can prove itself";
  EXPECT_EQ(read_file(rec), "old");
  EXPECT_EQ(read_file(dir / left[0]), "new");

  // Planted under names of the same form: another file's proof, a leftover with a second
  // name, and a leftover of another user (each made in a folder of its own, as a run clears
  // its folder first, then moved here: a rename keeps what the proof says).
  std::string fake = ".velmorak-0000000000000001-0000000000000002.part";
  write_file(dir / fake, "planted");
  std::vector<std::string> moved;
  for (const char *sub : {"x", "y"}) {
    std::filesystem::create_directory(dir / sub);
    std::string folder = dir / sub;
    write_file(folder + "/REC", "old");
    killed_between_naming_and_placing(folder + "/REC");
    std::vector<std::string> there = proof_names(folder);
    ASSERT_EQ(there.size(), 1u);
    std::filesystem::rename(folder + "/" + there[0], dir / there[0]);
    moved.push_back(there[0]);
  }
  std::string linked = moved[0], foreign = moved[1];
  ASSERT_EQ(link((dir / linked).c_str(), (dir / "second-name").c_str()), 0);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir / foreign).c_str(), 65534, 65534), 0);
  }

  host::NewFile file;
  ASSERT_TRUE(file.open(rec, {}));
  ASSERT_TRUE(host::write_all(file.fd(), "newer", 5));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(read_file(rec), "newer");
  std::vector<std::string> kept = proof_names(dir.path());
  std::vector<std::string> expected{fake, linked};
  if (root)
    expected.push_back(foreign);
  std::sort(expected.begin(), expected.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, expected) << "only the first leftover proves itself ours";
}

TEST(NewFile, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0)
    GTEST_SKIP() << "giving a file another owner needs root";
  TempDir dir;
  std::string rec = dir / "REC";
  write_file(rec, "old");
  ASSERT_EQ(chown(rec.c_str(), 1, 65534), 0);
  ASSERT_EQ(chmod(rec.c_str(), 0664), 0);
  host::NewFile file;
  ASSERT_TRUE(file.open(rec, {}));
  ASSERT_TRUE(host::write_all(file.fd(), "new", 3));
  ASSERT_TRUE(file.commit());
  struct stat st {};
  ASSERT_EQ(stat(rec.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(read_file(rec), "new");
}

TEST(NewFile, AFreeNameIsTakenByALinkAndATakenOneRefused) {
  TempDir dir;
  host::NewFileRules only_new;
  only_new.replace = false;
  host::NewFile first, second;
  ASSERT_TRUE(first.open(dir / "OUT", only_new));
  ASSERT_TRUE(second.open(dir / "OUT", only_new));
  ASSERT_TRUE(host::write_all(first.fd(), "one", 3));
  ASSERT_TRUE(host::write_all(second.fd(), "two", 3));
  ASSERT_TRUE(first.commit());
  EXPECT_FALSE(second.commit());
  EXPECT_EQ(second.fault(), host::NewFileFault::taken);
  EXPECT_EQ(read_file(dir / "OUT"), "one");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"OUT"});
}
