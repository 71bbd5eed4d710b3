// rectool text: a line of the game's text as the record's own font draws it, one 8 x 10 cell
// per syllable, composed by the font's set rules.
#include "commands/commands.hpp"
#include "failure.hpp"
#include "formats/cp437.hpp"
#include "formats/han8x10_compose.hpp"
#include "host/status.hpp"
#include "kinds/image_head.hpp"
#include "kinds/kind.hpp"
#include "png_output.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace rectool {

namespace {

constexpr OptionRule kOptions[] = {
    {"-o", true}, {"--scale", true}, {"--advance", true}, {"--palette", true}, {"--missing", true},
};

namespace compose = formats::han8x10_compose;

constexpr int kCellWidth = static_cast<int>(formats::kGlyphColumns);
constexpr int kCellHeight = static_cast<int>(formats::kGlyphRows);
constexpr int kDefaultAdvance = 8;
constexpr int kMaxAdvance = 64;
constexpr std::uint8_t kInk = 255;
constexpr std::uint8_t kPaper = 0;

using Cell = std::array<std::uint8_t, kCellHeight>;
using TextLine = std::vector<Cell>;

// Decodes one UTF-8 character at text[at]; nothing for a malformed or overlong sequence.
std::optional<char32_t> next_character(std::string_view text, std::size_t &at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  int extra = lead < 0x80             ? 0
              : (lead & 0xE0) == 0xC0 ? 1
              : (lead & 0xF0) == 0xE0 ? 2
              : (lead & 0xF8) == 0xF0 ? 3
                                      : -1;
  if (extra < 0 || text.size() - at <= static_cast<std::size_t>(extra))
    return std::nullopt;
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char next = byte(at + static_cast<std::size_t>(k));
    if ((next & 0xC0) != 0x80)
      return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
    return std::nullopt;
  at += static_cast<std::size_t>(extra) + 1;
  return c;
}

Cell syllable_cell(const FontBlock &font, char32_t c) {
  compose::SyllableGlyphs parts = compose::glyphs_of(c);
  Cell cell{};
  for (std::size_t glyph : {parts.initial, parts.vowel, parts.final_part})
    for (std::size_t row = 0; row < kCellHeight; ++row)
      cell[row] = static_cast<std::uint8_t>(cell[row] | font[glyph * kCellHeight + row]);
  return cell;
}

std::string character_name(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  if (c < 0x20 || c == 0x7F)
    return code;
  std::string utf8;
  formats::append_utf8(utf8, c);
  return "\"" + utf8 + "\" (" + code + ")";
}

// What becomes of a character the font cannot draw.
enum class Missing { refuse, blank };

// The cells of every line: a syllable composed, a space a blank cell, a line end (LF, CR LF or
// CR) a new line; any other character refused, or a blank cell with --missing blank. false
// after one line naming what cannot be drawn and where it stands.
bool lay_out_text(std::string_view text, const FontBlock &font, Missing missing,
                  std::vector<TextLine> &lines) {
  lines.assign(1, {});
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    std::optional<char32_t> c = next_character(text, at);
    if (!c)
      return fail("text", "the text is not UTF-8 at byte %zu", start), false;
    if (*c == '\r' && at < text.size() && text[at] == '\n')
      continue; // the LF that follows ends the line
    if (*c == '\n' || *c == '\r')
      lines.emplace_back();
    else if (*c == ' ')
      lines.back().push_back(Cell{});
    else if (compose::is_syllable(*c))
      lines.back().push_back(syllable_cell(font, *c));
    else if (missing == Missing::blank)
      lines.back().push_back(Cell{});
    else
      return fail("text",
                  "%s at line %zu, column %zu is not a Hangul syllable, a space or a line end "
                  "(--missing blank draws it as a blank cell)",
                  character_name(*c).c_str(), lines.size(), lines.back().size() + 1),
             false;
  }
  return true;
}

// --missing refuse (the default) or blank; false after one line.
bool missing_option(const Args &args, Missing &missing) {
  const std::string *word = args.value("--missing");
  missing = word && *word == "blank" ? Missing::blank : Missing::refuse;
  if (word && *word != "blank" && *word != "refuse")
    return fail("text", "--missing takes refuse or blank, not \"%s\"", word->c_str()), false;
  return true;
}

long long line_width(const TextLine &line, int advance) {
  return line.empty() ? 0 : static_cast<long long>(line.size() - 1) * advance + kCellWidth;
}

// One pixel row of the text: the cells of its line, advance pixels apart; ink wins where cells
// overlap.
void text_row(const TextLine &line, int cell_row, int advance, std::uint8_t *row,
              std::size_t width) {
  std::memset(row, kPaper, width);
  for (std::size_t i = 0; i < line.size(); ++i) {
    std::uint8_t bits = line[i][static_cast<std::size_t>(cell_row)];
    std::size_t x0 = i * static_cast<std::size_t>(advance);
    for (int col = 0; col < kCellWidth; ++col)
      if (bits & (0x80u >> col))
        row[x0 + static_cast<std::size_t>(col)] = kInk;
  }
}

} // namespace

std::span<const OptionRule> text_options() {
  return kOptions;
}

int run_text(const Args &args) {
  if (args.files.size() != 2)
    return fail("text", "usage: rectool text FILE TEXT [-o OUT.png] [--scale N] "
                        "[--advance N] [--palette RECORD] [--missing refuse|blank]");
  int scale = 1, advance = kDefaultAdvance;
  Missing missing = Missing::refuse;
  if (!int_option(args, "--scale", 1, kMaxScale, scale) ||
      !int_option(args, "--advance", 1, kMaxAdvance, advance) || !missing_option(args, missing))
    return host::kExitFailed;
  RecordFile file, palette_record;
  const Kind *kind = nullptr;
  if (!open_input(args.files[0], nullptr, file, kind))
    return host::kExitFailed;
  ImageHead head;
  if (kind != &kImageKind || read_image_head(file.source, head) != HeadRead::ok)
    return fail(file.path, "is not an image record, so it has no font to draw with");
  Palette own{}, palette{};
  if ((!args.has("--palette") && !record_palette(file, own)) ||
      !chosen_palette(args, own, palette_record, palette))
    return host::kExitFailed;
  std::vector<TextLine> lines;
  if (!lay_out_text(args.files[1], head.font, missing, lines))
    return host::kExitFailed;
  long long width = 0;
  for (const TextLine &line : lines)
    width = std::max(width, line_width(line, advance));
  if (width == 0)
    return fail("text", "the text holds nothing to draw");
  const std::string *out = args.value("-o");
  std::vector<int> inputs{file.fd.get()};
  if (palette_record.fd)
    inputs.push_back(palette_record.fd.get());
  long long y = 0;
  IndexedImage image{
      width, static_cast<long long>(lines.size()) * kCellHeight, [&](std::uint8_t *row) {
        text_row(lines[static_cast<std::size_t>(y / kCellHeight)],
                 static_cast<int>(y % kCellHeight), advance, row, static_cast<std::size_t>(width));
        ++y;
        return true;
      }};
  return save_png(out ? *out : "text.png", inputs, image, scale, palette) ? host::kExitOk
                                                                          : host::kExitFailed;
}

} // namespace rectool
