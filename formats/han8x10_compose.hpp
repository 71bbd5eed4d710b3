// Which glyphs of the built-in font draw a Hangul syllable, and the cell they make together.
//
// The initial set follows the vowel (where the vowel leaves room) and whether a final follows;
// the vowel set follows whether the initial is one of the two with a hook towards the vowel
// (ㄱ ㅋ) and whether a final follows; the final set follows the vowel.
#pragma once

#include "han8x10.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace formats::han8x10_compose {

inline constexpr char32_t kFirstSyllable = 0xAC00;
inline constexpr std::size_t kSyllableCount = 11172;
inline constexpr std::size_t kVowelLetters = 21;
inline constexpr std::size_t kFinalLetters = 27;

struct SyllableGlyphs {
  std::size_t initial;
  std::size_t vowel;
  std::size_t final_part; // the blank glyph of its set when the syllable has no final
};

struct InitialSets {
  std::size_t without_final;
  std::size_t with_final;
};

// By vowel, in set order ㅏ ㅐ ㅑ ㅒ ㅓ ㅔ ㅕ ㅖ ㅗ ㅘ ㅙ ㅚ ㅛ ㅜ ㅝ ㅞ ㅟ ㅠ ㅡ ㅢ ㅣ.
inline constexpr std::array<InitialSets, kVowelLetters> kInitialSetByVowel{{
    {1, 6}, {1, 6}, {1, 6}, {1, 6}, {1, 6}, {1, 6}, {1, 6}, {1, 6}, // ㅏ to ㅖ: beside
    {2, 7}, {4, 8}, {4, 8}, {4, 8}, {2, 7},                         // ㅗ ㅘ ㅙ ㅚ ㅛ
    {3, 7}, {5, 8}, {5, 8}, {5, 8}, {3, 7}, {2, 7}, {4, 8}, {1, 6}, // ㅜ ㅝ ㅞ ㅟ ㅠ ㅡ ㅢ ㅣ
}};
inline constexpr std::array<std::size_t, kVowelLetters> kFinalSetByVowel{
    1, 3, 1, 3, 2, 3, 2, 3, 4, 1, 3, 2, 4, 4, 2, 3, 2, 4, 4, 2, 2};

constexpr bool is_syllable(char32_t c) {
  return c >= kFirstSyllable && c < kFirstSyllable + kSyllableCount;
}

// For a letter index within the syllable block: L 0-18, V 0-20, T 0-27 (0 no final).
constexpr SyllableGlyphs glyphs_of(std::size_t l, std::size_t v, std::size_t t) {
  const InitialSets &initial_sets = kInitialSetByVowel[v];
  bool has_final = t != 0;
  bool hooked = l + 1 == ini::G || l + 1 == ini::K;
  std::size_t vowel_set = (hooked ? 1 : 2) + (has_final ? 2 : 0);
  return {initial_glyph(has_final ? initial_sets.with_final : initial_sets.without_final, l + 1),
          vowel_glyph(vowel_set, v + 1), final_glyph(kFinalSetByVowel[v], t)};
}

// c must be a syllable (is_syllable).
constexpr SyllableGlyphs glyphs_of(char32_t c) {
  std::size_t index = c - kFirstSyllable;
  return glyphs_of(index / (kVowelLetters * (kFinalLetters + 1)),
                   index / (kFinalLetters + 1) % kVowelLetters, index % (kFinalLetters + 1));
}

using Cell = std::array<std::uint8_t, kGlyphRows>;

constexpr Cell glyph_rows(std::size_t glyph) {
  Cell rows{};
  for (std::size_t row = 0; row < kGlyphRows; ++row)
    rows[row] = kFontTable[glyph * kGlyphRows + row];
  return rows;
}

constexpr Cell compose(const SyllableGlyphs &parts) {
  Cell cell = glyph_rows(parts.initial);
  Cell vowel = glyph_rows(parts.vowel);
  Cell final_part = glyph_rows(parts.final_part);
  for (std::size_t row = 0; row < kGlyphRows; ++row)
    cell[row] = static_cast<std::uint8_t>(cell[row] | vowel[row] | final_part[row]);
  return cell;
}

} // namespace formats::han8x10_compose
