// The sound record: the layout's 124- and 178-byte examples read back, the header fields, and
// a table of broken files.
#include "fixtures.hpp"
#include "support/record_bytes.hpp"

#include "formats/sound_record.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace formats;
using namespace formats_tests;
using testing_support::bytes;
using testing_support::le32;
using testing_support::sound_entry;
using testing_support::sound_head;

namespace {

// Keeps the entries of both sections in the order visited and drops the Walk, so whether the file
// is whole must be tested separately.
std::vector<sound::Entry> entries_of(const std::string &file) {
  std::vector<sound::Entry> seen;
  sound::check(source_of(file), [&](const sound::Entry &e) {
    seen.push_back(e);
    return Break{};
  });
  return seen;
}

} // namespace

TEST(SoundRecord, TheLayoutsExamplesReadBack) {
  std::string mod = fixture("sound-example.mod");
  std::string wav = fixture("sound-example.wav");
  std::string small = fixture("sound-124.rec");
  std::string both = fixture("sound-178.rec");
  ASSERT_EQ(small.size(), 124u);
  ASSERT_EQ(both.size(), 178u);

  // From empty counters, one melody of 100 bytes moves WAVPOS from 20, the end of the header, to
  // 20 + 4 + 100 = 124.
  sound::Head expected =
      sound::encode_head(sound::counters_after_add(sound::Counters{}, sound::Kind::mod, 100));
  EXPECT_EQ(small.substr(0, 20), std::string(expected.begin(), expected.end()));
  EXPECT_EQ(small, sound_head(1, 0, 124) + sound_entry(mod));
  EXPECT_EQ(both, sound_head(1, 1, 124) + sound_entry(mod) + sound_entry(wav));

  sound::Walk w = sound::check(source_of(both));
  ASSERT_TRUE(w.broken.ok()) << describe(w.broken);
  EXPECT_TRUE(w.signature_ok);
  EXPECT_EQ(w.counters.mod, 1u);
  EXPECT_EQ(w.counters.wav, 1u);
  EXPECT_EQ(w.counters.wavpos, 124u);
  auto seen = entries_of(both);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].section, Section::melodies);
  EXPECT_EQ(seen[0].number, 1u);
  EXPECT_EQ(seen[0].data_offset(), 24u);
  EXPECT_EQ(seen[0].length, 100u);
  EXPECT_EQ(seen[1].section, Section::sounds);
  EXPECT_EQ(seen[1].number, 1u);
  // The length counts the data alone, so the sound at 124 has its data at 128 and 50 bytes up to
  // the end at 178.
  EXPECT_EQ(seen[1].offset, 124u);
  EXPECT_EQ(both.substr(seen[1].data_offset(), seen[1].length), wav);
}

TEST(SoundRecord, CountersAfterAnAdd) {
  // A melody goes in ahead of the sounds, so its length field and data push WAVPOS up: even an
  // empty one moves it from 124 to 128. A sound goes behind them and leaves WAVPOS alone.
  sound::Counters c{1, 1, 124};
  sound::Counters wav = sound::counters_after_add(c, sound::Kind::wav, 50);
  EXPECT_EQ(wav.wav, 2u);
  EXPECT_EQ(wav.wavpos, 124u);
  sound::Counters mod = sound::counters_after_add(c, sound::Kind::mod, 0);
  EXPECT_EQ(mod.mod, 2u);
  EXPECT_EQ(mod.wavpos, 128u);
  EXPECT_TRUE(sound::goes_before_wav_section(c, sound::Kind::mod));
  // With no sounds stored there is nothing to go before, so this melody can simply be appended.
  EXPECT_FALSE(sound::goes_before_wav_section(sound::Counters{2, 0, 200}, sound::Kind::mod));
  // Each count is a single byte in the header, so 255 is the most it can hold; a full melody count
  // doesn't stop a sound.
  EXPECT_TRUE(sound::count_is_full(sound::Counters{255, 0, 20}, sound::Kind::mod));
  EXPECT_FALSE(sound::count_is_full(sound::Counters{255, 0, 20}, sound::Kind::wav));
  // WAVPOS must stay within 0x7FFFFFFF after the add: 124 + 4 leaves 0x7FFFFFFF - 128 for a
  // melody's data, and one byte more is refused. A sound doesn't move WAVPOS, so its length alone
  // has to fit.
  EXPECT_TRUE(sound::entry_fits(c, sound::Kind::mod, 0x7FFFFFFF - 128));
  EXPECT_FALSE(sound::entry_fits(c, sound::Kind::mod, 0x7FFFFFFF - 127));
  EXPECT_TRUE(sound::entry_fits(c, sound::Kind::wav, 0x7FFFFFFF));
  EXPECT_FALSE(sound::entry_fits(c, sound::Kind::wav, -1));
}

TEST(SoundRecord, BrokenFilesSayWhereAndWhy) {
  const std::string m = sound_entry("melody");  // 10 bytes
  const std::string w = sound_entry("sound!!"); // 11 bytes
  // WAVPOS ends the melodies as the file's end does the sounds. With WAVPOS 35 the second melody
  // starts at 30 and its data at 34, which leaves 1 byte for its 6. In the last case the sound at
  // 30 is read as the second melody, 7 bytes against 40 - 34 = 6. A count mismatch has entry 0 and
  // the offset of the count byte, 14 for melodies or 15 for sounds.
  struct Case {
    const char *what;
    std::string file;
    // False for the count mismatches: the walk goes through both sections to their ends without
    // holding the result against the counts.
    bool walk_breaks;
    Expected expected;
    // Kept beside Expected because same() doesn't compare sections.
    Section section;
  } cases[] = {
      {"header cut",
       sound_head(0, 0, 20).substr(0, 19),
       true,
       {Fault::head_cut, 0, 0, 19, 20},
       Section::none},
      {"WAVPOS below 20",
       sound_head(0, 0, 19),
       true,
       {Fault::wavpos_outside, 0, 16, 19, 20},
       Section::none},
      {"WAVPOS past the end",
       sound_head(1, 0, 31) + m,
       true,
       {Fault::wavpos_outside, 0, 16, 31, 30},
       Section::none},
      {"negative WAVPOS",
       sound_head(0, 0, -1),
       true,
       {Fault::wavpos_outside, 0, 16, -1, 20},
       Section::none},
      {"a melody runs across WAVPOS",
       sound_head(2, 0, 35) + m + m,
       true,
       {Fault::length_past_end, 2, 30, 6, 1},
       Section::melodies},
      {"a length field cut by WAVPOS",
       sound_head(2, 0, 32) + m + m,
       true,
       {Fault::entry_head_cut, 2, 30, 4, 2},
       Section::melodies},
      {"a sound past the end",
       sound_head(0, 1, 20) + le32(5000) + std::string(1200, 's'),
       true,
       {Fault::length_past_end, 1, 20, 5000, 1200},
       Section::sounds},
      {"a negative length",
       sound_head(0, 1, 20) + le32(-1),
       true,
       {Fault::length_past_end, 1, 20, -1, 0},
       Section::sounds},
      {"more melodies than counted",
       sound_head(1, 0, 40) + m + m,
       false,
       {Fault::count_mismatch, 0, 14, 1, 2},
       Section::melodies},
      {"fewer sounds than counted",
       sound_head(1, 3, 30) + m + w,
       false,
       {Fault::count_mismatch, 0, 15, 3, 1},
       Section::sounds},
      // What an add that raised WAVPOS but appended behind the sounds would leave.
      {"a melody stored behind the sounds",
       sound_head(2, 1, 40) + m + w + m,
       true,
       {Fault::length_past_end, 2, 30, 7, 6},
       Section::melodies},
  };
  for (const auto &c : cases) {
    sound::Walk walked = sound::walk(source_of(c.file));
    sound::Walk checked = sound::check(source_of(c.file));
    EXPECT_TRUE(same(checked.broken, c.expected)) << c.what << ": " << describe(checked.broken);
    EXPECT_EQ(checked.broken.section, c.section) << c.what;
    if (c.walk_breaks)
      EXPECT_TRUE(same(walked.broken, c.expected)) << c.what << ": " << describe(walked.broken);
    else
      EXPECT_TRUE(walked.broken.ok()) << c.what << ": " << describe(walked.broken);
  }
}

TEST(SoundRecord, AnotherSignatureIsReportedNotJudged) {
  // Two zero counts and WAVPOS 20 make a whole record of 20 bytes, so the signature is all that
  // differs and signature_ok is the one place it shows.
  std::string file = std::string(14, 'x') + bytes({0, 0}) + le32(20);
  sound::Walk w = sound::check(source_of(file));
  EXPECT_TRUE(w.broken.ok()) << describe(w.broken);
  EXPECT_FALSE(w.signature_ok);
  EXPECT_EQ(sound::walk(failing_source(178)).broken.fault, Fault::read_failed);
}

// What an add builds on: the counted entries whole, whatever a cut add left behind them.
TEST(SoundRecord, TheCountedWalkStopsAtTheCountsAndSaysWhereTheyEnd) {
  const std::string m = sound_entry("melody");  // 10 bytes
  const std::string w = sound_entry("sound!!"); // 11 bytes
  // The end is where the counted entries stop: 20 + 10 + 11 = 41, or 30 when the sound isn't
  // counted, even though it is whole. If entries are missing, entry is the first one missing, and
  // value and limit are the count and the number found, 3 and 1. The cut sound at 41 has 6 bytes,
  // of which its length field takes 4, so 2 are left for its 7.
  struct Case {
    const char *what;
    std::string file;
    // Left empty for a whole walk, which must then return a Break with these five fields at zero.
    Expected expected;
    std::uint64_t end; // when whole
  } cases[] = {
      {"whole", sound_head(1, 1, 30) + m + w, {}, 41},
      {"a cut add's bytes behind the sounds",
       sound_head(1, 1, 30) + m + w + w.substr(0, 6),
       {},
       41},
      {"an uncounted whole sound", sound_head(1, 0, 30) + m + w, {}, 30},
      {"a counted sound cut short",
       sound_head(1, 2, 30) + m + w + w.substr(0, 6),
       {Fault::length_past_end, 2, 41, 7, 2},
       0},
      {"more sounds counted than there are",
       sound_head(1, 3, 30) + m + w,
       {Fault::count_beyond_entries, 2, 41, 3, 1},
       0},
      {"more melodies counted than the section holds",
       sound_head(2, 0, 30) + m,
       {Fault::count_beyond_entries, 2, 30, 2, 1},
       0},
  };
  for (const auto &c : cases) {
    sound::Walk walked = sound::walk_counted(source_of(c.file));
    EXPECT_TRUE(same(walked.broken, c.expected)) << c.what << ": " << describe(walked.broken);
    // The end is compared for whole walks alone; the 0 in the broken cases is never looked at.
    if (walked.broken.ok()) {
      EXPECT_EQ(walked.end, c.end) << c.what;
    }
  }
}
