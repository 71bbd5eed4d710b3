// RECVIEW.COM, RECTEXT.COM and RECLIST.COM run in DOSBox on records the record tools made,
// against what rectool makes of the same records: the screen and the DAC each program leaves,
// and the listing, byte for byte. Each test runs its cases in one DOSBox session, bounded by a
// timeout that kills it by its process id.
#include "records.hpp"

#include "rectool/png_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {

using namespace dos_tests;
using testing_support::le16;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

constexpr int kSessionSeconds = 120;
constexpr std::size_t kScreenBytes = 64000;
constexpr std::size_t kDacBytes = 768;

std::string on_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
      return dir + "/" + name;
  return "";
}

// Why the DOS programs cannot run here, or "" when they can.
std::string missing() {
  if (!DOS_COMPILER_FOUND)
    return "bcc is not installed (Debian: bcc bin86 elks-libc), so there are no DOS programs";
  if (on_path("dosbox").empty())
    return "DOSBox is not installed (Debian: dosbox)";
  return "";
}

// One DOSBox session over a folder of the test's own, mounted as C:, with the DOS programs'
// folder as D:. Each command's standard output goes to NAME.TXT; NAME.ST holds "1" when it
// ended with ERRORLEVEL 1 or more (DOSBox makes the file either way).
class Session {
public:
  explicit Session(const TempDir &dir) : dir_(dir) {}

  void add(const std::string &name, const std::string &command) {
    lines_ += "D:\\" + command + " > " + name + ".TXT\r\n";
    lines_ += "IF ERRORLEVEL 1 ECHO 1 > " + name + ".ST\r\n";
  }

  // Runs the session; false when it did not end in time.
  bool run() {
    std::string conf = "[sdl]\noutput=surface\n[dosbox]\nmemsize=4\n[cpu]\ncycles=max\n"
                       "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n"
                       "mount c \"" +
                       dir_.path() + "\"\nmount d \"" + DOS_PROGRAMS_DIR + "\"\nc:\n" + lines_ +
                       "exit\n";
    write_file(dir_ / "dosbox.conf", conf);
    testing_support::RunOptions options;
    options.cwd = dir_.path();
    options.timeout_seconds = kSessionSeconds;
    options.stdin_closed = true;
    options.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + dir_.path()};
    RunResult r =
        testing_support::run(on_path("dosbox"), {"-conf", dir_ / "dosbox.conf", "-exit"}, options);
    log_ = r.out + r.err;
    return !r.signaled;
  }

  // The command's output, its line ends made \n.
  std::string out(const std::string &name) const {
    std::string text = testing_support::file_exists(dir_ / (name + ".TXT"))
                           ? read_file(dir_ / (name + ".TXT"))
                           : "(no output)";
    std::string lf;
    for (char c : text)
      if (c != '\r')
        lf += c;
    return lf;
  }
  bool failed(const std::string &name) const {
    return testing_support::file_exists(dir_ / (name + ".ST")) &&
           read_file(dir_ / (name + ".ST")).rfind('1', 0) == 0;
  }
  const std::string &log() const { return log_; }

private:
  const TempDir &dir_;
  std::string lines_;
  std::string log_;
};

RunResult rectool(const TempDir &dir, const std::vector<std::string> &args) {
  return testing_support::run_tool_in(dir.path(), "rectool", args);
}

// The record's palette and font replaced by noise, so that only the record's own can match.
void own_palette_and_font(const TempDir &dir, const std::string &record, std::uint32_t seed) {
  std::string bytes = read_file(dir / record);
  std::string font = testing_support::random_bytes(3600, seed);
  std::string palette = testing_support::random_bytes(768, seed + 1);
  for (char &c : palette)
    c = static_cast<char>(static_cast<unsigned char>(c) % 64);
  bytes.replace(10, 3600, font).replace(3610, 768, palette);
  write_file(dir / record, bytes);
}

// Checks a dumped screen against an indexed PNG drawn at the top left, the rest colour 0, and
// the DAC against the record's palette.
void expect_screen(const std::string &dump, const std::string &png, const std::string &palette) {
  ASSERT_EQ(dump.size(), kScreenBytes + kDacBytes);
  png_files::IndexedPng picture = png_files::read_indexed(png);
  ASSERT_TRUE(picture.ok) << png;
  std::size_t wrong = 0, first = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      std::size_t at = static_cast<std::size_t>(y * 320 + x);
      int want = x < picture.width && y < picture.height
                     ? picture.indexes[static_cast<std::size_t>(y * picture.width + x)]
                     : 0;
      if (static_cast<unsigned char>(dump[at]) != want && wrong++ == 0)
        first = at;
    }
  EXPECT_EQ(wrong, 0u) << "pixels unlike " << png << ", the first at x " << first % 320 << ", y "
                       << first / 320;
  EXPECT_EQ(dump.substr(kScreenBytes), palette) << "the DAC is not the record's palette";
}

// The UTF-8 of a code point of the Basic Multilingual Plane.
std::string utf8(unsigned c) {
  if (c < 0x80)
    return std::string(1, static_cast<char>(c));
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

unsigned syllable(unsigned initial, unsigned vowel, unsigned final_part) {
  return 0xAC00 + (initial * 21 + vowel) * 28 + final_part;
}

// The sheet RECTEXT draws without arguments: eight lines of an initial and a final over the 21
// vowels, then every final once beside changing initials and vowels.
std::string rectext_sheet() {
  const unsigned lines[8][2] = {{0, 0}, {0, 9},   {15, 27}, {18, 0},
                                {2, 4}, {10, 20}, {13, 0},  {8, 3}};
  std::string text;
  for (const auto &line : lines) {
    for (unsigned v = 0; v < 21; ++v)
      text += utf8(syllable(line[0], v, line[1]));
    text += "\n";
  }
  for (unsigned t = 0; t < 27; ++t)
    text += utf8(syllable(t % 19, t % 21, t + 1));
  return text;
}

// A RIFF WAVE of `data` bytes; format -1 leaves the fmt chunk out, 0xFFFE makes it extensible
// with IEEE float as its subformat.
std::string wave(int format, int channels, long rate, long byte_rate, int bits, long data) {
  using testing_support::le32;
  std::string fmt =
      le16(format) + le16(channels) + le32(rate) + le32(byte_rate) + le16(1) + le16(bits);
  if (format == 0xFFFE)
    fmt += le16(22) + le16(bits) + le32(3) + le16(3) + std::string(14, '\x01');
  std::string chunks = format < 0 ? "" : "fmt " + le32(static_cast<long long>(fmt.size())) + fmt;
  chunks += "data" + le32(data) + testing_support::random_bytes(static_cast<std::size_t>(data), 8);
  return "RIFF" + le32(static_cast<long long>(chunks.size() + 4)) + "WAVE" + chunks;
}

// A MOD head of 1084 bytes and a little behind it: title, orders up to `top`, tag.
std::string mod(const std::string &title, const std::string &tag, int top) {
  std::string head(1084, '\0');
  head.replace(0, title.size(), title);
  head[950] = 3;
  head[952] = 1;
  head[953] = static_cast<char>(top);
  head.replace(1080, 4, tag);
  return head + testing_support::random_bytes(300, 4);
}

TEST(DosPrograms, ScreensAndListingsMatchTheHost) {
  if (std::string why = missing(); !why.empty())
    GTEST_SKIP() << why;
  TempDir dir;
  const std::vector<Picture> pictures = {
      {"plain", picture(320, 200, 11, 0.0), false}, {"packed", picture(320, 200, 12, 0.6), true},
      {"small", picture(100, 50, 13, 0.4), true},   {"wide", picture(400, 30, 14, 0.2), false},
      {"tall", picture(20, 260, 15, 0.5), true},    {"tennamesxx", picture(7, 3, 16, 0.0), false}};
  image_record(dir, "IMG.REC", pictures);
  own_palette_and_font(dir, "IMG.REC", 21);
  sound_record(dir, "SND.REC",
               {testing_support::random_bytes(3000, 5), "", mod("dos tune", "M.K.", 5),
                mod("six", "6CHN", 0)},
               {testing_support::random_bytes(70000, 6), wave(1, 1, 11025, 11025, 8, 70000),
                // 1.0005 s, halfway between two thousandths: the host's double lies below.
                wave(0xFFFE, 2, 8000, 16000, 16, 16008), wave(0x1234, 1, 22050, 0, 4, 10),
                wave(-1, 0, 0, 0, 0, 10)});
  map_record(dir, "MAP.REC", {{3, 2, 5, 7, 1}, {0, 0, 1, 1, 0}, {200, 300, 16, 16, 200}});
  std::string palette = read_file(dir / "IMG.REC").substr(3610, 768);

  Session session(dir);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    std::string n = std::to_string(i + 1);
    // By number and by code name, alternately.
    session.add("V" + n,
                "RECVIEW.COM IMG.REC " + (i % 2 ? pictures[i].name : n) + " V" + n + ".BIN");
  }
  session.add("T1", "RECTEXT.COM IMG.REC T1.BIN");
  session.add("T2", "RECTEXT.COM IMG.REC T2.BIN D55C AE00 20 AC00 / B137 ac01");
  for (std::string record : {"IMG", "SND", "MAP"})
    session.add("L" + record, "RECLIST.COM " + record + ".REC");
  ASSERT_TRUE(session.run()) << "DOSBox did not end within " << kSessionSeconds << " s\n"
                             << session.log();

  for (std::size_t i = 0; i < pictures.size(); ++i) {
    std::string n = std::to_string(i + 1);
    SCOPED_TRACE("RECVIEW entry " + n + " (" + pictures[i].name + ")");
    EXPECT_FALSE(session.failed("V" + n)) << session.out("V" + n);
    ASSERT_EQ(rectool(dir, {"png", "IMG.REC", n, "-o", "v" + n + ".png"}).status, 0);
    expect_screen(read_file(dir / ("V" + n + ".BIN")), dir / ("v" + n + ".png"), palette);
  }
  struct Text {
    const char *name;
    std::string text;
  } texts[] = {{"T1", rectext_sheet()},
               {"T2", utf8(0xD55C) + utf8(0xAE00) + " " + utf8(0xAC00) + "\n" + utf8(0xB137) +
                          utf8(0xAC01)}};
  for (const Text &t : texts) {
    SCOPED_TRACE(std::string("RECTEXT ") + t.name);
    EXPECT_FALSE(session.failed(t.name)) << session.out(t.name);
    ASSERT_EQ(rectool(dir, {"text", "IMG.REC", t.text, "-o", std::string(t.name) + ".png"}).status,
              0);
    expect_screen(read_file(dir / (std::string(t.name) + ".BIN")),
                  dir / (std::string(t.name) + ".png"), palette);
  }
  for (std::string record : {"IMG", "SND", "MAP"}) {
    SCOPED_TRACE("RECLIST " + record);
    RunResult host = rectool(dir, {"list", record + ".REC"});
    ASSERT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(session.out("L" + record), host.out);
    EXPECT_FALSE(session.failed("L" + record));
  }
}

TEST(DosPrograms, BrokenRecordsGiveAnErrorLineAndNoHang) {
  if (std::string why = missing(); !why.empty())
    GTEST_SKIP() << why;
  TempDir dir;
  image_record(
      dir, "IMG.REC",
      {{"first", picture(16, 4, 1, 0.3), false}, {"second", picture(64, 64, 2, 0.5), true}});
  sound_record(dir, "SND.REC", {"melody"}, {"sound one", "sound two"});
  map_record(dir, "MAP.REC", {{3, 2, 5, 7, 1}, {40, 40, 16, 16, 3}});
  std::string image = read_file(dir / "IMG.REC"), sound = read_file(dir / "SND.REC"),
              map = read_file(dir / "MAP.REC");
  const std::size_t second = 4380 + 15 + 4 + 64;
  std::string stream_cut = image + std::string(1, '\0');
  stream_cut.replace(second, 4,
                     testing_support::le32(static_cast<long long>(stream_cut.size() - second - 4)));
  struct Case {
    const char *name;  // 8.3 without the extension
    std::string bytes; // the record
    const char *program;
    const char *args;  // behind the record's name
    const char *error; // the line's end
  } cases[] = {
      {"CUTIMG", image.substr(0, image.size() - 5), "RECVIEW", "2 OUT.BIN",
       "an entry's length runs past the end of the file"},
      {"CUTIMG", image.substr(0, image.size() - 5), "RECLIST", "",
       "entry 2: an entry's length runs past the end of the file"},
      {"LONGIMG", std::string(image).replace(second, 4, testing_support::le32(0x7FFFFFF0)),
       "RECVIEW", "second OUT.BIN", "an entry's length runs past the end of the file"},
      {"LONGIMG", std::string(image).replace(second, 4, testing_support::le32(0x7FFFFFF0)),
       "RECLIST", "", "entry 2: an entry's length runs past the end of the file"},
      {"STREAM", stream_cut, "RECVIEW", "2 OUT.BIN",
       "a zero-run stream ends between a 0x00 and its count"},
      {"STREAM", stream_cut, "RECLIST", "",
       "entry 2: a zero-run stream ends between a 0x00 and its count"},
      {"COUNT", std::string(image).replace(4378, 2, le16(3)), "RECLIST", "",
       "the head's counts disagree with the entries"},
      {"CUTSND", sound.substr(0, sound.size() - 1), "RECLIST", "",
       "sound 2: an entry's length runs past the end of the file"},
      {"WAVPOS", std::string(sound).replace(16, 4, testing_support::le32(9999)), "RECLIST", "",
       "the head's counts disagree with the entries"},
      {"NEGCOUNT", std::string(image).replace(4378, 2, le16(-2)), "RECLIST", "",
       "the head's counts disagree with the entries"},
      {"CUTMAP", map.substr(0, map.size() - 100), "RECLIST", "",
       "entry 2: an entry's length runs past the end of the file"},
      {"NOTREC", "just text\r\n", "RECLIST", "",
       "not a record of this kind (its signature is another)"},
      {"SHORTPIC", std::string(image).replace(second + 15 + 2, 2, le16(65)), "RECVIEW",
       "second OUT.BIN", "the picture's x * y is not the number of its pixels"},
      {"IMG", image, "RECVIEW", "third OUT.BIN", "no such entry"},
      {"MISSING", "", "RECLIST", "", "the file cannot be read"},
  };
  Session session(dir);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    std::string file = std::string(c.name) + ".REC";
    if (std::string(c.name) != "MISSING" && std::string(c.name) != "IMG")
      write_file(dir / file, c.bytes);
    session.add("C" + std::to_string(i), std::string(c.program) + ".COM " + file + " " + c.args);
  }
  // The screen is not written over the record it was read from.
  session.add("SELF", "RECVIEW.COM IMG.REC 1 img.rec");
  session.add("SELFTEXT", "RECTEXT.COM IMG.REC .\\IMG.REC");
  ASSERT_TRUE(session.run()) << "DOSBox did not end within " << kSessionSeconds << " s\n"
                             << session.log();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    std::string name = "C" + std::to_string(i);
    SCOPED_TRACE(std::string(c.program) + " " + c.name + ".REC " + c.args);
    std::string out = session.out(name);
    std::string line = std::string(c.program) + ": " + c.name + ".REC: " + c.error + "\n";
    EXPECT_TRUE(out.size() >= line.size() &&
                out.compare(out.size() - line.size(), line.size(), line) == 0)
        << out;
    EXPECT_TRUE(session.failed(name));
    EXPECT_FALSE(testing_support::file_exists(dir / "OUT.BIN"));
    // The host refuses each of these too: the listing, or the picture as a PNG.
    std::string record = std::string(c.name) + ".REC";
    std::string entry = std::string(c.args).substr(0, std::string(c.args).find(' '));
    if (std::string(c.program) == "RECLIST") {
      // and lists the same entries before the break.
      RunResult host = rectool(dir, {"list", record});
      EXPECT_NE(host.status, 0);
      EXPECT_EQ(out.substr(0, out.size() >= line.size() ? out.size() - line.size() : 0), host.out);
    } else {
      EXPECT_NE(rectool(dir, {"png", record, entry, "-o", "host.png"}).status, 0);
    }
  }
  EXPECT_EQ(session.out("SELF"), "RECVIEW: img.rec: is the record itself\n");
  EXPECT_EQ(session.out("SELFTEXT"), "RECTEXT: .\\IMG.REC: is the record itself\n");
  EXPECT_EQ(read_file(dir / "IMG.REC"), image);
}

} // namespace
