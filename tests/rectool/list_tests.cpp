// rectool list: the golden files as text and JSON, what sound entries say of themselves, code
// names of any bytes, and broken files listed as far as they are whole.
#include "rectool_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace testing_support;
using namespace rectool_tests;
using Json = nlohmann::json;

namespace {

// Compares the whole output, column widths included. In the image record both entries expand to 10
// bytes: a head of 4 and 3 * 2 indexes. In the sound record the stored length is 4 more than the
// size, and WAVPOS is where the sounds begin: 20 + 104 = 124.
TEST(ListGolden, TheWorkedExamplesAsText) {
  struct Case {
    const char *fixture;
    std::string text;
  };
  const Case cases[] = {
      {"image-two.rec",
       "image-two.rec: image record, image count 2\n"
       "entry     offset     stored  code name   packing        x      y    expanded\n"
       "    1       4380         10  PLAIN       plain         3      2          10\n"
       "    2       4405         10  PACKED      zero-run      3      2          10\n"},
      {"sound-178.rec", "sound-178.rec: sound record, melody count 1, sound count 1, WAVPOS 124\n"
                        "entry          offset     stored       size  data\n"
                        "melody 1           20        104        100\n"
                        "sound 1           124         54         50\n"},
      {"map-example.rec", "map-example.rec: map record\n"
                          "entry     offset     stored  map x  map y  tile x  tile y  tiles\n"
                          "    1         25        272      3      2       5       7      1\n"},
  };
  // Each case has a folder of its own and runs inside it, so the output shows the bare file name.
  for (const Case &c : cases) {
    TempDir dir;
    write_file(dir / c.fixture, fixture(c.fixture));
    RunResult r = rectool({"list", c.fixture}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.text);
  }
}

// The numbers are those of the text listing, under their JSON names. The flag is given before the
// file in two calls and after it in the third, as both orders are accepted.
TEST(ListGolden, TheWorkedExamplesAsJson) {
  TempDir dir;
  write_file(dir / "I", fixture("image-two.rec"));
  write_file(dir / "S", fixture("sound-178.rec"));
  write_file(dir / "M", fixture("map-example.rec"));
  Json image = Json::parse(rectool({"list", "--json", "I"}, dir.path()).out);
  EXPECT_EQ(image["kind"], "image");
  EXPECT_EQ(image["image_count"], 2);
  // An ASSERT, because the lines below index the second entry.
  ASSERT_EQ(image["entries"].size(), 2u);
  EXPECT_EQ(image["entries"][1]["code_name"]["text"], "PACKED");
  EXPECT_EQ(image["entries"][1]["compressed"], true);
  EXPECT_EQ(image["entries"][1]["offset"], 4405);
  EXPECT_EQ(image["entries"][1]["expanded_size"], 10);
  // The key is there for a whole file as well, holding null, so a reader of the JSON can test it
  // without looking for it first.
  EXPECT_TRUE(image["broken"].is_null());
  Json sound = Json::parse(rectool({"list", "S", "--json"}, dir.path()).out);
  EXPECT_EQ(sound["wavpos"], 124);
  EXPECT_EQ(sound["entries"][1]["section"], "sound");
  EXPECT_EQ(sound["entries"][1]["offset"], 124);
  EXPECT_EQ(sound["entries"][1]["size"], 50);
  Json map = Json::parse(rectool({"list", "--json", "M"}, dir.path()).out);
  EXPECT_EQ(map["entries"][0]["tile_count"], 1);
  EXPECT_EQ(map["entries"][0]["map_x"], 3);
  EXPECT_EQ(map["listed"], 1);
}

// Makes a PCM file with a LIST chunk in front of the format, so a reader that expects the format
// at a fixed place fails. That chunk has 3 bytes and therefore a zero byte of padding, which its
// length does not count; a reader that ignores the padding loses its place.
std::string riff_wave(int channels, int rate, int bits, const std::string &samples) {
  // Bytes in one frame: 2 channels of 16 bits give 2 * 16 / 8 = 4.
  int align = channels * bits / 8;
  std::string fmt =
      le16(1) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
  std::string body = "WAVE" + std::string("LIST") + le32(3) + "abc" + bytes({0}) + "fmt " +
                     le32(16) + fmt + "data" + le32(static_cast<long long>(samples.size())) +
                     samples;
  // The RIFF length leaves out its own 8 bytes, so it is exactly the size of the body.
  return "RIFF" + le32(static_cast<long long>(body.size())) + body;
}

// Makes a zeroed 1084-byte module head with 1024 bytes of pattern data after it, however many
// patterns the order table names. The title must fit its 20-byte field and the tag must be 4
// characters, since replace would otherwise shift all that follows.
std::string mod_file(const std::string &title, const std::string &tag, int top_pattern) {
  std::string mod(1084 + 1024, '\0');
  mod.replace(0, title.size(), title);
  // Three song positions are in use, and the table starts at 952. They play patterns 0,
  // top_pattern and 0, so the highest number is in the middle and the pattern count is top_pattern
  // + 1: 5 gives 6.
  mod[950] = 3;
  mod[952] = 0;
  mod[953] = static_cast<char>(top_pattern);
  mod.replace(1080, 4, tag);
  return mod;
}

TEST(ListSound, WaveAndModSayWhatTheyAreAndAnythingElseIsJustBytes) {
  TempDir dir;
  // A second takes 22050 * 4 = 88,200 bytes, so these 44,100 bytes last 0.500 s.
  std::string wave = riff_wave(2, 22050, 16, std::string(22050 * 4 / 2, '\x01'));
  std::string mod = mod_file("Town theme", "M.K.", 5);
  std::string eight = mod_file("Cave", "8CHN", 0);
  // Melodies come before sounds in the entries, so the JSON indexes below are 0 and 1 for the
  // modules, 2 for the wave and 3 for the plain bytes.
  write_file(dir / "S", sound_record({mod, eight}, {wave, "abc"}));
  RunResult r = rectool({"list", "S"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("MOD \"Town theme\", 4 channels (M.K.), 6 patterns"), std::string::npos)
      << r.out;
  // The line end is part of the search, so the plural would not match.
  EXPECT_NE(r.out.find("MOD \"Cave\", 8 channels (8CHN), 1 pattern\n"), std::string::npos);
  EXPECT_NE(r.out.find("RIFF WAVE, PCM, 2 channels, 22050 Hz, 16 bits, 0.500 s"),
            std::string::npos);
  EXPECT_NE(r.out.find("\nsound 2 "), std::string::npos);
  Json j = Json::parse(rectool({"list", "S", "--json"}, dir.path()).out);
  EXPECT_EQ(j["entries"][2]["wave"]["sample_rate"], 22050);
  EXPECT_EQ(j["entries"][2]["wave"]["duration_seconds"], 0.5);
  EXPECT_EQ(j["entries"][0]["mod"]["patterns"], 6);
  EXPECT_FALSE(j["entries"][3].contains("wave"));
  EXPECT_FALSE(j["entries"][3].contains("mod"));
}

TEST(ListNames, CodeNamesOfAnyBytesComeOutAsUtf8AndAsTheirBytes) {
  TempDir dir;
  std::string name = "\x80\xB0\x01/..\x7F";
  write_file(dir / "I",
             image_head(2) + image_entry(name, false, "ab") + image_entry("TENLETTERS", false, ""));
  RunResult text = rectool({"list", "I"}, dir.path());
  EXPECT_EQ(text.status, 0) << text.err;
  // 0x80 is C-cedilla, 0xB0 the light shade, 0x01 the smiling face, 0x7F the house.
  EXPECT_NE(text.out.find("\xC3\x87\xE2\x96\x91\xE2\x98\xBA/..\xE2\x8C\x82     plain"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("TENLETTERS  plain"), std::string::npos);
  RunResult json = rectool({"list", "I", "--json"}, dir.path());
  Json j = Json::parse(json.out); // throws on text that is not UTF-8
  // The JSON text keeps 0x01 and 0x7F as control characters where the listing shows glyphs. The
  // bytes field below settles what was stored.
  EXPECT_EQ(j["entries"][0]["code_name"]["text"], "\xC3\x87\xE2\x96\x91\x01/..\x7F");
  EXPECT_EQ(j["entries"][0]["code_name"]["bytes"], "80b0012f2e2e7f");
  // Two bytes of data are too short for the four-byte head, so there is no position to give.
  EXPECT_EQ(j["entries"][0]["x"], nullptr);
  EXPECT_EQ(j["entries"][1]["code_name"]["bytes"], "54454e4c455454455253");
}

TEST(ListBroken, WholeEntriesAreListedThenOneLineSaysWhereItBreaks) {
  TempDir dir;
  std::string image = fixture("image-two.rec");
  // The cut falls 15 bytes into entry 2. Its length field takes 4 of them, which leaves the 11
  // bytes of the message, where the field promises 21.
  write_file(dir / "I", image.substr(0, 4420));
  auto before = snapshot(dir.path());
  RunResult r = rectool({"list", "I"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("    1       4380         10  PLAIN"), std::string::npos);
  EXPECT_EQ(r.out.find("PACKED"), std::string::npos);
  EXPECT_EQ(r.err, "rectool: I: entry 2 at offset 4405: length 21, but 11 bytes are left\n");
  Json j = Json::parse(rectool({"list", "I", "--json"}, dir.path()).out);
  EXPECT_EQ(j["listed"], 1);
  EXPECT_EQ(j["broken"], "entry 2 at offset 4405: length 21, but 11 bytes are left");
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(ListBroken, ACutStreamIsListedAsCutAndTheWalkGoesOn) {
  TempDir dir;
  // The data begins at 4380 + 15 = 4395. After the four-byte head comes a literal 9, then at 4400
  // a zero without its count. The entry's own length is right, which is why the walk can find
  // NEXT.
  write_file(dir / "I", image_head(2) + image_entry("CUT", true, bytes({3, 0, 2, 0, 9, 0})) +
                            image_entry("NEXT", false, "abcd"));
  RunResult r = rectool({"list", "I"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("zero-run      3      2         cut"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("NEXT"), std::string::npos);
  EXPECT_EQ(r.err, "rectool: I: entry 1 at offset 4380: its zero-run stream ends between a 0x00 "
                   "and its count (offset 4400)\n");
}

TEST(ListUsage, OneFileAtATime) {
  TempDir dir;
  RunResult r = rectool({"list", "a", "b"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectool: list: lists one file at a time (rectool list FILE [--json])\n");
}

TEST(ListUsage, AFullStandardOutputIsAFailure) {
  TempDir dir;
  write_file(dir / "I", fixture("image-two.rec"));
  RunOptions in_dir;
  in_dir.cwd = dir.path();
  RunResult r =
      run("/bin/sh", {"-c", "exec \"$0\" list I >/dev/full", tool_path("rectool")}, in_dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectool: list: standard output cannot be written (No space left on device)\n");
}

} // namespace
