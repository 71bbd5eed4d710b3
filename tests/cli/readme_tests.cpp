// The README's walk-throughs run as they are written: the road of data on the sample inputs,
// then the making of MAP and TILE files from PNG drawings, in a folder of their own.
#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The command lines of the indented blocks of one README section, their comments cut off.
std::vector<std::string> commands_of(const std::string &readme, const std::string &section) {
  std::vector<std::string> commands;
  std::istringstream in(readme);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0)
      inside = line == "## " + section;
    else if (inside && line.rfind("    ", 0) == 0) {
      std::string command = line.substr(4);
      if (std::size_t comment = command.find("   # "); comment != std::string::npos)
        command.erase(command.find_last_not_of(' ', comment) + 1);
      commands.push_back(command);
    }
  }
  return commands;
}

// A picture file x by y whose every pixel is index(x, y).
template <typename Index> std::string picture(int width, int height, Index index) {
  std::string out = le16(width) + le16(height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out += static_cast<char>(index(x, y));
  return out;
}

RunResult run_script(const TempDir &dir, const std::vector<std::string> &commands) {
  std::string script = "set -e\n";
  for (const std::string &c : commands)
    script += c + "\n";
  RunOptions o;
  o.cwd = dir.path();
  o.env = {"PATH=" + std::string(TOOL_BIN_DIR) + ":/usr/bin:/bin"};
  o.stdin_closed = true;
  return run("/bin/sh", {"-c", script}, o);
}

} // namespace

TEST(Readme, TheRoadOfDataAndTheMakingOfInputsRunAsWritten) {
  const std::string readme = read_file(SOURCE_DIR "/README.md");
  TempDir dir;
  const std::string samples = SOURCE_DIR "/samples/";
  fs::copy_file(samples + "rectool/sunset.png", dir / "hero.png");
  for (const char *name :
       {"picbind/ball.pic", "tunebind/tune.mod", "tunebind/beep.wav", "mapbind/town.map",
        "mapbind/town.til", "mapbind/cave.map", "mapbind/cave.til"})
    fs::copy_file(samples + name, dir / fs::path(name).filename().string());
  std::vector<std::string> road = commands_of(readme, "A short road of data");
  ASSERT_GE(road.size(), 10u);
  RunResult walked = run_script(dir, road);
  ASSERT_EQ(walked.status, 0) << walked.out << walked.err;
  for (const char *made : {"IMAGES.REC", "SOUNDS.REC", "MAPS.REC", "IMAGES.REC.1.png",
                           "MAPS.REC.1.png", "catalogue/index.html"})
    EXPECT_TRUE(file_exists(dir / made)) << made;
  EXPECT_NE(walked.out.find("IMAGES.REC: image record, 2 pictures (1 zero-run), ok"),
            std::string::npos)
      << walked.out;

  // The drawings a user would make: a 40 x 25 map of tiles 0 and 1, and two tiles.
  write_file(dir / "map.pic", picture(40, 25, [](int x, int y) { return (x + y) % 2; }));
  write_file(dir / "tiles.pic.in", picture(16, 32, [](int, int y) { return y < 16 ? 2 : 4; }));
  ASSERT_EQ(run_script(dir, {"rectool png map.pic --kind picture -o town-map.png",
                             "rectool png tiles.pic.in --kind picture -o town-tiles.png",
                             "rm town.map town.til MAPS.REC"})
                .status,
            0);
  std::vector<std::string> making;
  for (const std::string &c : commands_of(readme, "Making the inputs"))
    if (c.rfind("sox ", 0) != 0) // sox is not needed here: beep.wav is the sample
      making.push_back(c);
  RunResult made = run_script(dir, making);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  EXPECT_NE(made.out.find("town.map: MAP file, x 40, y 25, ok"), std::string::npos) << made.out;
  EXPECT_NE(made.out.find("town.til: TILE file, x 16, y 16, 2 tiles, ok"), std::string::npos)
      << made.out;
  EXPECT_EQ(read_file(dir / "town.map"), read_file(dir / "map.pic"));
  RunResult checked = run_script(dir, {"rectool check MAPS.REC"});
  EXPECT_EQ(checked.out, "MAPS.REC: map record, 1 entry, ok\n");
}
