// The built-in Hangul font: the rows the record format fixes, the set layout and forms, and how
// the parts of the 11172 syllables sit together when composed.
#include "formats/han8x10.hpp"
#include "formats/han8x10_compose.hpp"
#include "formats/han8x10_sheet.hpp"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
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

// Under the flat vowels the single finals grow one column to the left; ㅂ grows two, as under
// the uprights it keeps a column short of theirs (its legs would run on from the upright) and
// under the flat vowels it spans columns 1-6 as its neighbours do.
TEST(FontForms, SingleFinalsUnderOAndUAreWider) {
  for (std::size_t letter : kSingleFinals) {
    Box narrow = box_of(glyph(final_glyph(1, letter)));
    Box wide = box_of(glyph(final_glyph(4, letter)));
    EXPECT_EQ(wide.left, 1) << "final " << letter;
    EXPECT_EQ(wide.width(), narrow.width() + (letter == fin::B ? 2 : 1)) << "final " << letter;
  }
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

// A glyph moved up by `by` rows, what passes the top dropped.
Rows raised(const Rows &rows, std::size_t by) {
  Rows out{};
  std::copy(rows.begin() + std::ptrdiff_t(by), rows.end(), out.begin());
  return out;
}

int single_column(std::uint8_t row) {
  for (int col = 0; col < 8; ++col)
    if (row == (0x80 >> col))
      return col;
  return -1;
}

// Over a flat vowel ㅊ is the set's ㅈ under a tick, four rows as ㅎ, its tick in ㅎ's column,
// so that its ㅅ keeps both legs and 초 추 do not read as a capped ㅠ.
TEST(FontForms, WideChieutIsTheWideJieutUnderATick) {
  Rows chieut = glyph(initial_glyph(2, ini::CH));
  Rows hieut = glyph(initial_glyph(2, ini::H));
  EXPECT_EQ(raised(chieut, 1), glyph(initial_glyph(2, ini::J)));
  EXPECT_NE(single_column(chieut[0]), -1);
  EXPECT_EQ(single_column(chieut[0]), single_column(hieut[0]));
}

// Beside an upright and over the joined vowels ㅅ is a chevron as it is over the flat vowels
// and as a final: a one-pixel apex whose legs part below it, not a block on two legs.
TEST(FontForms, InitialSiotRisesToAOnePixelApex) {
  for (std::size_t set : {1, 4, 8}) {
    Rows siot = glyph(initial_glyph(set, ini::S));
    Box box = box_of(siot);
    EXPECT_NE(single_column(siot[box.top]), -1) << "set " << set;
    EXPECT_EQ(std::popcount(siot[box.bottom]), 2) << "set " << set;
    EXPECT_GE(box.width(), 4) << "set " << set;
  }
}

// Under the flat vowels the tick of ㅊ and ㅎ stands beside the stem of ㅗ and the leg of ㅜ,
// not under them, so that 좋 and 꽃 show no cross through the vowel's bar.
TEST(FontForms, FinalTicksUnderTheFlatVowelsMissTheirStems) {
  int stem = single_column(glyph(vowel_glyph(3, vow::O))[4]);
  int leg = single_column(glyph(vowel_glyph(3, vow::U))[5]);
  ASSERT_NE(stem, -1);
  for (std::size_t letter : {fin::CH, fin::H}) {
    Rows rows = glyph(final_glyph(4, letter));
    int tick = single_column(rows[box_of(rows).top]);
    EXPECT_NE(tick, -1) << "final " << letter;
    EXPECT_NE(tick, stem) << "final " << letter;
    EXPECT_NE(tick, leg) << "final " << letter;
  }
}

// Where the set is six columns wide its ㄹ is too, and its top stroke as long as the one of ㄷ
// nearly, so that 로 stands as wide as 도 and 토.
TEST(FontForms, WideRieulSpansTheColumnsOfItsSet) {
  for (std::size_t g : {initial_glyph(2, ini::R), final_glyph(4, fin::L)}) {
    Rows rows = glyph(g);
    Box box = box_of(rows);
    EXPECT_EQ(box.left, 1) << "glyph " << g;
    EXPECT_EQ(box.right, 6) << "glyph " << g;
    EXPECT_GE(std::popcount(rows[box.top]), 5) << "glyph " << g;
  }
}

// Over a flat vowel the five-column doubled initials sit in the same columns, centred on the
// stem of ㅗ and ㅜ.
TEST(FontForms, WideDoubledInitialsShareTheirColumns) {
  int stem = single_column(glyph(vowel_glyph(1, vow::O))[4]);
  for (std::size_t letter : {ini::DD, ini::BB, ini::SS, ini::JJ}) {
    Box box = box_of(glyph(initial_glyph(2, letter)));
    EXPECT_EQ(box.left, stem - 2) << "initial " << letter;
    EXPECT_EQ(box.right, stem + 2) << "initial " << letter;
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

// ---- how the parts of a syllable meet ---------------------------------------------------

// How close two parts come: sharing a pixel, side by side or one above the other, only corner
// to corner, or not at all. A syllable takes the closest of its three pairs of parts.
enum class Contact { kClear, kCorner, kEdge, kOverlap };

Rows moved(const Rows &rows, int down, int right) {
  Rows out{};
  for (int r = 0; r < int(kGlyphRows); ++r) {
    int from = r - down;
    if (from < 0 || from >= int(kGlyphRows))
      continue;
    out[r] = std::uint8_t(right >= 0 ? rows[from] >> right : rows[from] << -right);
  }
  return out;
}

bool meet(const Rows &a, const Rows &b) {
  for (std::size_t r = 0; r < kGlyphRows; ++r)
    if (a[r] & b[r])
      return true;
  return false;
}

bool meet_moved(const Rows &a, const Rows &b, std::initializer_list<std::pair<int, int>> moves) {
  for (auto [down, right] : moves)
    if (meet(moved(a, down, right), b))
      return true;
  return false;
}

Contact contact(const Rows &a, const Rows &b) {
  if (meet(a, b))
    return Contact::kOverlap;
  if (meet_moved(a, b, {{0, 1}, {0, -1}, {1, 0}, {-1, 0}}))
    return Contact::kEdge;
  if (meet_moved(a, b, {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}))
    return Contact::kCorner;
  return Contact::kClear;
}

Contact contact(const han8x10_compose::SyllableGlyphs &parts) {
  Rows initial = glyph(parts.initial), vowel = glyph(parts.vowel),
       final_part = glyph(parts.final_part);
  return std::max(
      {contact(initial, vowel), contact(initial, final_part), contact(vowel, final_part)});
}

TEST(FontContact, PartsMeetByTheirClosestPixels) {
  auto at = [](std::initializer_list<std::pair<int, int>> pixels) {
    Rows rows{};
    for (auto [row, col] : pixels)
      rows[row] |= std::uint8_t(0x80 >> col);
    return rows;
  };
  const struct {
    Rows a, b;
    Contact expected;
  } cases[] = {
      {at({{4, 4}}), at({{4, 4}}), Contact::kOverlap},
      {at({{4, 4}}), at({{4, 5}}), Contact::kEdge},
      {at({{4, 4}}), at({{4, 3}}), Contact::kEdge},
      {at({{4, 4}}), at({{5, 4}}), Contact::kEdge},
      {at({{0, 7}}), at({{1, 7}}), Contact::kEdge},
      {at({{4, 4}}), at({{5, 5}}), Contact::kCorner},
      {at({{9, 0}}), at({{8, 1}}), Contact::kCorner},
      {at({{4, 4}}), at({{4, 6}}), Contact::kClear},
      {at({{4, 4}}), at({{6, 4}}), Contact::kClear},
      {at({{0, 7}}), at({{1, 0}}), Contact::kClear}, // rows do not wrap into each other
      {at({{9, 3}}), at({{0, 3}}), Contact::kClear}, // nor does the cell top to bottom
      {at({{4, 4}, {0, 0}}), at({{5, 5}, {0, 1}}), Contact::kEdge},
      {at({{4, 4}, {0, 0}}), at({{5, 5}, {0, 0}}), Contact::kOverlap},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(contact(c.a, c.b), c.expected);
    EXPECT_EQ(contact(c.b, c.a), c.expected);
  }
}

// Three-byte UTF-8 sequences (all the syllable block needs) with line ends between them; anything
// else leaves the text undecoded and empty.
std::u32string decode_syllable_text(const std::string &text) {
  std::u32string decoded;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(text[k])); };
    if (byte(i) == '\n') {
      ++i;
      continue;
    }
    if ((byte(i) & 0xF0) != 0xE0 || i + 2 >= text.size())
      return {};
    decoded += ((byte(i) & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    i += 3;
  }
  return decoded;
}

// The 2350 precomposed syllables of KS X 1001, the ones common text is written in.
std::u32string common_syllables() {
  std::ifstream in(FONT_FIXTURE_DIR "/ksx1001_syllables.txt", std::ios::binary);
  return decode_syllable_text(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

TEST(FontContact, CommonSyllablesAreTheKsX1001Set) {
  std::u32string common = common_syllables();
  ASSERT_EQ(common.size(), 2350u);
  EXPECT_TRUE(std::is_sorted(common.begin(), common.end()));
  EXPECT_EQ(std::adjacent_find(common.begin(), common.end()), common.end());
  for (char32_t c : common)
    EXPECT_TRUE(han8x10_compose::is_syllable(c)) << std::hex << unsigned(c);
  for (char32_t c : {U'가', U'각', U'똘', U'꽃', U'힝'})
    EXPECT_NE(common.find(c), std::u32string::npos) << std::hex << unsigned(c);
  for (char32_t c : {U'갃', U'똠', U'쌰', U'힣'})
    EXPECT_EQ(common.find(c), std::u32string::npos) << std::hex << unsigned(c);
}

struct Iconv {
  iconv_t cd = iconv_open("UTF-8", "EUC-KR");
  ~Iconv() {
    if (cd != iconv_t(-1))
      iconv_close(cd);
  }
};

// The fixture against the C library's own EUC-KR decoder, where it has one.
TEST(FontContact, CommonSyllablesFixtureIsWhatIconvDecodes) {
  Iconv converter;
  if (converter.cd == iconv_t(-1))
    GTEST_SKIP() << "this C library has no EUC-KR converter";
  std::string euc_kr;
  for (int row = 0xB0; row <= 0xC8; ++row)
    for (int cell = 0xA1; cell <= 0xFE; ++cell)
      euc_kr += {char(row), char(cell)};
  std::string utf8(euc_kr.size() * 2, '\0');
  char *in = euc_kr.data(), *out = utf8.data();
  std::size_t in_left = euc_kr.size(), out_left = utf8.size();
  ASSERT_NE(iconv(converter.cd, &in, &in_left, &out, &out_left), std::size_t(-1));
  ASSERT_EQ(in_left, 0u);
  utf8.resize(utf8.size() - out_left);
  EXPECT_EQ(utf8.size(), 3 * 2350u);
  std::u32string decoded = decode_syllable_text(utf8);
  EXPECT_TRUE(decoded == common_syllables());
}

std::u32string all_syllables() {
  std::u32string all;
  for (char32_t c = han8x10_compose::kFirstSyllable;
       c < han8x10_compose::kFirstSyllable + han8x10_compose::kSyllableCount; ++c)
    all += c;
  return all;
}

// The doubled initials that need column 4 on row 2 (ㄲ ㅃ ㅆ ㅉ; ㄸ does without) meet the tick
// that ㅔ and ㅖ draw there between their uprights: eight columns leave no room for both while
// these initials also serve ㅏ ㅑ ㅣ. Those 4 x 2 x 28 syllables are the only overlaps.
bool overlap_is_forced(char32_t c) {
  std::size_t index = c - han8x10_compose::kFirstSyllable;
  std::size_t initial = index / (21 * 28) + 1, vowel = index / 28 % 21 + 1;
  bool doubled =
      initial == ini::GG || initial == ini::BB || initial == ini::SS || initial == ini::JJ;
  return doubled && (vowel == vow::E || vowel == vow::YE);
}

using ContactFigures = std::array<int, 4>; // syllables by the closest contact of their parts

ContactFigures contact_figures(const std::u32string &syllables) {
  ContactFigures figures{};
  for (char32_t c : syllables)
    ++figures[std::size_t(contact(han8x10_compose::glyphs_of(c)))];
  return figures;
}

TEST(FontContact, PartsOverlapExactlyWhereTheCellForcesIt) {
  int forced = 0;
  for (char32_t c : all_syllables()) {
    bool overlaps = contact(han8x10_compose::glyphs_of(c)) == Contact::kOverlap;
    forced += overlap_is_forced(c);
    EXPECT_EQ(overlaps, overlap_is_forced(c)) << std::hex << unsigned(c);
  }
  EXPECT_EQ(forced, 224);
}

// Where parts only come close is a matter of how the letters read, not a count to keep down:
// those figures are printed for whoever redraws a glyph to weigh beside the preview sheets.
TEST(FontContact, TouchFiguresOfAllAndOfCommonSyllables) {
  const std::pair<const char *, std::u32string> sets[] = {{"all", all_syllables()},
                                                          {"common", common_syllables()}};
  for (const auto &[name, syllables] : sets) {
    ContactFigures figures = contact_figures(syllables);
    int overlap = figures[std::size_t(Contact::kOverlap)];
    int edge = figures[std::size_t(Contact::kEdge)];
    int corner = figures[std::size_t(Contact::kCorner)];
    std::printf("%-6s %5zu syllables: %4d overlap, %4d edge contact, %4d corner contact only\n",
                name, syllables.size(), overlap, edge, corner);
    std::string key = name;
    RecordProperty(key + "_overlap", overlap);
    RecordProperty(key + "_edge", edge);
    RecordProperty(key + "_corner", corner);
    int forced = 0;
    for (char32_t c : syllables)
      forced += overlap_is_forced(c);
    EXPECT_EQ(overlap, forced) << name;
  }
}

} // namespace
