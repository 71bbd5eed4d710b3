// The built-in 8x10 Hangul letter-part font written into every new image record file.
//
// 360 glyphs of ten row bytes (top row first, bit 7 the leftmost pixel): 8 sets of initial
// consonants, 4 of vowels and 4 of final consonants, each set starting with a blank glyph for an
// absent part. A syllable is drawn by OR-ing one glyph of each kind into one cell; the sets are
// the places and sizes a letter takes beside the others (see han8x10_compose.hpp). The glyphs
// are drawn in han8x10_glyphs.hpp and turned into the table here, at compile time.
#pragma once

#include "glyph_cell.hpp"
#include "han8x10_glyphs.hpp"
#include "han8x10_sheet.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace formats {

inline constexpr std::size_t kGlyphCount = 360;

inline constexpr std::size_t kInitialSetCount = 8;
inline constexpr std::size_t kInitialSetSize = 20;
inline constexpr std::size_t kVowelFirstGlyph = 160;
inline constexpr std::size_t kVowelSetCount = 4;
inline constexpr std::size_t kVowelSetSize = 22;
inline constexpr std::size_t kFinalFirstGlyph = 248;
inline constexpr std::size_t kFinalSetCount = 4;
inline constexpr std::size_t kFinalSetSize = 28;

// Letters as their place within a set; 0 is the blank glyph that stands for no letter.
// clang-format off
namespace ini {
enum : std::size_t { G = 1, GG, N, D, DD, R, M, B, BB, S, SS, NG, J, JJ, CH, K, T, P, H };
}
namespace vow {
enum : std::size_t {
  A = 1, AE, YA, YAE, EO, E, YEO, YE, O, WA, WAE, OE, YO, U, WEO, WE, WI, YU, EU, UI, I
};
}
namespace fin {
enum : std::size_t {
  G = 1, GG, GS, N, NJ, NH, D, L, LG, LM, LB, LS, LT, LP, LH, M, B, BS, S, SS, NG, J, CH, K, T, P, H
};
}
// clang-format on

// Glyph numbers, sets counted from 1.
constexpr std::size_t initial_glyph(std::size_t set, std::size_t letter) {
  return (set - 1) * kInitialSetSize + letter;
}
constexpr std::size_t vowel_glyph(std::size_t set, std::size_t letter) {
  return kVowelFirstGlyph + (set - 1) * kVowelSetSize + letter;
}
constexpr std::size_t final_glyph(std::size_t set, std::size_t letter) {
  return kFinalFirstGlyph + (set - 1) * kFinalSetSize + letter;
}

namespace han8x10_build {

using han8x10_sheet::Glyph;
template <std::size_t N> using Letters = std::array<Glyph, N>;

inline constexpr auto kInitials1 =
    han8x10_sheet::parse<kInitialSetSize - 1>(han8x10_glyphs::kInitials1);
inline constexpr auto kInitials2 =
    han8x10_sheet::parse<kInitialSetSize - 1>(han8x10_glyphs::kInitials2);
inline constexpr auto kVowels1 = han8x10_sheet::parse<kVowelSetSize - 1>(han8x10_glyphs::kVowels1);
inline constexpr auto kVowels3 = han8x10_sheet::parse<kVowelSetSize - 1>(han8x10_glyphs::kVowels3);
inline constexpr auto kFinals1 = han8x10_sheet::parse<kFinalSetSize - 1>(han8x10_glyphs::kFinals1);

// The set `base` with some letters drawn otherwise, in the order of `drawing`.
template <std::size_t N, std::size_t Changed>
constexpr Letters<N> with_letters(const Letters<N> &base,
                                  const std::array<std::size_t, Changed> &letters,
                                  std::string_view drawing) {
  auto changed = han8x10_sheet::parse<Changed>(drawing);
  auto set = base;
  for (std::size_t i = 0; i < Changed; ++i)
    set[letters[i] - 1] = changed[i];
  return set;
}

// Initial sets 4 and 8 are set 1 with a few letters three rows tall, clear of the ㅗ or ㅜ
// that their vowels draw below them.
inline constexpr std::array<std::size_t, 1> kShorterIn4{ini::J};
inline constexpr std::array<std::size_t, 11> kShorterIn8{
    ini::G, ini::GG, ini::N, ini::D, ini::DD, ini::M, ini::S, ini::SS, ini::NG, ini::J, ini::P};
inline constexpr auto kInitials4 =
    with_letters(kInitials1, kShorterIn4, han8x10_glyphs::kInitials4Shorter);
inline constexpr auto kInitials8 =
    with_letters(kInitials1, kShorterIn8, han8x10_glyphs::kInitials8Shorter);

inline constexpr std::array<std::size_t, 14> kSingleFinals{fin::G, fin::N, fin::D,  fin::L, fin::M,
                                                           fin::B, fin::S, fin::NG, fin::J, fin::CH,
                                                           fin::K, fin::T, fin::P,  fin::H};

constexpr bool is_single_final(std::size_t letter) {
  for (std::size_t single : kSingleFinals)
    if (single == letter)
      return true;
  return false;
}

// Final set 2 (and 3) is set 1 with the doubled letters and clusters one column further right.
constexpr Letters<kFinalSetSize - 1> pairs_moved_right(const Letters<kFinalSetSize - 1> &finals) {
  auto set = finals;
  for (std::size_t letter = 1; letter < kFinalSetSize; ++letter)
    if (!is_single_final(letter))
      for (std::uint8_t &row : set[letter - 1]) {
        if (row & 1u)
          throw "a doubled letter or cluster of final set 1 reaches the last column";
        row = static_cast<std::uint8_t>(row >> 1);
      }
  return set;
}

inline constexpr auto kFinals2 = pairs_moved_right(kFinals1);
// Final set 4 is set 1 with its single letters one column wider.
inline constexpr auto kFinals4 =
    with_letters(kFinals1, kSingleFinals, han8x10_glyphs::kFinals4Singles);

using Table = std::array<std::uint8_t, kGlyphRows * kGlyphCount>;

// Writes the blank glyph and then the letters of one set from glyph `at` on; returns the next.
template <std::size_t N>
constexpr std::size_t put_set(Table &table, std::size_t at, const Letters<N> &letters) {
  std::size_t byte = (at + 1) * kGlyphRows;
  for (const Glyph &glyph : letters)
    for (std::uint8_t row : glyph)
      table[byte++] = row;
  return at + 1 + N;
}

// The sets in file order; sets that draw the same glyphs as another repeat it.
constexpr Table build() {
  Table table{};
  std::size_t at = 0;
  for (const auto *set : {&kInitials1, &kInitials2, &kInitials2, &kInitials4, &kInitials4,
                          &kInitials1, &kInitials2, &kInitials8})
    at = put_set(table, at, *set);
  for (const auto *set : {&kVowels1, &kVowels1, &kVowels3, &kVowels3})
    at = put_set(table, at, *set);
  for (const auto *set : {&kFinals1, &kFinals2, &kFinals2, &kFinals4})
    at = put_set(table, at, *set);
  if (at != kGlyphCount)
    throw "the sets do not fill the font";
  return table;
}

// Glyphs whose rows are fixed by the record file format.
struct FixedGlyph {
  std::size_t glyph;
  Glyph rows;
};
inline constexpr std::array<FixedGlyph, 13> kFixedGlyphs{{
    {1, {0xE0, 0x10, 0x10, 0x10}},
    {13, {0xF0, 0x60, 0x90, 0x90}},
    {21, {0x7C, 0x02, 0x02}},
    {73, {0xF0, 0x60, 0x90}},
    {141, {0xE0, 0x10, 0x10}},
    {161, {0x02, 0x02, 0x03, 0x02, 0x02, 0x02, 0x02}},
    {169, {0x00, 0x00, 0x00, 0x00, 0x08, 0xFF}},
    {174, {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x08, 0x08}},
    {181, {0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02}},
    {205, {0x02, 0x02, 0x03, 0x02, 0x02, 0x02}},
    {249, {0, 0, 0, 0, 0, 0, 0, 0x3C, 0x02, 0x02}},
    {264, {0, 0, 0, 0, 0, 0, 0, 0x3E, 0x22, 0x1E}},
    {333, {0, 0, 0, 0, 0, 0, 0, 0x7C, 0x02, 0x02}},
}};

constexpr bool fixed_glyphs_hold(const Table &table) {
  for (const FixedGlyph &fixed : kFixedGlyphs)
    for (std::size_t row = 0; row < kGlyphRows; ++row)
      if (table[fixed.glyph * kGlyphRows + row] != fixed.rows[row])
        return false;
  return true;
}

} // namespace han8x10_build

inline constexpr std::array<std::uint8_t, kGlyphRows *kGlyphCount> kFontTable =
    han8x10_build::build();

static_assert(kFontTable.size() == 3600, "the font block of the record file is 3600 bytes");
static_assert(han8x10_build::fixed_glyphs_hold(kFontTable),
              "a glyph whose rows the record file format fixes was drawn otherwise");

} // namespace formats
