// End-to-end cases of the sound record tool, run against build/bin/tunebind in a folder of
// their own: what it prints, its status, and every file of the folder afterwards.
#include "support/console_texts.hpp"
#include "support/files.hpp"
#include "support/record_bytes.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

using namespace testing_support;

namespace {

// Constants of one source file are built in the order they stand in, so kRule has to come before
// kUsage, and kMod and kWav before the records made from them.
const std::string kRule = expected_rule();
const std::string kBanner = expected_banner(" MOD,WAV file manager ");
// The output is compared byte for byte, so the mix of tabs and spaces and the single bytes \xC4
// and \xFE all matter here.
const std::string kUsage = " TUNEBIND   <Option>   <MOD/WAV file:input>  <RECORD file:output>\n"
                           "\t   " +
                           std::string(43, '\xC4') +
                           "\n"
                           "\t   \xFEOPTION\xFE\n"
                           " \t     -n        : NEW RECORD FILE,INPUT MOD DATA\n"
                           " \t     -a\t       : ADD <MOD> TO RECORD FILE\n"
                           " \t     -w\t       : ADD <WAV> TO RECORD FILE\n" +
                           kRule;

// The numbers are those found before the add: a record of one MOD prints 1 and 0, and -n prints 0
// and 0 even over an earlier file.
std::string counts(int mod, int wav) {
  return "old Melody(s) :" + std::to_string(mod) + " \nold WAV(s) :" + std::to_string(wav) + " \n";
}

const std::string kMod = random_bytes(100, 1);
const std::string kWav = random_bytes(50, 2);
// The file of the worked example: a 100-byte MOD, then a 50-byte WAV.
const std::string kOneMod = sound_head(1, 0, 124) + sound_entry(kMod);
// The header takes 20 bytes and the MOD entry 4 + 100, so the WAVs start at 124. The WAV entry
// adds 4 + 50 bytes, 178 in all, and leaves that 124 unchanged.
const std::string kModWav = sound_head(1, 1, 124) + sound_entry(kMod) + sound_entry(kWav);

using Files = std::map<std::string, std::string>;

// Every file of the folder (a folder is listed as "<dir>").
Files files_in(const TempDir &dir) {
  Files files;
  // Only the top level is listed: a file inside a subfolder would go unnoticed.
  for (const auto &item : std::filesystem::directory_iterator(dir.path())) {
    std::string name = item.path().filename().string();
    files[name] = item.is_directory() ? "<dir>" : read_file(item.path().string());
  }
  return files;
}

void put_files(const TempDir &dir, const Files &files) {
  for (const auto &[name, data] : files) {
    // The same mark that files_in gives a folder, so a Files value can be laid out and compared
    // with what is found later.
    if (data == "<dir>")
      std::filesystem::create_directory(dir / name);
    else
      write_file(dir / name, data);
  }
}

RunResult tunebind(const TempDir &dir, const std::vector<std::string> &args,
                   RunOptions options = {}) {
  // Set last, so a folder in the caller's options has no effect. The cases can then name their
  // files without a path.
  options.cwd = dir.path();
  return run(tool_path("tunebind"), args, options);
}

// Rows fill the fields by position, so a new or moved field means changing the tables and the call
// in FailuresLeaveEveryFileAsItWas.
struct Case {
  const char *name;
  std::vector<std::string> args;
  Files before;
  std::string out; // behind the banner
  int status;
  Files after; // every file of the folder after the run
};

const Files kInputs = {{"m.mod", kMod}, {"w.wav", kWav}, {"empty", ""}};

// Works on its own copy, so kInputs stays as it is. For a name in both, the data in more wins,
// which is how a row can swap one file for another.
Files with(Files files, const Files &more) {
  for (const auto &[name, data] : more)
    files[name] = data;
  return files;
}

void check(const Case &c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  put_files(dir, c.before);
  RunResult r = tunebind(dir, c.args);
  EXPECT_EQ(r.out, kBanner + c.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.status);
  // Compares names and contents together, so a file left behind or lost fails the case just as a
  // changed one does.
  EXPECT_EQ(files_in(dir), c.after);
}

} // namespace

// The rows fix which letter wins: n over w in -nw, and a over w in both -aw and -wa, whatever
// their order. Letters count in lower case only, and what stands before them is ignored. Usage
// text comes with status 0 when there are no arguments at all, but with 1 when a file name is
// lacking.
TEST(CommandLine, UsageLettersAndPrecedence) {
  const Files rec = with(kInputs, {{"REC", kOneMod}});
  // Two entries of 104 bytes behind the 20-byte header: 20 + 104 + 104 = 228.
  const Files two_mods =
      with(kInputs, {{"REC", sound_head(2, 0, 228) + sound_entry(kMod) + sound_entry(kMod)}});
  const Case cases[] = {
      {"no argument", {}, kInputs, kUsage, 0, kInputs},
      // A run that does nothing says so by its status, so that a script can tell.
      {"no known letter", {"-x", "m.mod", "REC"}, kInputs, "", 1, kInputs},
      {"upper-case N", {"-N", "m.mod", "REC"}, kInputs, "", 1, kInputs},
      {"upper-case A", {"-A", "m.mod", "REC"}, rec, "", 1, rec},
      {"upper-case W", {"-W", "w.wav", "REC"}, rec, "", 1, rec},
      {"no file name", {"-n"}, kInputs, kUsage, 1, kInputs},
      {"no record file name", {"-a", "m.mod"}, rec, kUsage, 1, rec},
      {"bare n", {"n", "m.mod", "REC"}, kInputs, counts(0, 0), 0, rec},
      {"n behind other characters", {"-xn", "m.mod", "REC"}, kInputs, counts(0, 0), 0, rec},
      {"slash n", {"/n", "m.mod", "REC"}, kInputs, counts(0, 0), 0, rec},
      {"-nw creates and adds a MOD", {"-nw", "m.mod", "REC"}, kInputs, counts(0, 0), 0, rec},
      {"-aw adds a MOD", {"-aw", "m.mod", "REC"}, rec, counts(1, 0), 0, two_mods},
      {"-wa adds a MOD", {"-wa", "m.mod", "REC"}, rec, counts(1, 0), 0, two_mods},
  };
  for (const Case &c : cases)
    check(c);
}

// n empty entries, as many as a count promises.
std::string empties(int n) {
  // Each entry is a bare length of 0, so n of them take 4 * n bytes and a record with hundreds of
  // sounds stays small.
  std::string out;
  for (int i = 0; i < n; ++i)
    out += le32(0);
  return out;
}

// A MOD moves the start of the WAVs by 4 plus its length, while a WAV leaves it alone. Even an
// empty MOD takes its length field, so 124 becomes 128. In the last row, three empty MODs put the
// WAVs at 20 + 3 * 4 = 32, and the WAV count reaches 255, the largest its byte can hold.
TEST(Adding, HeaderAndEntriesAfterEachKindOfAdd) {
  const Case cases[] = {
      {"new file with a 100-byte MOD",
       {"-n", "m.mod", "REC"},
       kInputs,
       counts(0, 0),
       0,
       with(kInputs, {{"REC", kOneMod}})},
      {"a 50-byte WAV behind it",
       {"-w", "w.wav", "REC"},
       with(kInputs, {{"REC", kOneMod}}),
       counts(1, 0),
       0,
       with(kInputs, {{"REC", kModWav}})},
      {"n replaces an earlier file",
       {"-n", "m.mod", "REC"},
       with(kInputs, {{"REC", kModWav}}),
       counts(0, 0),
       0,
       with(kInputs, {{"REC", kOneMod}})},
      {"new file with an empty MOD",
       {"-n", "empty", "REC"},
       kInputs,
       counts(0, 0),
       0,
       with(kInputs, {{"REC", sound_head(1, 0, 24) + le32(0)}})},
      {"an empty MOD",
       {"-a", "empty", "REC"},
       with(kInputs, {{"REC", kOneMod}}),
       counts(1, 0),
       0,
       with(kInputs, {{"REC", sound_head(2, 0, 128) + sound_entry(kMod) + le32(0)}})},
      {"an empty WAV",
       {"-w", "empty", "REC"},
       with(kInputs, {{"REC", kModWav}}),
       counts(1, 1),
       0,
       with(kInputs,
            {{"REC", sound_head(1, 2, 124) + sound_entry(kMod) + sound_entry(kWav) + le32(0)}})},
      {"WAVs only keep WAVPOS at 20",
       {"-w", "w.wav", "REC"},
       with(kInputs, {{"REC", sound_head(0, 0, 20)}}),
       counts(0, 0),
       0,
       with(kInputs, {{"REC", sound_head(0, 1, 20) + sound_entry(kWav)}})},
      {"a MOD goes in ahead of the WAVs",
       {"-a", "m.mod", "REC"},
       with(kInputs, {{"REC", kModWav}}),
       counts(1, 1),
       0,
       with(kInputs, {{"REC", sound_head(2, 1, 228) + sound_entry(kMod) + sound_entry(kMod) +
                                  sound_entry(kWav)}})},
      {"a 255th WAV",
       {"-w", "w.wav", "REC"},
       with(kInputs, {{"REC", sound_head(3, 254, 32) + empties(3 + 254)}}),
       counts(3, 254),
       0,
       with(kInputs, {{"REC", sound_head(3, 255, 32) + empties(3 + 254) + sound_entry(kWav)}})},
  };
  for (const Case &c : cases)
    check(c);
}

// The texts also fix the order of the checks. With both files missing, the input is the one
// reported. The old counts appear in the rows with 255 sounds, where the record is sound but full,
// and not in the rows where it is missing, damaged or of another kind.
TEST(Refusals, FailuresLeaveEveryFileAsItWas) {
  // Well over 20 bytes long, so its row shows a refusal by content, unlike the row with the
  // 19-byte file.
  const std::string image_head =
      std::string("VelV\xFEIm11\x1A") + random_bytes(4368, 3) + le16(0) + sound_entry("x");
  // The damage rows vary this record. Without its last byte, WAV 1 promises 50 bytes and has 49.
  // With a count of 2 but one entry ending at 124, melody 2 has no room before the WAVs. A start
  // of 9999 lies far past the end of the file.
  const Files rec = with(kInputs, {{"REC", kModWav}});
  const Files sub = with(kInputs, {{"sub", "<dir>"}});
  // Every one ends with status 1 and leaves the folder exactly as it was.
  const struct {
    const char *name;
    std::vector<std::string> args;
    Files before;
    std::string out;
  } cases[] = {
      {"n with a missing input",
       {"-n", "nope", "REC"},
       kInputs,
       "WAV/MOD error :nope file not found...\n"},
      {"n with a missing input keeps the earlier file",
       {"-n", "nope", "REC"},
       rec,
       "WAV/MOD error :nope file not found...\n"},
      {"input is a folder",
       {"-w", "sub", "REC"},
       with(rec, sub),
       "WAV/MOD error :sub is a folder...\n"},
      {"a with a missing record file",
       {"-a", "m.mod", "REC"},
       kInputs,
       "REC error :REC file not found...\n"},
      {"w with a missing record file",
       {"-w", "w.wav", "REC"},
       kInputs,
       "REC error :REC file not found...\n"},
      {"both missing", {"-w", "nope", "REC"}, kInputs, "WAV/MOD error :nope file not found...\n"},
      {"record file is a folder", {"-a", "m.mod", "sub"}, sub, "REC error :sub is a folder...\n"},
      {"n into a missing folder",
       {"-n", "m.mod", "nodir/REC"},
       kInputs,
       "REC error :nodir/REC cannot be created (No such file or directory)...\n"},
      {"n over a folder",
       {"-n", "m.mod", "sub"},
       sub,
       "REC error :sub is a folder, not replaced...\n"},
      {"record file shorter than its header",
       {"-w", "w.wav", "REC"},
       with(kInputs, {{"REC", kModWav.substr(0, 19)}}),
       "REC error :REC not a sound record file...\n"},
      {"image record file",
       {"-a", "m.mod", "REC"},
       with(kInputs, {{"REC", image_head}}),
       "REC error :REC not a sound record file...\n"},
      {"255 melodies",
       {"-a", "m.mod", "REC"},
       with(kInputs, {{"REC", sound_head(255, 0, 20 + 4 * 255) + empties(255)}}),
       counts(255, 0) + "REC error :REC holds 255 melodies...\n"},
      {"255 WAVs",
       {"-w", "w.wav", "REC"},
       with(kInputs, {{"REC", sound_head(0, 255, 20) + empties(255)}}),
       counts(0, 255) + "REC error :REC holds 255 WAVs...\n"},
      // Damage that an add would build on: refused before anything is opened for writing.
      {"WAVPOS beyond the end",
       {"-a", "m.mod", "REC"},
       with(kInputs, {{"REC", sound_head(1, 1, 9999) + sound_entry(kWav)}}),
       "REC error :REC is damaged at its header, not changed (rectool check REC tells more)...\n"},
      {"a counted sound cut short",
       {"-w", "w.wav", "REC"},
       with(kInputs, {{"REC", kModWav.substr(0, kModWav.size() - 1)}}),
       "REC error :REC is damaged at WAV 1, not changed (rectool check REC tells more)...\n"},
      {"a melody counted but not there",
       {"-a", "m.mod", "REC"},
       with(kInputs, {{"REC", sound_head(2, 0, 124) + sound_entry(kMod)}}),
       "REC error :REC is damaged at melody 2, not changed (rectool check REC tells more)...\n"},
      {"n over a MOD given in the record's place",
       {"-n", "w.wav", "m.mod"},
       kInputs,
       "REC error :m.mod is not a sound record file, not replaced...\n"},
  };
  // The folder before the run is passed as the one expected after it too, so these rows need no
  // field for it.
  for (const auto &c : cases)
    check({c.name, c.args, c.before, c.out, 1, c.before});
}

// A limit on file size stands in for a full disk. The three rows take the three ways of writing:
// at the end, ahead of existing entries, and a whole new file.
TEST(Refusals, DiskFullLeavesTheRecordFileAsItWas) {
  const std::string big = random_bytes(600000, 4);
  struct Full {
    const char *name;
    std::vector<std::string> args;
  } cases[] = {
      {"appending a WAV", {"-w", "big", "REC"}},
      {"inserting a MOD ahead of the WAVs", {"-a", "big", "REC"}},
      {"replacing with n", {"-n", "big", "REC"}},
  };
  for (const Full &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Files before = {{"big", big}, {"REC", kModWav}};
    put_files(dir, before);
    RunOptions limit;
    // The input of 600000 bytes is twice the limit, so the write must break off partway. It is
    // written before the limit applies, which holds for the tool's run only.
    limit.file_size_limit = 300000;
    RunResult r = tunebind(dir, c.args, limit);
    EXPECT_EQ(r.status, 1);
    // Searched for rather than compared whole, so the test does not depend on what is printed
    // ahead of the error.
    EXPECT_NE(r.out.find("REC error :REC write failed (File too large)...\n"), std::string::npos)
        << r.out;
    // Covers the whole folder, so a half-written helper file left beside REC fails the test as
    // well.
    EXPECT_EQ(files_in(dir), before);
  }
}

// Both sizes sit just past what a signed 32-bit field holds, 0x7FFFFFFF. The WAV is too long by
// one byte. The MOD's own length would fit, but 20 + 4 + 0x80000000 - 24 puts the start of the
// WAVs at 0x80000000. In both rows the counts are printed before the refusal.
TEST(Refusals, InputTooLargeForTheLengthFields) {
  struct Big {
    const char *name;
    std::vector<std::string> args;
    long long size;
    std::string out;
  } cases[] = {
      {"WAV longer than a long",
       {"-w", "big", "REC"},
       0x80000000LL,
       counts(1, 1) + "WAV/MOD error :big too large...\n"},
      {"MOD that would push WAVPOS past a long",
       {"-n", "big", "NEW"},
       0x80000000LL - 24,
       counts(0, 0) + "WAV/MOD error :big too large...\n"},
  };
  for (const Big &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "REC", kModWav);
    // Sparse: refused before a byte of it is read.
    write_file(dir / "big", "");
    // Growing the file this way sets its size without writing 2 GiB. The assertion ends the test
    // if the file system does not allow such a size.
    ASSERT_EQ(truncate((dir / "big").c_str(), c.size), 0);
    RunResult r = tunebind(dir, c.args);
    EXPECT_EQ(r.out, kBanner + c.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "REC"), kModWav);
    // Checked in both rows, though only the second names NEW: a refused -n must not leave a new
    // file behind.
    EXPECT_FALSE(file_exists(dir / "NEW"));
  }
}

namespace {

// What a game-side reader finds: each section walked entry by entry from its first offset.
struct Sections {
  std::vector<std::string> mods, wavs;
};

// Goes from the highest byte down, so 7C 00 00 00 gives 124. The cast keeps bytes from 0x80 up
// positive, and long long has room for the full 32-bit range.
long long get_le32(const std::string &s, std::size_t at) {
  long long v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// Walks entries from begin; they must end exactly at end.
std::vector<std::string> walk(const std::string &file, std::size_t begin, std::size_t end) {
  std::vector<std::string> entries;
  std::size_t at = begin;
  while (at < end) {
    // An EXPECT, since gtest's ASSERT forms work only in functions that return void. The break
    // below does the stopping instead.
    EXPECT_LE(at + 4, end) << "length field cut at " << at;
    if (at + 4 > end)
      break;
    auto length = static_cast<std::size_t>(get_le32(file, at));
    EXPECT_LE(at + 4 + length, end) << "entry at " << at << " runs past its section";
    entries.push_back(file.substr(at + 4, length));
    // Moves on by at least 4, so the loop ends even on lengths of 0. A length that runs past the
    // section ends it too, after the failure noted above.
    at += 4 + length;
  }
  return entries;
}

// Reads the header by fixed offsets: 14 bytes of signature, the two counts at 14 and 15, and the
// start of the WAVs at 16. It builds on none of the helpers that make the expected records.
Sections read_sections(const std::string &file) {
  EXPECT_EQ(file.substr(0, 14), std::string("VELMORAK\xC4SOFT\x1A"));
  auto wavpos = static_cast<std::size_t>(get_le32(file, 16));
  EXPECT_LE(wavpos, file.size());
  // The MODs end where the WAVs begin, so a wrong start shows up as an entry crossing the border
  // or as a wrong count below.
  Sections s{walk(file, 20, wavpos), walk(file, wavpos, file.size())};
  // Through unsigned char, since a count above 127 could otherwise turn negative.
  EXPECT_EQ(s.mods.size(), static_cast<unsigned char>(file[14]));
  EXPECT_EQ(s.wavs.size(), static_cast<unsigned char>(file[15]));
  return s;
}

} // namespace

// Mixes the two kinds so that MODs arrive when WAVs are already there, then reads the record back
// by its own offsets instead of comparing it with a prepared one.
TEST(Adding, MelodiesAddedAfterSoundsLandInTheModSection) {
  TempDir dir;
  // Sizes across the copy buffer's 256 KiB, and an empty one.
  const std::vector<std::string> mods = {random_bytes(300000, 10), "", random_bytes(77, 11)};
  const std::vector<std::string> wavs = {random_bytes(5, 12), random_bytes(270000, 13),
                                         random_bytes(1, 14)};
  const char *mod_names[] = {"m0", "m1", "m2"}, *wav_names[] = {"w0", "w1", "w2"};
  for (std::size_t i = 0; i < 3; ++i) {
    write_file(dir / mod_names[i], mods[i]);
    write_file(dir / wav_names[i], wavs[i]);
  }
  // m1 and m2 each have to push the WAVs back. By the time m2 comes, those take 9 + 270004 + 5 =
  // 270018 bytes, more than one buffer, and move by 4 + 77 = 81. Their start goes from 300024 to
  // 300028 with the empty m1, and then to 300109.
  const std::vector<std::vector<std::string>> runs = {
      {"-n", "m0", "REC"}, {"-w", "w0", "REC"}, {"-w", "w1", "REC"},
      {"-a", "m1", "REC"}, {"-w", "w2", "REC"}, {"-a", "m2", "REC"},
  };
  for (const auto &args : runs)
    ASSERT_EQ(tunebind(dir, args).status, 0) << args[1];
  // Each section must list its sounds in the order they were added, whatever was added in between.
  Sections s = read_sections(read_file(dir / "REC"));
  EXPECT_EQ(s.mods, mods);
  EXPECT_EQ(s.wavs, wavs);
  // Three MODs, three WAVs and the record.
  EXPECT_EQ(files_in(dir).size(), 7u) << "nothing left beside the record file";
}
