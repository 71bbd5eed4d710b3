// The record tools run on the golden inputs of tests/fixtures write the golden record files,
// byte for byte; the formats tests read the same files back.
#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

std::string fixture(const std::string &name) {
  return read_file(std::string(FIXTURES_DIR) + "/" + name);
}

// Each test gets its own object and so its own folder. The tools run inside it, which is why their
// arguments are bare file names.
class Golden : public ::testing::Test {
protected:
  TempDir dir;

  void copy_in(const std::string &name) { write_file(dir / name, fixture(name)); }

  // The text in typed becomes the tool's standard input. A failed ASSERT leaves only this helper,
  // and the calling test goes on.
  void run_tool(const char *tool, const std::vector<std::string> &args,
                const std::string &typed = "") {
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_data = typed;
    RunResult r = run(tool_path(tool), args, o);
    ASSERT_EQ(r.status, 0) << tool << ": " << r.out << r.err;
  }
};

} // namespace

TEST_F(Golden, MapbindWritesTheMapExample) {
  copy_in("map-example.map");
  copy_in("map-example.til");
  run_tool("mapbind", {"-n", "map-example.til", "map-example.map", "REC"});
  EXPECT_EQ(read_file(dir / "REC"), fixture("map-example.rec"));
}

TEST_F(Golden, TunebindWritesBothSoundExamples) {
  copy_in("sound-example.mod");
  copy_in("sound-example.wav");
  run_tool("tunebind", {"-n", "sound-example.mod", "REC"});
  EXPECT_EQ(read_file(dir / "REC"), fixture("sound-124.rec"));
  // REC still holds the first result, so this run also has to replace it completely.
  run_tool("tunebind", {"-w", "sound-example.wav", "REC"});
  EXPECT_EQ(read_file(dir / "REC"), fixture("sound-178.rec"));
}

TEST_F(Golden, PicbindWritesTheFreshHeadAndBothEntries) {
  copy_in("image-picture.pic");
  run_tool("picbind", {"-n", "image-picture.pic", "REC"}, "PLAIN\n");
  std::string fresh = fixture("image-new.rec");
  // Read now, because the second picbind run adds to the same REC.
  std::string one = read_file(dir / "REC");
  // The first add raises the fresh head's count from 0 to 1.
  EXPECT_EQ(one.substr(0, 4378), fresh.substr(0, 4378));
  // The count is two bytes, low byte first, and ends the head at 4380, where the entries begin.
  EXPECT_EQ(one.substr(4378, 2), bytes({1, 0}));
  EXPECT_EQ(fresh.substr(4378), bytes({0, 0}));
  run_tool("picbind", {"-ac", "image-picture.pic", "REC"}, "PACKED\n");
  EXPECT_EQ(read_file(dir / "REC"), fixture("image-two.rec"));
}

TEST_F(Golden, EveryZeroRunVectorIsStoredAsItsStream) {
  for (const char *name : {"between", "tail-run", "zeros-10", "zeros-251", "zeros-252", "zeros-300",
                           "zeros-502", "non-zero", "single-zeros"}) {
    std::string data = fixture(std::string("zero-run/") + name + ".data");
    std::string stream = fixture(std::string("zero-run/") + name + ".stream");
    std::string sizes = bytes({9, 0, 8, 0});
    write_file(dir / "pic", sizes + data);
    run_tool("picbind", {"-nc", "pic", "REC"}, "V\n");
    std::string rec = read_file(dir / "REC");
    // substr throws when its start lies past the end, so a short file has to stop the test here.
    ASSERT_GE(rec.size(), 4380u + 15u) << name;
    EXPECT_EQ(rec.substr(4380 + 15), sizes + stream) << name;
    // The length field does not count its own four bytes: 11 bytes follow it, then the 4 size
    // bytes and the stream. A 2-byte stream gives 17, and the picture starts at 4380 + 4 + 11 =
    // 4395.
    EXPECT_EQ(rec.substr(4380, 4), le32(static_cast<long long>(11 + 4 + stream.size()))) << name;
  }
}
