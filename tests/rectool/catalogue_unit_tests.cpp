// The catalogue's own pieces: escaping, the page as pieces, the WAV head and the rendering.
#include "rectool/catalogue_page.hpp"
#include "rectool/melody_rendering.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using rectool::catalogue::escaped;

// Invalid input is replaced byte by byte, not sequence by sequence: the two bytes C0 BC give two
// replacements, the surrogate's three bytes give three. A NUL counts as unusable too, which is why
// that row passes its length of 3; a plain literal would end at "a".
TEST(CatalogueEscape, MarkupBecomesTextAndWhatIsNoUtf8BecomesReplacement) {
  // U+FFFD in UTF-8, three bytes long.
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<script>", "&lt;script&gt;"},
      {"\"><img src=x onerror=a()>", "&quot;&gt;&lt;img src=x onerror=a()&gt;"},
      {"a&b 'c'", "a&amp;b &#39;c&#39;"},
      {"안녕 ÇüÉ ░▒▓", "안녕 ÇüÉ ░▒▓"},
      {std::string("\xFF", 1) + "x", kReplacement + "x"},
      {"\xC0\xBC", kReplacement + kReplacement},                    // an overlong "<"
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement}, // a surrogate
      {"\xE2\x82", kReplacement + kReplacement},                    // cut short
      {std::string("a\0b", 3), "a" + kReplacement + "b"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(escaped(c.in), c.out) << c.in;
}

TEST(CataloguePage, ThePageComesInPiecesAndEndsWhole) {
  std::string html;
  std::size_t pieces = 0;
  // The sink is called during the calls on page below, so html and pieces must outlive it.
  // Returning true tells the page that the text was taken.
  rectool::catalogue::Page page([&](std::string_view text) {
    html += text;
    ++pieces;
    return true;
  });
  page.begin("Catalogue of <x>", 1);
  rectool::catalogue::RecordHead head;
  head.anchor = "record-1";
  head.file = "A.REC";
  head.kind = "image record";
  head.counts = "4000 pictures";
  // The contents are built in nested order: a record opens, its entries follow, then the record
  // closes and the whole list closes.
  page.toc_record(head, "entries");
  for (int i = 1; i <= 4000; ++i)
    page.toc_entry({"image-" + std::to_string(i), std::to_string(i) + " <b>"});
  page.toc_end_record();
  page.toc_end();
  page.end();
  EXPECT_TRUE(page.ok());
  EXPECT_GT(pieces, 4u); // written as it goes, not held whole
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<title>Catalogue of &lt;x&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"#image-4000\">4000 &lt;b&gt;</a>"), std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");

  // A sink that refuses from the start: begin and end can still be called, and the failure is read
  // from ok() afterwards.
  rectool::catalogue::Page refused([](std::string_view) { return false; });
  refused.begin("x", 0);
  refused.end();
  EXPECT_FALSE(refused.ok());
}

TEST(CatalogueWave, TheHeadSaysTheFramesRateAndChannels) {
  std::uint8_t head[rectool::kWaveHeadSize];
  // 1000 frames of 2 channels at 2 bytes a sample are 4000 data bytes, so the size at 4 is 36 +
  // 4000 = 4036 and the byte rate at 28 is 44100 * 4 = 176400.
  rectool::wave_head(head, 1000, 2, 44100);
  // Reads four bytes little-endian. The top byte is widened to unsigned before its shift, since a
  // value of 128 or more shifted by 24 does not fit an int.
  auto u32 = [&](int at) {
    return head[at] | head[at + 1] << 8 | head[at + 2] << 16 | std::uint32_t{head[at + 3]} << 24;
  };
  EXPECT_EQ(std::string(reinterpret_cast<char *>(head), 4), "RIFF");
  EXPECT_EQ(u32(4), 36u + 4000);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(head + 8), 8), "WAVEfmt ");
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u32(28), 44100u * 4);
  EXPECT_EQ(head[22], 2);
  EXPECT_EQ(head[34], 16);
  EXPECT_EQ(u32(40), 4000u);
}

TEST(CatalogueRendering, TheSampleTuneRendersAndNoiseIsSaidToBeUnplayable) {
  std::string mod = testing_support::read_file(std::string(SAMPLES_DIR) + "/tunebind/tune.mod");
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(mod.data()),
                                      mod.size());
  std::string wav;
  rectool::Rendered rendered;
  // An empty answer means success; otherwise the string is the reason. The 2.0 bounds the length
  // in seconds, as the check on seconds() below shows.
  std::string why = rectool::render_melody(
      bytes, 2.0,
      [&](const std::uint8_t *data, std::size_t n) {
        wav.append(reinterpret_cast<const char *>(data), n);
        return true;
      },
      rendered);
  // Built without libopenmpt, the call must give that reason and hand nothing to the sink, not
  // even a head.
  if (!rectool::can_render_melodies()) {
    EXPECT_NE(why.find("without libopenmpt"), std::string::npos) << why;
    EXPECT_TRUE(wav.empty());
    return;
  }
  ASSERT_EQ(why, "");
  EXPECT_GT(rendered.frames, 0u);
  EXPECT_LE(rendered.seconds(), 2.0);
  // A frame takes 4 bytes here, two channels of 16 bits, behind the one head.
  EXPECT_EQ(wav.size(), rectool::kWaveHeadSize + rendered.frames * 4);
  // Not all silence: the tune plays, and always to the same bytes.
  EXPECT_NE(wav.find_first_not_of('\0', rectool::kWaveHeadSize), std::string::npos);
  std::string again;
  rectool::render_melody(
      bytes, 2.0,
      [&](const std::uint8_t *data, std::size_t n) {
        again.append(reinterpret_cast<const char *>(data), n);
        return true;
      },
      rendered);
  EXPECT_EQ(again, wav);

  std::string noise = testing_support::random_bytes(3000, 7);
  std::span<const std::uint8_t> junk(reinterpret_cast<const std::uint8_t *>(noise.data()),
                                     noise.size());
  wav.clear();
  // This sink accepts everything, so a reason can come only from the input itself.
  why = rectool::render_melody(
      junk, 2.0, [&](const std::uint8_t *, std::size_t) { return true; }, rendered);
  EXPECT_NE(why, "");
  // A sink that refuses stops the rendering with its own words.
  why = rectool::render_melody(
      bytes, 2.0, [](const std::uint8_t *, std::size_t) { return false; }, rendered);
  EXPECT_EQ(why, "the rendering cannot be written");
}

} // namespace
