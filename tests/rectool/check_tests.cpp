// rectool check against the golden files, broken files of every kind, rollback notes, and adds
// running beside it.
#include "rectool_support.hpp"

#include "host/record_read_lock.hpp"
#include "host/record_update.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

using namespace testing_support;
using namespace rectool_tests;

namespace {

// Takes the string by value, so the caller's fixture stays whole and one fixture can serve many
// broken variants. An offset outside the string throws instead of growing it.
std::string with_byte(std::string s, std::size_t at, int value) {
  s.at(at) = static_cast<char>(value);
  return s;
}

// Overwrites two bytes in place, so later offsets keep their meaning. The value may be negative:
// -1 plants a count or size below 0.
std::string with_le16(std::string s, std::size_t at, int value) {
  return s.replace(at, 2, le16(value));
}

// The four-byte counterpart, used for entry lengths and for WAVPOS. The offset must leave four
// bytes in the string, or the replacement would lengthen it.
std::string with_le32(std::string s, std::size_t at, long long value) {
  return s.replace(at, 4, le32(value));
}

// The layouts' worked examples hold every rule; what their made-up contents would meet in the
// game (a melody of 100 bytes holds no MOD tag) follows as findings, which fail only --strict.
TEST(CheckGolden, EveryWorkedExampleHolds) {
  // An empty kind means the file is recognised by its own signature; the picture, MAP and TILE
  // inputs are named with --kind instead. Findings are listed in the order in which check prints
  // them.
  struct Case {
    const char *fixture, *kind, *summary;
    std::vector<std::string> findings = {};
  };
  const Case cases[] = {
      {"image-new.rec", "", "image record, 0 pictures, ok"},
      {"image-two.rec", "", "image record, 2 pictures (1 zero-run), ok"},
      {"sound-124.rec",
       "",
       "sound record, 1 melody, 0 sounds, ok",
       {"melody 1 holds no MOD signature (the tag at offset 1080)"}},
      {"sound-178.rec",
       "",
       "sound record, 1 melody, 1 sound, ok",
       {"melody 1 holds no MOD signature (the tag at offset 1080)",
        "sound 1 is not a RIFF WAVE sound"}},
      {"map-example.rec",
       "",
       "map record, 1 entry, ok",
       {"entry 1: 6 map bytes name a tile beyond the 1 of its set"}},
      {"image-picture.pic", "picture", "picture file, x 3, y 2, 10 bytes, ok"},
      {"map-example.map", "map-input", "MAP file, x 3, y 2, ok"},
      {"map-example.til", "tile-input", "TILE file, x 5, y 7, 1 tile, ok"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    write_file(dir / c.fixture, fixture(c.fixture));
    std::vector<std::string> args = {"check", c.fixture};
    if (*c.kind)
      args.push_back(std::string("--kind=") + c.kind);
    // Runs inside the folder with the bare file name, so the output begins with that name and not
    // with a temporary path.
    RunResult r = rectool(args, dir.path());
    EXPECT_EQ(r.status, 0) << c.fixture << r.err;
    std::string expected = std::string(c.fixture) + ": " + c.summary + "\n";
    for (const std::string &finding : c.findings)
      expected += std::string(c.fixture) + ": " + finding + "\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    // The same words with --strict added: the status becomes 1 for the rows with findings and
    // stays 0 for the others.
    args.push_back("--strict");
    EXPECT_EQ(rectool(args, dir.path()).status, c.findings.empty() ? 0 : 1) << c.fixture;
  }
}

// What the game cannot use though the layout holds: a PNG added as a picture, a MOD among the
// sounds, a PNG among the melodies, a head that does not match its picture, a zero-run form
// larger than the plain one, two pictures under one name, map bytes beyond the tile set.
TEST(CheckFindings, WhatTheGameWillMeetIsSaidAndFailsOnlyStrict) {
  // 8 signature bytes and 40 of filler, 48 in all. The filler need not be a valid PNG, since the
  // signature is enough for the finding.
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(40, 'p');
  // 1080 + 4 = 1084 bytes is the shortest string that can hold the tag at offset 1080.
  std::string mod(1084, '\0');
  mod.replace(1080, 4, "M.K.");
  const std::string wav = "RIFF" + le32(4) + "WAVE";
  // A head of 2 x 1 followed by 2 pixel bytes, so this picture gives no finding of its own except
  // for its name, used twice below.
  const std::string ok_picture = le16(2) + le16(1) + bytes({1, 2});
  // The five entries match the count in the head, so the layout holds and the findings come from
  // the contents. SHORT claims 3 * 3 = 9 pixels but carries 2. ZEROS holds the pair 0, 1 for a
  // single zero pixel: 4 head bytes + 2 = 6 stored, against 4 + 1 = 5 plain. HERO is padded with
  // NULs to 10 bytes, and the padding is not printed.
  const std::string image = image_head(5) + image_entry("GOOD", false, ok_picture) +
                            image_entry(std::string("HERO\0\0\0\0\0\0", 10), false, png) +
                            image_entry("SHORT", false, le16(3) + le16(3) + bytes({1, 2})) +
                            image_entry("ZEROS", true, le16(1) + le16(1) + bytes({0, 1})) +
                            image_entry("GOOD", false, ok_picture);
  // The third argument is WAVPOS, where the sounds begin: the 20-byte head, then 4 + 1084 for the
  // MOD and 4 + 48 for the PNG, which gives 1160. It must follow any change to the melodies, or
  // check would report the layout instead of the findings. The MOD is stored once in each section,
  // and is a finding only among the sounds.
  const std::string sound =
      sound_head(2, 2, 20 + 4 + 1084 + 4 + static_cast<long long>(png.size())) + le32(1084) + mod +
      le32(static_cast<long long>(png.size())) + png + le32(12) + wav + le32(1084) + mod;
  const std::string map = fixture("map-example.rec");
  struct Case {
    const char *file;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"IMG.REC",
       image,
       {"IMG.REC: image record, 5 pictures (1 zero-run), ok",
        "IMG.REC: picture 2 (HERO) holds a PNG file, not a picture",
        "IMG.REC: picture 3 (SHORT): its head says 3 x 3, but it holds 2 pixel bytes",
        "IMG.REC: picture 4 (ZEROS) is stored zero-run in 6 bytes, more than the 5 it takes "
        "plain",
        "IMG.REC: pictures 1 and 5 share the code name GOOD (a pick by name takes the first)"}},
      {"SND.REC",
       sound,
       {"SND.REC: sound record, 2 melodies, 2 sounds, ok",
        "SND.REC: melody 2 holds a PNG file, not a MOD melody",
        "SND.REC: sound 2 holds a MOD melody, not a RIFF WAVE sound"}},
      {"MAP.REC",
       map,
       {"MAP.REC: map record, 1 entry, ok",
        "MAP.REC: entry 1: 6 map bytes name a tile beyond the 1 of its set"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    write_file(dir / c.file, c.bytes);
    std::string expected;
    for (const std::string &line : c.lines)
      expected += line + "\n";
    RunResult r = rectool({"check", c.file}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    // The strict run prints exactly the same text; --strict changes the status alone.
    RunResult strict = rectool({"check", "--strict", c.file}, dir.path());
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, expected);
  }
}

TEST(CheckGolden, SeveralFilesOneLineEachStatusFromAll) {
  TempDir dir;
  write_file(dir / "a.rec", fixture("sound-178.rec"));
  // Cutting 178 bytes to 170 hits the last sound: its length field at 124 ends at 128, and 170 -
  // 128 leaves 42 of its 50 bytes. The findings of a.rec alone would give status 0, so the 1 comes
  // from b.rec.
  write_file(dir / "b.rec", fixture("sound-178.rec").substr(0, 170));
  RunResult r = rectool({"check", "a.rec", "b.rec"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a.rec: sound record, 1 melody, 1 sound, ok\n"
                   "a.rec: melody 1 holds no MOD signature (the tag at offset 1080)\n"
                   "a.rec: sound 1 is not a RIFF WAVE sound\n"
                   "b.rec: sound 1 at offset 124: length 50, but 42 bytes are left\n");
}

// The line is what check prints after the file name and a colon. Options are needed where the
// signature is damaged or the kind of file carries none.
struct Broken {
  const char *name;
  std::string bytes;
  std::string line;
  std::vector<std::string> options = {};
};

// Most rows change one field of a sound fixture, so that the expected line can be traced to that
// field. The offsets in the lines are counted from the start of the file, and an entry's offset is
// that of its length field.
std::vector<Broken> broken_files() {
  // The image count sits at 4378, at the end of the 4380-byte head. The two entries start at 4380
  // and 4405, and the file ends at 4430. For the second entry 4430 - 4405 - 4 leaves the 21 bytes
  // named in the line for length 5000.
  const std::string image = fixture("image-two.rec");
  // The melody count is at 14, the sound count at 15 and WAVPOS at 16. The melody fills 20 to 124,
  // which is 4 + 100 bytes, and the sound 124 to 178, which is 4 + 50. A melody is measured
  // against WAVPOS and not against the end of the file, so length 101 is one too many although
  // more bytes follow.
  const std::string sound = fixture("sound-178.rec");
  // The first entry begins at 25 with x, and y follows at 27. No count is kept here, so entries
  // are followed while they end whole and the remainder is reported: cut to 200 bytes, the file
  // leaves 200 - 25 = 175. The limit on x * y applies to the product, so 300 by 300 fails with
  // 90000 though neither side is negative.
  const std::string map = fixture("map-example.rec");
  // The entry's data starts at 4380 + 4 + 11 = 4395, behind the length, the name and the zero-run
  // mark. The last of its six bytes is therefore at 4400, a 0x00 with no count after it.
  std::string cut_stream = image_head(1) + image_entry("CUT", true, bytes({3, 0, 2, 0, 5, 0}));
  // 0x7FFFFFF0 is 2147483632, which still fits a signed 32-bit length, so a sign check would not
  // catch it. It has to be compared with the 10240 bytes that are left.
  std::string huge_length = image_head(1) + le32(0x7FFFFFF0) + std::string(10240, 'x');
  // The same three extra bytes get two different lines. Under a good signature they are what a cut
  // add left, and the line says what the next add does. With the signature changed and the kind
  // forced, the line gives just the offset and the numbers.
  return {
      {"image head cut", image.substr(0, 100),
       "the file is 100 bytes, shorter than its 4380-byte head"},
      {"image count beyond entries", with_le16(image, 4378, 3),
       "entry 3 at offset 4430: the image count says 3, but the file ends after 2 entries"},
      {"image count negative", with_le16(fixture("image-new.rec"), 4378, -1),
       "the image count is -1, below 0"},
      {"image length below 11", with_le32(image, 4380, 5),
       "entry 1 at offset 4380: length 5, below the least of 11"},
      {"image length past the end", with_le32(image, 4405, 5000),
       "entry 2 at offset 4405: length 5000, but 21 bytes are left"},
      {"image 2 GiB length in 10 KiB", huge_length,
       "entry 1 at offset 4380: length 2147483632, but 10240 bytes are left"},
      {"image stream ends after 0x00", cut_stream,
       "entry 1 at offset 4380: its zero-run stream ends between a 0x00 and its count (offset "
       "4400)"},
      {"image bytes behind the counted entries", image + "xyz",
       "3 bytes follow the entries that the image count says, what a cut add left; the next add "
       "cuts them off and writes its entry in their place"},
      {"image under another signature",
       with_byte(image + "xyz", 0, 'X'),
       "entry 3 at offset 4430: 3 bytes follow the 2 entries that the image count says",
       {"--kind", "image"}},
      {"sound head cut", sound.substr(0, 16),
       "the file is 16 bytes, shorter than its 20-byte head"},
      {"sound WAVPOS outside", with_le32(sound, 16, 500),
       "WAVPOS 500 lies outside the entries (20 to the file's 178 bytes)"},
      {"sound WAVPOS below 20", with_le32(sound, 16, 8),
       "WAVPOS 8 lies outside the entries (20 to the file's 178 bytes)"},
      {"sound melody count beyond", with_byte(sound, 14, 2),
       "the melody count says 2, but the MOD section holds 1"},
      {"sound sound count beyond", with_byte(sound, 15, 4),
       "the sound count says 4, but the WAV section holds 1"},
      {"sound length past the end", sound.substr(0, 170),
       "sound 1 at offset 124: length 50, but 42 bytes are left"},
      {"sound melody past WAVPOS", with_le32(sound, 20, 101),
       "melody 1 at offset 20: length 101, but 100 bytes are left"},
      {"sound bytes behind the counted entries", sound + "xyz",
       "3 bytes follow the entries that the counts say, what a cut add left; the next add cuts "
       "them off and writes its entry in their place"},
      {"map block past the end", map.substr(0, 200),
       "175 bytes follow the entries that end whole, what a cut add left; the next add cuts them "
       "off and writes its entry in their place"},
      {"map tile count 300", with_le16(map, 39, 300),
       "entry 1 at offset 35: tile count 300, outside 0 to 255"},
      {"map x negative", with_le16(map, 25, -1), "entry 1 at offset 25: map x or y is -1, below 0"},
      {"map too large", with_le16(with_le16(map, 25, 300), 27, 300),
       "entry 1 at offset 25: map x * y is 90000, above 65535"},
      {"map cut head behind an entry", map + "abc",
       "3 bytes follow the entries that end whole, what a cut add left; the next add cuts them off "
       "and writes its entry in their place"},
      {"map under another signature",
       with_byte(map, 3, 'X'),
       "does not start with the map record signature",
       {"--kind", "map"}},
      {"no signature at all", "just some text",
       "carries no record signature (--kind names the kind of file)"},
      {"picture shorter than its head",
       "abc",
       "the file is 3 bytes, shorter than its 4-byte head",
       {"--kind", "picture"}},
      {"TILE file cut",
       fixture("map-example.til").substr(0, 100),
       "its data of 256 bytes, but 93 bytes are left",
       {"--kind", "tile-input"}},
  };
}

TEST(CheckBroken, EachFileGetsItsLineAndStatus1WithTheFolderUnchanged) {
  for (const Broken &b : broken_files()) {
    TempDir dir;
    write_file(dir / "FILE", b.bytes);
    // Taken before the run and compared after it, so that a repair, a lock or a note left in the
    // folder would show.
    auto before = snapshot(dir.path());
    std::vector<std::string> args = {"check", "FILE"};
    args.insert(args.end(), b.options.begin(), b.options.end());
    RunResult r = rectool(args, dir.path());
    EXPECT_EQ(r.status, 1) << b.name;
    // The whole output is compared, so a broken file gets this one line and no summary or finding
    // beside it.
    EXPECT_EQ(r.out, "FILE: " + b.line + "\n") << b.name << ": " << r.err;
    EXPECT_EQ(snapshot(dir.path()), before) << b.name;
  }
}

// An add killed before its commit: a child process that writes part of an entry where the
// counted entries end and dies without a word, as a kill would leave it.
void leave_killed_add(const std::string &record, std::uint64_t counted_end) {
  pid_t pid = fork();
  // The ASSERT macros return from this helper and need it to be void. They do not end the test
  // that calls it.
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    host::LockedRecord locked;
    host::AppendPlan plan;
    plan.counted_end = counted_end;
    auto *txn = new host::AppendTxn; // never destroyed: the run dies mid-add
    // _exit runs no destructors and flushes no buffers inherited from the test process, so nothing
    // in the child can tidy up or print twice. The steps stop at the first failure, and 3 then
    // tells the parent that the half entry was not planted.
    _exit(locked.open(record, O_RDWR) && txn->begin(locked, plan) &&
                  host::write_all(locked.fd(), "half an entry", 13)
              ? 0
              : 3);
  }
  int status = 0;
  // Waiting here means the child is gone before check looks at the record, and an exit status of 0
  // confirms that all 13 bytes were written.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What a killed add leaves is said with what the next add does with it; a rollback note of an
// earlier build beside the record is named, not applied, and the record stays as it is.
TEST(CheckRollback, UncountedBytesAndOldNotesAreSaidAndLeftAlone) {
  // 13 is the length of "half an entry", the text that leave_killed_add writes, so the two have to
  // change together.
  const std::string cut =
      "IMG.REC: 13 bytes follow the entries that the image count says, what a cut "
      "add left; the next add cuts them off and writes its entry in their "
      "place\n";
  const std::string ok = "IMG.REC: image record, 2 pictures (1 zero-run), ok\n";
  const std::string old_note = ": a rollback note of an earlier build; nothing applies it now (an "
                               "add cuts what no count covers by itself), so it is left alone and "
                               "may be removed\n";
  // The four combinations show that the note and the uncounted bytes are reported independently of
  // each other.
  for (bool killed : {false, true}) {
    for (bool note : {false, true}) {
      TempDir dir;
      std::string image = fixture("image-two.rec");
      write_file(dir / "IMG.REC", image);
      std::string note_path = host::rollback_note_of(dir / "IMG.REC");
      if (killed)
        leave_killed_add(dir / "IMG.REC", image.size());
      if (note)
        write_file(note_path, "old size 0");
      auto before = snapshot(dir.path());
      RunResult r = rectool({"check", "IMG.REC"}, dir.path());
      std::string expected = killed ? cut : ok;
      // The note's line comes before the record's own, and its path is relative to the folder in
      // which check runs.
      if (note)
        expected = "./" + note_path.substr(note_path.rfind('/') + 1) + old_note + expected;
      // A note by itself does not fail the check; uncounted bytes do, even without --strict.
      EXPECT_EQ(r.status, killed ? 1 : 0) << killed << note;
      EXPECT_EQ(r.out, expected) << killed << note;
      EXPECT_EQ(snapshot(dir.path()), before) << killed << note;
    }
  }
}

// Files with these plain names may belong to the user. They must not change the status, and the
// snapshot shows that they are neither removed nor rewritten.
TEST(CheckRollback, UserFilesUnderTheOldCompanionNamesAreNoFinding) {
  TempDir dir;
  write_file(dir / "S.REC", fixture("sound-124.rec"));
  write_file(dir / "S.REC.lock", "");
  write_file(dir / "S.REC.rollback", "mine");
  auto before = snapshot(dir.path());
  RunResult r = rectool({"check", "S.REC"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(CheckHostile, PlantedLockAndDevicesNeitherHangNorPass) {
  TempDir dir;
  write_file(dir / "S.REC", fixture("sound-124.rec"));
  // Opening a FIFO normally blocks until the other end is opened, so a check that opened this name
  // as a lock could wait for ever. S.REC must still get its usual lines.
  ASSERT_EQ(mkfifo((dir / "S.REC.lock").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0644), 0);
  // Reading /dev/zero never reaches an end. The link is followed, and what it leads to is refused
  // as no regular file.
  ASSERT_EQ(symlink("/dev/zero", (dir / "ZERO").c_str()), 0);
  RunResult r = rectool({"check", "S.REC", "PIPE", "ZERO", "."}, dir.path());
  // The melody finding alone would leave the status at 0, so the 1 comes from the three names that
  // are refused. Those go to the error stream and do not keep S.REC from being checked.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "S.REC: sound record, 1 melody, 0 sounds, ok\n"
                   "S.REC: melody 1 holds no MOD signature (the tag at offset 1080)\n");
  EXPECT_EQ(r.err, "rectool: PIPE: is not a regular file\n"
                   "rectool: ZERO: is not a regular file\n"
                   "rectool: .: is a folder, not a file\n");
}

TEST(CheckUsage, CommandLineFaultsAreOneLineAndStatus1) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The file x does not exist in this folder, yet the lines complain about the options: the words
  // are sorted out before a file is opened. Only missing.rec, whose words are in order, gets as
  // far as the read error.
  const Case cases[] = {
      {{"check"}, 1, "rectool: check: no file named (rectool check FILE...)\n"},
      {{"check", "missing.rec"},
       1,
       "rectool: missing.rec: cannot be read (No such file or directory)\n"},
      {{"check", "--kind", "song", "x"},
       1,
       "rectool: check: --kind takes image, sound, map, picture, map-input or tile-input, not "
       "\"song\"\n"},
      {{"check", "--json", "x"}, 1, "rectool: check: unknown option \"--json\"\n"},
      {{"check", "x", "--kind"}, 1, "rectool: check: --kind needs a value\n"},
      // Every subcommand sorts its words by the same rules and says so in the same words.
      {{"extract", "--force=yes", "x"}, 1, "rectool: extract: --force takes no value\n"},
      {{"png", "x", "--sheet=yes"}, 1, "rectool: png: --sheet takes no value\n"},
      {{"png", "--kind", "sound", "x"},
       1,
       "rectool: png: --kind takes image, map, picture, map-input or tile-input, not "
       "\"sound\"\n"},
      {{"import", "a.png", "b.pic", "--kind=image"},
       1,
       "rectool: import: unknown option \"--kind=image\"\n"},
      {{"text", "x", "\xea\xb0\x80", "--scale"}, 1, "rectool: text: --scale needs a value\n"},
      {{"frobnicate"}, 1, "rectool: frobnicate: unknown command (rectool --help lists them)\n"},
  };
  for (const Case &c : cases) {
    RunResult r = rectool(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Help is reached with no words at all, with --help, or with --help behind a command. It goes to
  // the output stream with status 0, unlike the faults above.
  for (const std::vector<std::string> &help :
       {std::vector<std::string>{}, {"--help"}, {"list", "--help"}}) {
    RunResult r = rectool(help, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: rectool COMMAND"), std::string::npos);
    EXPECT_NE(r.out.find("extract FILE [-o DIR] [--force] [ENTRY...]"), std::string::npos);
  }
}

// Eight adders at once on one image record, six adds each, while check and png --sheet (which
// walks every entry) run in turn again and again: each sees the file before or after an add,
// never the half-written entry of one.
TEST(CheckConcurrent, BesideEightAddsItNeverReportsDamage) {
  TempDir dir;
  // A 512 x 512 picture, so that png can draw it.
  std::string pic = random_bytes(4 + 512 * 512, 7, 0.5);
  // The bytes 00 02 are 512 in little-endian order, once for x and once for y. The explicit length
  // of 4 is needed because the literal holds NULs.
  pic.replace(0, 4, std::string("\x00\x02\x00\x02", 4));
  write_file(dir / "pic", pic);
  RunOptions quiet;
  quiet.cwd = dir.path();
  quiet.stdin_data = "FIRST\n";
  // The record must exist with its first entry before the adders start, since they use -a and -ac
  // and the first check may run before any of them has added.
  ASSERT_EQ(run(tool_path("picbind"), {"-n", "pic", "R.REC"}, quiet).status, 0);
  std::vector<pid_t> adds;
  for (int i = 0; i < 8; ++i) {
    std::string option = i % 2 ? "-ac" : "-a";
    // The shell's $0 is the tool path, passed as the word after the script. The names run from A01
    // to A76 without a repeat, so no shared-name finding appears at the end. Each echo supplies
    // the name that picbind reads, and a failed add ends its loop with 1.
    std::string script = "for n in 1 2 3 4 5 6; do echo A" + std::to_string(i) + "$n | \"$0\" " +
                         option + " pic R.REC >/dev/null || exit 1; done";
    adds.push_back(spawn("/bin/sh", {"-c", script, tool_path("picbind")}, quiet));
  }
  int checks = 0;
  // -1 marks an adder that has not been collected yet; exit statuses are 0 or more.
  std::vector<int> statuses(adds.size(), -1);
  for (bool running = true; running;) {
    // Even rounds run check and odd rounds run png, so both kinds of reader meet the adders.
    std::vector<std::string> args{"check", "R.REC"};
    if (checks % 2)
      args = {"png", "R.REC", "--sheet", "-o", "sheet.png"};
    RunResult r = rectool(args, dir.path());
    ++checks;
    ASSERT_EQ(r.status, 0) << args[0] << " " << checks << ": " << r.out << r.err;
    // Assumes that all are finished until an adder without a status is found below. The loop
    // therefore ends only after every adder has been collected, and at least one reader has run by
    // then.
    running = false;
    for (std::size_t i = 0; i < adds.size(); ++i) {
      int status = 0;
      // WNOHANG returns 0 while the child is running, so the loop does not wait. The test for a
      // negative status comes first because a child can be collected just once. One ended by a
      // signal is recorded as 128, which fails the comparison after the loop.
      if (statuses[i] < 0 && waitpid(adds[i], &status, WNOHANG) == adds[i])
        statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      running = running || statuses[i] < 0;
    }
  }
  EXPECT_EQ(statuses, std::vector<int>(adds.size(), 0));
  RunResult last = rectool({"check", "R.REC"}, dir.path());
  // 1 first picture and 8 * 6 added ones make 49, so no add was lost to another. The four
  // odd-numbered adders use -ac, which gives 4 * 6 = 24 zero-run pictures.
  EXPECT_EQ(last.out, "R.REC: image record, 49 pictures (24 zero-run), ok\n");
  // Two rounds are the least in which both check and png have had a turn.
  EXPECT_GT(checks, 1);
}

} // namespace
