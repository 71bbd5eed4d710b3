// The writer of rectool's outputs as every platform must give it (this also runs under wine in
// the Windows build): what stands under the name decides whether the file is placed, an earlier
// file is replaced whole or kept, and no temporary file stays behind, names in any script
// included. The faults that only POSIX can make (symlinks, FIFOs, a name that moves while the
// file is written) are in output_file_tests.cpp.
#include "rectool/output_file.hpp"

#include "host/fd.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

using rectool::OutputFile;
using rectool::OutputFolder;
using rectool::Unplaced;
using testing_support::TempDir;

namespace fs = std::filesystem;

namespace {

// The CR LF pair, the 0x1A and the lone LF are bytes that a text-mode stream on Windows changes or
// takes for the end of the file, so an exact comparison shows that they were written as given.
const std::string kNew = "new bytes\r\n\x1a\n";

// On Windows a path built from a plain std::string is read in the system's narrow encoding. The
// char8_t string marks the bytes as UTF-8, so Korean names arrive as they were typed.
fs::path path_of(const std::string &utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The way back from path_of, so that names read from a folder compare equal to the UTF-8 strings
// they were made from.
std::string utf8_of(const fs::path &path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so a
// comparison proves that the file is there only when the expected bytes are not empty.
std::string bytes_at(const std::string &utf8) {
  std::ifstream in(path_of(utf8), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary: it is closed at the end of the statement, so the bytes can be read
// back by the next call. An earlier file is cut to nothing first.
void put_bytes(const std::string &utf8, const std::string &bytes) {
  std::ofstream(path_of(utf8), std::ios::binary) << bytes;
}

std::set<std::string> names_in(const std::string &dir) {
  std::set<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(path_of(dir)))
    names.insert(utf8_of(entry.path().filename()));
  return names;
}

// through_links hands the joined path to OutputFile::open. The other two open the folder first and
// differ in the flag they give open_in, true for in_folder_force.
enum class Way { through_links, in_folder_new, in_folder_force };
enum class Before { nothing, old_file, folder, the_input, second_name };

struct Case {
  Way way;
  Before before;
  Unplaced unplaced;
  const char *line; // words of the failure line, empty when the file is placed
};

// An old file tells the ways apart: open and in_folder_force replace it, in_folder_new leaves it
// and reports Unplaced::taken.
const Case kCases[] = {
    {Way::through_links, Before::nothing, Unplaced::none, ""},
    {Way::through_links, Before::old_file, Unplaced::none, ""},
    {Way::through_links, Before::folder, Unplaced::refused, "is a folder; not replaced"},
    {Way::through_links, Before::the_input, Unplaced::refused, "is an input of this run"},
    {Way::through_links, Before::second_name, Unplaced::refused, "has more than one name"},
    {Way::in_folder_new, Before::nothing, Unplaced::none, ""},
    {Way::in_folder_new, Before::old_file, Unplaced::taken, "exists; not replaced"},
    {Way::in_folder_force, Before::old_file, Unplaced::none, ""},
    {Way::in_folder_force, Before::folder, Unplaced::refused, "is a folder; not replaced"},
    {Way::in_folder_force, Before::the_input, Unplaced::refused, "is an input of this run"},
};

struct Outcome {
  bool placed = false;
  Unplaced unplaced = Unplaced::none;
  std::string line;
};

// Writes kNew as `name` in `dir` the given way, with `input` open as the run's input.
Outcome write_new(Way way, const std::string &dir, const std::string &name,
                  const std::string &input) {
  // The id comes from the open descriptor, not from the spelling of the path.
  host::Fd in = host::open_existing(input, O_RDONLY);
  EXPECT_TRUE(in) << input;
  std::vector<rectool::FileId> inputs = rectool::file_ids({in.get()});
  EXPECT_EQ(inputs.size(), 1u);
  // From here to GetCapturedStderr there must be no early return, or the capture would stay on for
  // the next case.
  testing::internal::CaptureStderr();
  OutputFile out;
  OutputFolder folder;
  bool started =
      way == Way::through_links
          ? out.open(dir + "/" + name, inputs)
          : folder.open(dir) && out.open_in(folder, name, way == Way::in_folder_force, inputs);
  Outcome run;
  // A step that fails skips the ones after it, so nothing is written or committed to an output
  // that did not open.
  run.placed = started && out.write(kNew.data(), kNew.size()) && out.commit();
  run.unplaced = out.unplaced();
  run.line = testing::internal::GetCapturedStderr();
  return run;
}

} // namespace

TEST(OutputPlacing, WhatStandsUnderTheNameDecidesAndNothingTemporaryStays) {
  for (const Case &c : kCases) {
    TempDir dir;
    std::string name = c.before == Before::the_input ? "input" : "NAME";
    std::string target = dir / name;
    put_bytes(dir / "input", "input");
    // For the_input both names are "input" and the set holds one. For nothing the name is expected
    // as well, since both of those rows end with the file placed.
    std::set<std::string> expected{"input", name};
    switch (c.before) {
    case Before::nothing:
    case Before::the_input:
      break;
    case Before::old_file:
      put_bytes(target, "old");
      break;
    case Before::folder:
      fs::create_directory(path_of(target));
      break;
    case Before::second_name:
      put_bytes(target, "old");
      fs::create_hard_link(path_of(target), path_of(dir / "second"));
      expected.insert("second");
      break;
    }
    std::string before = c.before == Before::folder ? "" : bytes_at(target);

    Outcome run = write_new(c.way, dir.path(), name, dir / "input");
    SCOPED_TRACE(std::to_string(static_cast<int>(c.way)) + "/" +
                 std::to_string(static_cast<int>(c.before)) + ": " + run.line);
    EXPECT_EQ(run.placed, c.unplaced == Unplaced::none);
    EXPECT_EQ(run.unplaced, c.unplaced);
    if (c.unplaced == Unplaced::none) {
      EXPECT_EQ(run.line, "");
      EXPECT_EQ(bytes_at(target), kNew);
    } else {
      EXPECT_NE(run.line.find(target + ": " + c.line), std::string::npos);
      if (c.before == Before::folder)
        EXPECT_TRUE(fs::is_directory(path_of(target)));
      else
        EXPECT_EQ(bytes_at(target), before);
    }
    // A temporary file left in the folder would show here as one name too many.
    EXPECT_EQ(names_in(dir.path()), expected);
  }
}

TEST(OutputPlacing, NamesInAnyScriptArePlacedAsTyped) {
  const std::string names[] = {"그림.png", "Übersicht ä.pic", "文字 テスト.json"};
  for (Way way : {Way::through_links, Way::in_folder_new}) {
    // Each way needs a fresh folder: in_folder_new would refuse the names that through_links had
    // just placed.
    TempDir dir;
    std::string folder = dir / "출력";
    fs::create_directory(path_of(folder));
    // The input lies beside the output folder, so the listing at the end holds the outputs alone.
    put_bytes(dir / "input", "input");
    for (const std::string &name : names) {
      Outcome run = write_new(way, folder, name, dir / "input");
      EXPECT_TRUE(run.placed) << name << ": " << run.line;
      EXPECT_EQ(bytes_at(folder + "/" + name), kNew) << name;
    }
    EXPECT_EQ(names_in(folder), std::set<std::string>(std::begin(names), std::end(names)));
  }
}

TEST(OutputPlacing, ADiscardedFileLeavesTheEarlierOneAndNothingElse) {
  TempDir dir;
  put_bytes(dir / "NAME", "old");
  OutputFile out;
  ASSERT_TRUE(out.open(dir / "NAME", {}));
  ASSERT_TRUE(out.write(kNew.data(), kNew.size()));
  // Discarded after the write and before any commit: the new bytes exist by now, but the old file
  // must still hold its own.
  out.discard();
  EXPECT_EQ(bytes_at(dir / "NAME"), "old");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"NAME"});
}

#ifdef _WIN32
// A Windows user types backslashes and drive letters; the file goes into that folder.
TEST(OutputPlacing, BackslashesNameTheFolderOnWindows) {
  TempDir dir;
  fs::create_directory(path_of(dir / "sub"));
  // Written with backslashes and read back below with a slash, so both spellings must lead to the
  // same file.
  std::string target = dir.path() + "\\sub\\NAME";
  OutputFile out;
  ASSERT_TRUE(out.open(target, {}));
  ASSERT_TRUE(out.write(kNew.data(), kNew.size()));
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(bytes_at(dir / "sub/NAME"), kNew);
  EXPECT_EQ(names_in(dir / "sub"), std::set<std::string>{"NAME"});
}
#endif
