// The built-in Hangul font: the rows the record format fixes, the set layout and forms, and how
// the parts of the 11172 syllables sit together when composed.
#include "formats/han8x10.hpp"
#include "formats/han8x10_compose.hpp"
#include "formats/han8x10_sheet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace formats;
using Rows = std::array<std::uint8_t, kGlyphRows>;

Rows glyph(std::size_t g) {
  Rows rows{};
  std::copy_n(kFontTable.begin() + std::ptrdiff_t(g * kGlyphRows), kGlyphRows, rows.begin());
  return rows;
}

struct Box {
  int top = kGlyphRows, bottom = -1, left = 8, right = -1;
  int width() const { return right - left + 1; }
};

Box box_of(const Rows &rows) {
  Box box;
  for (int row = 0; row < int(kGlyphRows); ++row)
    for (int col = 0; col < 8; ++col)
      if (rows[row] & (0x80 >> col)) {
        box.top = std::min(box.top, row);
        box.bottom = std::max(box.bottom, row);
        box.left = std::min(box.left, col);
        box.right = std::max(box.right, col);
      }
  return box;
}

struct SetRange {
  std::size_t first, size;
};
SetRange initial_set(std::size_t s) {
  return {initial_glyph(s, 0), kInitialSetSize};
}
SetRange vowel_set(std::size_t s) {
  return {vowel_glyph(s, 0), kVowelSetSize};
}
SetRange final_set(std::size_t s) {
  return {final_glyph(s, 0), kFinalSetSize};
}

std::vector<SetRange> all_sets() {
  std::vector<SetRange> sets;
  for (std::size_t s = 1; s <= kInitialSetCount; ++s)
    sets.push_back(initial_set(s));
  for (std::size_t s = 1; s <= kVowelSetCount; ++s)
    sets.push_back(vowel_set(s));
  for (std::size_t s = 1; s <= kFinalSetCount; ++s)
    sets.push_back(final_set(s));
  return sets;
}

// ---- the drawings --------------------------------------------------------------------

std::string band(const std::string &row, int rows = 10) {
  std::string text;
  for (int r = 0; r < rows; ++r)
    text += row + "\n";
  return text;
}

TEST(FontDrawing, BandsReadLeftToRightThenDown) {
  std::string drawing = " label\n" + band("#......# ........") + "\n" + band(".#.#.#.#  ");
  auto glyphs = han8x10_sheet::parse<3>(drawing);
  EXPECT_EQ(glyphs[0][9], 0x81);
  EXPECT_EQ(glyphs[1][0], 0x00);
  EXPECT_EQ(glyphs[2][4], 0x55);
}

std::string refusal(const std::string &drawing) {
  try {
    han8x10_sheet::parse<2>(drawing);
  } catch (const char *why) {
    return why;
  }
  return "accepted";
}

TEST(FontDrawing, MalformedDrawingsAreRefused) {
  const std::string kWhole =
      "a pixel line must hold whole 8-character glyph rows with one space between them";
  const std::string kTen = "a band must have exactly ten pixel lines";
  const struct {
    std::string drawing, why;
  } cases[] = {
      {band("#......"), kWhole},
      {band("#.......#"), kWhole},
      {band("#.......  ........"), kWhole},
      {band("#...x... ........"), "a glyph row must be 8 characters of '#' and '.'"},
      {band("#....... ........", 9), kTen},
      {band("#....... ........", 5) + "label\n" + band("#....... ........", 5), kTen},
      {band("#.......") + band("........", 3), kTen},
      {band("#.......", 5) + band("........ ........", 5),
       "every line of a band must hold the same number of glyphs"},
      {band("#.......") + band("........ ........"), "the drawing holds more glyphs than its set"},
      {band("#......."), "the drawing holds fewer glyphs than its set"},
      {band("#....... ........"), "accepted"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(refusal(c.drawing), c.why) << c.drawing;
}

// ---- the font block --------------------------------------------------------------------

TEST(FontLayout, FixedGlyphsHaveTheirRows) {
  struct Fixed {
    std::size_t glyph;
    Rows rows;
  };
  const Fixed fixed[] = {
      {1, {0xE0, 0x10, 0x10, 0x10}},
      {13, {0xF0, 0x60, 0x90, 0x90}},
      {21, {0x7C, 0x02, 0x02}},
      {73, {0xF0, 0x60, 0x90}},
      {141, {0xE0, 0x10, 0x10}},
      {161, {0x02, 0x02, 0x03, 0x02, 0x02, 0x02, 0x02}},
      {169, {0, 0, 0, 0, 0x08, 0xFF}},
      {174, {0, 0, 0, 0, 0, 0xFF, 0x08, 0x08}},
      {181, {0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02}},
      {205, {0x02, 0x02, 0x03, 0x02, 0x02, 0x02}},
      {249, {0, 0, 0, 0, 0, 0, 0, 0x3C, 0x02, 0x02}},
      {264, {0, 0, 0, 0, 0, 0, 0, 0x3E, 0x22, 0x1E}},
      {333, {0, 0, 0, 0, 0, 0, 0, 0x7C, 0x02, 0x02}},
  };
  for (const Fixed &f : fixed)
    EXPECT_EQ(glyph(f.glyph), f.rows) << "glyph " << f.glyph;
}

TEST(FontLayout, ExactlyTheFirstGlyphOfEverySetIsBlank) {
  const std::set<std::size_t> blanks{0,   20,  40,  60,  80,  100, 120, 140,
                                     160, 182, 204, 226, 248, 276, 304, 332};
  for (std::size_t g = 0; g < kGlyphCount; ++g)
    EXPECT_EQ(glyph(g) == Rows{}, blanks.count(g) == 1) << "glyph " << g;
  for (const SetRange &set : all_sets())
    EXPECT_EQ(blanks.count(set.first), 1u) << "set at glyph " << set.first;
}

TEST(FontLayout, RepeatedSetsAreByteIdentical) {
  const std::pair<SetRange, SetRange> same[] = {
      {initial_set(3), initial_set(2)}, {initial_set(5), initial_set(4)},
      {initial_set(6), initial_set(1)}, {initial_set(7), initial_set(2)},
      {vowel_set(2), vowel_set(1)},     {vowel_set(4), vowel_set(3)},
      {final_set(3), final_set(2)},
  };
  for (const auto &[copy, original] : same)
    for (std::size_t i = 0; i < copy.size; ++i)
      EXPECT_EQ(glyph(copy.first + i), glyph(original.first + i)) << "glyph " << copy.first + i;
}

// Sets 4 and 8 are set 1 but for the letters they draw three rows tall.
TEST(FontLayout, InitialSets4And8DifferFromSet1OnlyInTheirShorterLetters) {
  const std::pair<std::size_t, std::set<std::size_t>> sets[] = {
      {4, {ini::J}},
      {8,
       {ini::G, ini::GG, ini::N, ini::D, ini::DD, ini::M, ini::S, ini::SS, ini::NG, ini::J,
        ini::P}},
  };
  for (const auto &[set, shorter] : sets)
    for (std::size_t letter = 1; letter < kInitialSetSize; ++letter) {
      Rows base = glyph(initial_glyph(1, letter));
      Rows own = glyph(initial_glyph(set, letter));
      EXPECT_EQ(own != base, shorter.count(letter) == 1) << "set " << set << " letter " << letter;
      if (shorter.count(letter)) {
        EXPECT_EQ(box_of(own).top, 0) << "set " << set << " letter " << letter;
        EXPECT_EQ(box_of(own).bottom, 2) << "set " << set << " letter " << letter;
      }
    }
}

TEST(FontLayout, NoTwoLettersOfASetAlike) {
  for (const SetRange &set : all_sets())
    for (std::size_t a = 1; a < set.size; ++a)
      for (std::size_t b = a + 1; b < set.size; ++b)
        EXPECT_NE(glyph(set.first + a), glyph(set.first + b))
            << "glyphs " << set.first + a << " and " << set.first + b;
}

// ---- the form of each set ----------------------------------------------------------------

struct Bounds {
  int top_min, bottom_max, left_min, right_max;
};

void expect_within(std::size_t g, const Bounds &b) {
  Box box = box_of(glyph(g));
  EXPECT_GE(box.top, b.top_min) << "glyph " << g;
  EXPECT_LE(box.bottom, b.bottom_max) << "glyph " << g;
  EXPECT_GE(box.left, b.left_min) << "glyph " << g;
  EXPECT_LE(box.right, b.right_max) << "glyph " << g;
}

TEST(FontForms, InitialsStayInTheirCorner) {
  for (std::size_t set : {1, 4, 8})
    for (std::size_t letter = 1; letter < kInitialSetSize; ++letter)
      expect_within(initial_glyph(set, letter), {0, letter == ini::JJ ? 2 : 3, 0, 4});
  for (std::size_t letter = 1; letter < kInitialSetSize; ++letter)
    expect_within(initial_glyph(2, letter), {0, 3, 1, 6});
}

TEST(FontForms, MostWideInitialsAreThreeRowsTall) {
  int three_rows = 0;
  for (std::size_t letter = 1; letter < kInitialSetSize; ++letter)
    three_rows += box_of(glyph(initial_glyph(2, letter))).bottom == 2;
  EXPECT_GT(three_rows, int(kInitialSetSize - 1) / 2);
}

constexpr std::initializer_list<std::size_t> kUprightVowels{
    vow::A, vow::AE, vow::YA, vow::YAE, vow::EO, vow::E, vow::YEO, vow::YE, vow::I};
constexpr std::initializer_list<std::size_t> kJoinedVowels{vow::WA, vow::WAE, vow::OE, vow::WEO,
                                                           vow::WE, vow::WI,  vow::UI};

// Long forms without a final, short forms ending at row 5 over one.
TEST(FontForms, VowelsHaveTheirLongAndShortForms) {
  struct Form {
    std::size_t set;
    int upright_bottom;
    Bounds o_yo, u_yu, eu;
    int joined_bottom_max;
  };
  const Form forms[] = {{1, 6, {4, 5, 0, 7}, {5, 7, 0, 7}, {5, 5, 0, 7}, 7},
                        {3, 5, {4, 5, 0, 7}, {4, 5, 0, 7}, {4, 4, 0, 7}, 5}};
  for (const Form &form : forms) {
    for (std::size_t letter : kUprightVowels) {
      Box box = box_of(glyph(vowel_glyph(form.set, letter)));
      EXPECT_EQ(box.top, 0) << "set " << form.set << " vowel " << letter;
      EXPECT_EQ(box.bottom, form.upright_bottom) << "set " << form.set << " vowel " << letter;
      EXPECT_GE(box.left, 4) << "set " << form.set << " vowel " << letter;
    }
    for (std::size_t letter : kJoinedVowels) {
      Box box = box_of(glyph(vowel_glyph(form.set, letter)));
      EXPECT_EQ(box.top, 0) << "set " << form.set << " vowel " << letter;
      EXPECT_LE(box.bottom, form.joined_bottom_max) << "set " << form.set << " vowel " << letter;
    }
    for (std::size_t letter : {vow::O, vow::YO})
      expect_within(vowel_glyph(form.set, letter), form.o_yo);
    for (std::size_t letter : {vow::U, vow::YU})
      expect_within(vowel_glyph(form.set, letter), form.u_yu);
    expect_within(vowel_glyph(form.set, vow::EU), form.eu);
    EXPECT_EQ(box_of(glyph(vowel_glyph(form.set, vow::EU))).top, form.eu.top_min);
  }
}

constexpr std::initializer_list<std::size_t> kSingleFinals{fin::G, fin::N, fin::D,  fin::L, fin::M,
                                                           fin::B, fin::S, fin::NG, fin::J, fin::CH,
                                                           fin::K, fin::T, fin::P,  fin::H};

bool is_single_final(std::size_t letter) {
  return std::find(kSingleFinals.begin(), kSingleFinals.end(), letter) != kSingleFinals.end();
}

// Rows 6 to 9, all standing on row 9; single letters and pairs in their columns.
TEST(FontForms, FinalsSitOnTheBaselineInTheirColumns) {
  struct Form {
    std::size_t set;
    Bounds single, pair;
  };
  const Form forms[] = {{1, {6, 9, 2, 6}, {6, 9, 1, 6}},
                        {2, {6, 9, 2, 6}, {6, 9, 2, 7}},
                        {4, {6, 9, 1, 6}, {6, 9, 1, 6}}};
  for (const Form &form : forms)
    for (std::size_t letter = 1; letter < kFinalSetSize; ++letter) {
      std::size_t g = final_glyph(form.set, letter);
      expect_within(g, is_single_final(letter) ? form.single : form.pair);
      EXPECT_EQ(box_of(glyph(g)).bottom, 9) << "glyph " << g;
    }
}

TEST(FontForms, SingleFinalsUnderOAndUAreOneColumnWider) {
  for (std::size_t letter : kSingleFinals)
    EXPECT_EQ(box_of(glyph(final_glyph(4, letter))).width(),
              box_of(glyph(final_glyph(1, letter))).width() + 1)
        << "final " << letter;
}

TEST(FontForms, UprightStrokesShareTheirColumn) {
  int column = box_of(glyph(vowel_glyph(1, vow::I))).left;
  for (std::size_t set : {1, 3})
    for (std::size_t letter : {vow::A, vow::YA, vow::EO, vow::YEO, vow::WA, vow::OE, vow::WEO,
                               vow::WI, vow::UI, vow::I}) {
      Rows rows = glyph(vowel_glyph(set, letter));
      for (int row = 0; row <= (set == 1 ? 6 : 5); ++row)
        EXPECT_TRUE(rows[row] & (0x80 >> column)) << "set " << set << " vowel " << letter;
    }
}

// ---- composing -------------------------------------------------------------------------

TEST(FontCompose, SyllablesTakeTheirSets) {
  struct Case {
    char32_t syllable;
    han8x10_compose::SyllableGlyphs glyphs;
  };
  const Case cases[] = {
      {U'가', {1, 161, 248}},   {U'각', {101, 205, 249}}, {U'고', {21, 169, 332}},
      {U'구', {41, 174, 332}},  {U'과', {61, 170, 248}},  {U'궈', {81, 175, 276}},
      {U'곽', {141, 214, 249}}, {U'나', {3, 183, 248}},   {U'난', {103, 227, 252}},
      {U'흙', {139, 245, 341}}, {U'뷁', {148, 242, 313}}, {U'힣', {119, 247, 303}},
  };
  for (const Case &c : cases) {
    han8x10_compose::SyllableGlyphs got = han8x10_compose::glyphs_of(c.syllable);
    EXPECT_EQ(got.initial, c.glyphs.initial) << std::hex << unsigned(c.syllable);
    EXPECT_EQ(got.vowel, c.glyphs.vowel) << std::hex << unsigned(c.syllable);
    EXPECT_EQ(got.final_part, c.glyphs.final_part) << std::hex << unsigned(c.syllable);
  }
}

// Each row with its pixels grown by one in every direction, rows above and below included.
Rows grown(const Rows &rows) {
  Rows wide{};
  for (std::size_t r = 0; r < kGlyphRows; ++r)
    wide[r] = std::uint8_t(rows[r] | (rows[r] << 1) | (rows[r] >> 1));
  Rows out = wide;
  for (std::size_t r = 0; r < kGlyphRows; ++r) {
    if (r > 0)
      out[r] |= wide[r - 1];
    if (r + 1 < kGlyphRows)
      out[r] |= wide[r + 1];
  }
  return out;
}

bool meet(const Rows &a, const Rows &b) {
  for (std::size_t r = 0; r < kGlyphRows; ++r)
    if (a[r] & b[r])
      return true;
  return false;
}

// The ceilings are the figures the font reached: a change of a glyph may lower them, never
// raise them. Parts touch where a pixel of one is next to (or on a corner of) one of another.
TEST(FontCompose, PartsOfSyllablesSeldomOverlapOrTouch) {
  constexpr int kOverlappingCeiling = 224;
  constexpr int kTouchingCeiling = 6562;
  int overlapping = 0, touching = 0;
  for (char32_t c = han8x10_compose::kFirstSyllable;
       c < han8x10_compose::kFirstSyllable + han8x10_compose::kSyllableCount; ++c) {
    han8x10_compose::SyllableGlyphs parts = han8x10_compose::glyphs_of(c);
    Rows initial = glyph(parts.initial), vowel = glyph(parts.vowel),
         final_part = glyph(parts.final_part);
    if (meet(initial, vowel) || meet(initial, final_part) || meet(vowel, final_part))
      ++overlapping;
    else if (meet(grown(initial), vowel) || meet(grown(initial), final_part) ||
             meet(grown(vowel), final_part))
      ++touching;
  }
  RecordProperty("overlapping", overlapping);
  RecordProperty("touching", touching);
  std::printf("syllables with overlapping parts: %d, with touching parts: %d\n", overlapping,
              touching);
  EXPECT_LE(overlapping, kOverlappingCeiling);
  EXPECT_LE(touching, kTouchingCeiling);
}

} // namespace
