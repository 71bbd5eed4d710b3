// The image record: the golden files read back entry by entry, and a table of broken files
// that each stop the walk or the check where and why they break.
#include "fixtures.hpp"
#include "support/record_bytes.hpp"

#include "formats/han8x10.hpp"
#include "formats/image_record.hpp"
#include "formats/palette.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace formats;
using namespace formats_tests;
using testing_support::bytes;
using testing_support::image_entry;
using testing_support::image_entry_raw;
using testing_support::image_head;
using testing_support::le16;
using testing_support::le32;

namespace {

// Collects the entries a pass hands to its visitor; the empty Break it returns tells the pass to
// go on. The Walk result is dropped, so a test that needs to know whether the file is whole must
// call image::check itself.
std::vector<image::Entry> entries_of(const std::string &file, bool checked) {
  std::vector<image::Entry> seen;
  auto visit = [&](const image::Entry &e) {
    seen.push_back(e);
    return Break{};
  };
  if (checked)
    image::check(source_of(file), visit);
  else
    image::walk(source_of(file), visit);
  return seen;
}

// Joins the pieces the sink receives and overwrites broken with the outcome. After a fault the
// string holds no more than what reached the sink by then, so look at broken before trusting it.
std::string extracted(const std::string &file, const image::Entry &e, Break &broken) {
  std::string out;
  broken = image::extract_picture(source_of(file), e, [&](const std::uint8_t *p, std::size_t n) {
    out.append(reinterpret_cast<const char *>(p), n);
    return true;
  });
  return out;
}

} // namespace

TEST(ImageRecord, ANewHeadIsTheGoldenFile) {
  std::string fresh = fixture("image-new.rec");
  EXPECT_EQ(image_head(0), fresh);
  EXPECT_EQ(fresh.substr(0, 10), std::string("VelV\xFEIm11\x1A", 10));
  EXPECT_EQ(fresh.substr(10, 3600), std::string(kFontTable.begin(), kFontTable.end()));
  // The palette follows the font at 10 + 3600 = 3610 and ends at 4378, where the two-byte count
  // sits. That makes the head 4380 bytes, the offset of the first entry throughout these tests.
  EXPECT_EQ(fresh.substr(3610, 768), std::string(kPaletteTable.begin(), kPaletteTable.end()));
  image::Walk w = image::check(source_of(fresh));
  EXPECT_TRUE(w.broken.ok()) << describe(w.broken);
  EXPECT_EQ(w.count, 0);
  EXPECT_EQ(w.entries, 0u);
}

TEST(ImageRecord, EntryHeadsHoldLengthFlagAndName) {
  // The stored length counts the flag byte, the ten name bytes and the data, but not its own four
  // bytes: 100 data bytes give 1 + 10 + 100 = 111. Shorter names are filled up with zeros and
  // longer ones cut, so ELEVENCHARS is stored as ELEVENCHAR.
  struct Case {
    std::uint32_t data_size;
    bool compressed;
    std::string name;
    std::string expected;
  } cases[] = {
      {0, false, "LOGO", le32(11) + bytes({0}) + std::string("LOGO\0\0\0\0\0\0", 10)},
      {100, true, "TENLETTERS", le32(111) + bytes({1}) + "TENLETTERS"},
      {5, false, "ELEVENCHARS", le32(16) + bytes({0}) + "ELEVENCHAR"},
  };
  for (const auto &c : cases) {
    image::EntryHead h = image::make_entry_head(c.data_size, c.compressed, c.name);
    EXPECT_EQ(std::string(h.begin(), h.end()), c.expected) << c.name;
    image::Entry e = image::parse_entry_head(h.data(), 1, 4380);
    EXPECT_EQ(e.data_size(), c.data_size);
    EXPECT_EQ(e.compressed(), c.compressed);
    EXPECT_EQ(image::code_name_of(e.name.data()), c.name.substr(0, 10));
  }
}

TEST(ImageRecord, TheGoldenFileWalksAndExtractsToItsPicture) {
  std::string file = fixture("image-two.rec");
  std::string picture = fixture("image-picture.pic");
  image::Walk w = image::check(source_of(file));
  ASSERT_TRUE(w.broken.ok()) << describe(w.broken);
  EXPECT_EQ(w.count, 2);
  EXPECT_EQ(w.end, file.size());
  auto seen = entries_of(file, true);
  EXPECT_EQ(entries_of(file, false).size(), seen.size());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].offset, 4380u);
  EXPECT_EQ(seen[0].length, 21u);
  EXPECT_FALSE(seen[0].compressed());
  EXPECT_EQ(image::code_name_of(seen[0].name.data()), "PLAIN");
  // An entry takes its length plus the four bytes of the length field, 21 + 4 = 25, so the second
  // starts at 4405. Of those 21, flag and name take 11, which leaves 10 bytes of picture.
  EXPECT_EQ(seen[1].offset, 4380u + 25u);
  EXPECT_TRUE(seen[1].compressed());
  EXPECT_EQ(image::code_name_of(seen[1].name.data()), "PACKED");
  for (const auto &e : seen) {
    Break broken;
    EXPECT_EQ(extracted(file, e, broken), picture) << e.number;
    EXPECT_TRUE(broken.ok()) << describe(broken);
  }
  image::Expansion m = image::measure_packed(source_of(file), seen[1]);
  EXPECT_TRUE(m.broken.ok());
  EXPECT_EQ(m.picture_size, picture.size());
}

TEST(ImageRecord, AnEmptyPictureIsAWholeEntry) {
  std::string file = image_head(1) + image_entry("EMPTY", false, "");
  image::Walk w = image::check(source_of(file));
  EXPECT_TRUE(w.broken.ok()) << describe(w.broken);
  EXPECT_EQ(w.entries, 1u);
}

TEST(ImageRecord, BrokenFilesSayWhereAndWhy) {
  const std::string one = image_entry("A", false, "abcd"); // 19 bytes at 4380
  // The data is four raw size bytes, 1 by 1, then the stream 5, 0. A 0x00 needs a count behind it,
  // so this stream ends in the middle of a pair.
  const std::string packed_cut = image_entry_raw(11 + 6, 1, "P", bytes({1, 0, 1, 0, 5, 0}));
  // What value and limit mean depends on the fault. For a length past the end they are the stored
  // length and the bytes left behind the length field: 5000 against 11 + 1200 = 1211. For a count
  // beyond the entries they are the count and the entries found, 3 and 2, and entry is the first
  // one missing. For a cut stream, value is the file position of the lone 0x00, 4380 + 15 + 5 =
  // 4400.
  struct Case {
    const char *what;
    std::string file;
    // Where this is false the walk must come back ok: it accepts a negative count, bytes behind
    // the counted entries, and compressed data that is broken inside.
    bool walk_breaks; // the walk alone sees it; otherwise only the check does
    Expected expected;
  } cases[] = {
      {"head cut", image_head(0).substr(0, 4379), true, {Fault::head_cut, 0, 0, 4379, 4380}},
      {"count beyond the entries",
       image_head(3) + one + one,
       true,
       {Fault::count_beyond_entries, 3, 4380 + 38, 3, 2}},
      {"entry head cut",
       image_head(2) + one + one.substr(0, 14),
       true,
       {Fault::entry_head_cut, 2, 4399, 15, 14}},
      {"length below 11",
       image_head(1) + image_entry_raw(10, 0, "A", ""),
       true,
       {Fault::length_below_minimum, 1, 4380, 10, 11}},
      {"negative length",
       image_head(1) + image_entry_raw(-5, 0, "A", ""),
       true,
       {Fault::length_below_minimum, 1, 4380, -5, 11}},
      {"length past the end",
       image_head(2) + one + image_entry_raw(5000, 0, "B", std::string(1200, 'x')),
       true,
       {Fault::length_past_end, 2, 4399, 5000, 1211}},
      {"2 GiB length in a small file",
       image_head(1) + image_entry_raw(0x7FFFFFFF, 0, "B", "xy"),
       true,
       {Fault::length_past_end, 1, 4380, 0x7FFFFFFF, 13}},
      {"negative count", image_head(0xFFFF), false, {Fault::count_negative, 0, 4378, -1, 0}},
      {"entries beyond the count",
       image_head(1) + one + one,
       false,
       {Fault::entries_beyond_count, 2, 4399, 1, 19}},
      {"a stray byte behind the entries",
       image_head(1) + one + "z",
       false,
       {Fault::entries_beyond_count, 2, 4399, 1, 1}},
      {"stream ends after 0x00",
       image_head(1) + packed_cut,
       false,
       {Fault::stream_cut, 1, 4380, 4380 + 15 + 5, 0}},
      {"compressed data shorter than its size bytes",
       image_head(1) + image_entry_raw(14, 1, "P", "abc"),
       false,
       {Fault::packed_head_cut, 1, 4380, 3, 4}},
  };
  for (const auto &c : cases) {
    image::Walk walked = image::walk(source_of(c.file));
    image::Walk checked = image::check(source_of(c.file));
    EXPECT_TRUE(same(checked.broken, c.expected)) << c.what << ": " << describe(checked.broken);
    if (c.walk_breaks)
      EXPECT_TRUE(same(walked.broken, c.expected)) << c.what << ": " << describe(walked.broken);
    else
      EXPECT_TRUE(walked.broken.ok()) << c.what << ": " << describe(walked.broken);
  }
}

TEST(ImageRecord, TheCheckStopsAtTheFirstBrokenEntryInFileOrder) {
  // Entry 2 has a cut stream, and entry 3 claims 99 bytes but has 11. Walking all the heads before
  // looking at any stream would report entry 3, so the check has to judge an entry's data before
  // it moves on to the next head.
  std::string cut_stream = image_entry_raw(11 + 6, 1, "P", bytes({1, 0, 1, 0, 5, 0}));
  std::string file = image_head(3) + image_entry("A", false, "abcd") + cut_stream +
                     image_entry_raw(99, 0, "C", "");
  image::Walk w = image::check(source_of(file));
  EXPECT_EQ(w.broken.fault, Fault::stream_cut) << describe(w.broken);
  EXPECT_EQ(w.broken.entry, 2u);
  EXPECT_EQ(w.entries, 1u);
}

// The check tells a stream's end from its last bytes; the expander reads all of it. Both agree
// on tails of zeros of either parity, shorter and longer than one block read backwards, and on
// streams that are nothing but zeros or whose last non-zero byte is itself a count.
TEST(ImageRecord, TheCheckJudgesAStreamByItsTailAsTheExpanderDoes) {
  // Reads as 7, the pair 0 3, 9, and the pair 0 0. Behind a non-zero byte, be it a literal or a
  // count, the stream stands between codes, so the zeros that follow settle the matter: an even
  // number forms pairs, an odd one leaves a 0x00 without its count. This body with one more zero
  // ends in three zeros and is cut.
  const std::string body = bytes({7, 0, 3, 9, 0, 0});
  for (std::string stream : {std::string(), body, std::string(bytes({0, 5})), body + "x"})
    for (std::size_t zeros : {0u, 1u, 2u, 3u, 4095u, 4096u, 4097u, 9000u, 9001u}) {
      std::string tail = stream + std::string(zeros, '\0');
      std::string file =
          image_head(1) + image_entry_raw(11 + 4 + static_cast<long long>(tail.size()), 1, "T",
                                          le16(1) + le16(1) + tail);
      image::Entry e = image::parse_entry_head(
          reinterpret_cast<const std::uint8_t *>(file.data()) + 4380, 1, 4380);
      bool whole_by_expansion = image::measure_packed(source_of(file), e).broken.ok();
      bool whole_by_check = image::check(source_of(file)).broken.ok();
      EXPECT_EQ(whole_by_check, whole_by_expansion) << stream.size() << " + " << zeros;
    }
}

TEST(ImageRecord, ReadsGoThroughTheCallbackInBoundedPieces) {
  // A 1 MiB compressed entry: the check streams it in blocks, never asking for it whole.
  std::string picture_data = testing_support::random_bytes(1 << 20, 3, 0.5);
  // Giving each zero its own pair 0, 1 keeps the stream whole whatever byte the picture ends in,
  // so the check has to pass.
  std::string stream;
  for (char ch : picture_data) // a plain stream: every zero as a pair
    stream += ch == 0 ? std::string(bytes({0, 1})) : std::string(1, ch);
  std::string file = image_head(1) + image_entry_raw(11 + 4 + static_cast<long long>(stream.size()),
                                                     1, "BIG", le16(1) + le16(2) + stream);
  std::size_t largest = 0;
  image::Walk w = image::check(source_of(file, &largest));
  EXPECT_TRUE(w.broken.ok()) << describe(w.broken);
  EXPECT_LE(largest, kStreamBlock);

  // The claimed size is large enough for a full head, so the fault must name the failed read and
  // not a cut head.
  image::Walk unreadable = image::walk(failing_source(file.size()));
  EXPECT_EQ(unreadable.broken.fault, Fault::read_failed);
}

TEST(ImageRecord, ExtractionReportsACutStreamAndASinkThatStops) {
  std::string file = image_head(1) + image_entry_raw(11 + 6, 1, "P", bytes({1, 0, 1, 0, 5, 0}));
  image::Entry e =
      image::parse_entry_head(reinterpret_cast<const std::uint8_t *>(file.data()) + 4380, 1, 4380);
  Break broken;
  extracted(file, e, broken);
  EXPECT_EQ(broken.fault, Fault::stream_cut);

  std::string good = fixture("image-two.rec");
  image::Entry first =
      image::parse_entry_head(reinterpret_cast<const std::uint8_t *>(good.data()) + 4380, 1, 4380);
  // Stopping by the sink's choice is a fault of its own, so a caller can tell a picture that was
  // broken off from a whole one.
  Break stopped = image::extract_picture(source_of(good), first,
                                         [](const std::uint8_t *, std::size_t) { return false; });
  EXPECT_EQ(stopped.fault, Fault::sink_stopped);
}

namespace {

// A compressed entry's data is the same however the picture file is cut into pieces: the
// head's 4 bytes stay raw even when a piece ends inside them, and a run of zeros carries over.
TEST(ImageRecord, APackedPictureIsTheSameFedInAnyPieces) {
  // Behind the four raw bytes, 300 zeros become two pairs, 251 + 49, as one pair counts no more
  // than 251 (0xFB). The lone zero before the 7 becomes 0, 1. The last 251 zeros fill one pair
  // exactly and must not leave an empty pair behind it.
  std::string picture =
      bytes({0, 0, 0, 0}) + std::string(300, '\0') + "ab" + bytes({0, 7}) + std::string(251, '\0');
  const std::string expected =
      bytes({0, 0, 0, 0, 0x00, 0xFB, 0x00, 49, 'a', 'b', 0x00, 1, 7, 0x00, 0xFB});
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{5}, picture.size()}) {
    image::PackedPicture packed;
    std::string out;
    for (std::size_t at = 0; at < picture.size(); at += piece) {
      std::size_t n = std::min(piece, picture.size() - at);
      // feed isn't told the size of the buffer, so the room has to come from max_output for this
      // piece's length; the return value says how much of it was used.
      std::vector<std::uint8_t> coded(image::PackedPicture::max_output(n));
      std::size_t k =
          packed.feed(reinterpret_cast<const std::uint8_t *>(picture.data()) + at, n, coded.data());
      out.append(coded.begin(), coded.begin() + static_cast<long>(k));
    }
    // A run of zeros can still be open when the input ends, because another piece might have
    // lengthened it. Without finish those zeros would be missing from the output.
    std::vector<std::uint8_t> tail(image::PackedPicture::max_output(0));
    out.append(tail.begin(), tail.begin() + static_cast<long>(packed.finish(tail.data())));
    EXPECT_EQ(out, expected) << "pieces of " << piece;
  }
}

} // namespace

// An add takes the signature of any version of the tool, and nothing else.
TEST(ImageSignature, TheFamilyLetsOnlyTheVersionVary) {
  auto sig = [](std::string text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  const std::string ours = "VelV\xFEIm11\x1A";
  // The first seven bytes and the closing 0x1A must match. The two between them are the version
  // and needn't be digits, as 2x shows. Bytes behind the tenth don't matter, but nine bytes are
  // too few.
  struct Case {
    std::string head;
    bool taken;
  } cases[] = {
      {ours, true},
      {"VelV\xFEIm10\x1A", true},
      {"VelV\xFEIm2x\x1A"
       "more bytes",
       true},
      {"XelV\xFEIm11\x1A", false},
      {"VelV\xFESp11\x1A", false},
      {"VelV\xFEIm11\x1B", false},
      {ours.substr(0, 9), false},
      {"", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(image::in_signature_family(sig(c.head)), c.taken) << c.head;
}
