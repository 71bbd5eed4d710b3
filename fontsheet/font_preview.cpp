// Draws the built-in Hangul font into PNG pictures for the people who draw it:
//   font-sheet.png  every glyph, one set to a line, enlarged on a pixel grid;
//   font-text.png   composed syllables (every initial with every vowel, without and with a
//                   final, ㅇ with every vowel and final, a few sentences), at actual size and
//                   enlarged, and the sentences at a 9-pixel advance;
//   font-parts.png  the same syllables enlarged with each part in its own colour and the
//                   pixels where parts overlap in red.
// Usage: font_preview OUTPUT_DIR [TEXT]
// TEXT, lines separated by '/', is also drawn enlarged into font-sample.png and, by parts,
// into font-sample-parts.png.
#include "formats/han8x10.hpp"
#include "formats/han8x10_compose.hpp"

#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using formats::han8x10_compose::Cell;
using formats::han8x10_compose::SyllableGlyphs;
namespace compose = formats::han8x10_compose;

constexpr int kCellWidth = static_cast<int>(formats::kGlyphColumns);
constexpr int kCellHeight = static_cast<int>(formats::kGlyphRows);

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kPaper{255, 255, 255};
constexpr Rgb kInk{0, 0, 0};
constexpr Rgb kMargin{224, 224, 216};
constexpr Rgb kGrid{208, 208, 208};
constexpr Rgb kVowelInk{0, 64, 200};
constexpr Rgb kFinalInk{0, 140, 40};
constexpr Rgb kOverlap{230, 0, 0};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

Image blank_image(int width, int height, Rgb colour) {
  Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = colour.r;
    image.rgb[i + 1] = colour.g;
    image.rgb[i + 2] = colour.b;
  }
  return image;
}

void fill(Image &image, int x, int y, int w, int h, Rgb colour) {
  for (int row = y; row < y + h && row < image.height; ++row)
    for (int col = x; col < x + w && col < image.width; ++col) {
      std::size_t at = (std::size_t(row) * image.width + col) * 3;
      image.rgb[at] = colour.r;
      image.rgb[at + 1] = colour.g;
      image.rgb[at + 2] = colour.b;
    }
}

bool pixel_set(const Cell &cell, int row, int col) {
  return (cell[row] & (0x80 >> col)) != 0;
}

// One cell, each pixel a scale x scale square; with a grid the squares are one pixel smaller.
void draw_cell(Image &image, int x, int y, int scale, bool grid, const Cell &cell) {
  fill(image, x, y, kCellWidth * scale, kCellHeight * scale, grid ? kGrid : kPaper);
  int inner = grid ? scale - 1 : scale;
  for (int row = 0; row < kCellHeight; ++row)
    for (int col = 0; col < kCellWidth; ++col)
      fill(image, x + col * scale, y + row * scale, inner, inner,
           pixel_set(cell, row, col) ? kInk : kPaper);
}

// A composed syllable with its parts told apart by colour.
void draw_parts(Image &image, int x, int y, int scale, const SyllableGlyphs &parts) {
  Cell initial = compose::glyph_rows(parts.initial);
  Cell vowel = compose::glyph_rows(parts.vowel);
  Cell final_part = compose::glyph_rows(parts.final_part);
  fill(image, x, y, kCellWidth * scale, kCellHeight * scale, kGrid);
  for (int row = 0; row < kCellHeight; ++row)
    for (int col = 0; col < kCellWidth; ++col) {
      int inked = pixel_set(initial, row, col) + pixel_set(vowel, row, col) +
                  pixel_set(final_part, row, col);
      Rgb colour = inked > 1                         ? kOverlap
                   : pixel_set(initial, row, col)    ? kInk
                   : pixel_set(vowel, row, col)      ? kVowelInk
                   : pixel_set(final_part, row, col) ? kFinalInk
                                                     : kPaper;
      fill(image, x + col * scale, y + row * scale, scale - 1, scale - 1, colour);
    }
}

// ---- text ------------------------------------------------------------------------------

using Line = std::vector<SyllableGlyphs>; // a blank glyph triple stands for a space
using Page = std::vector<Line>;

constexpr SyllableGlyphs kSpace{0, 0, 0};

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += extra + 1;
  }
  return out;
}

Line text_line(std::string_view utf8) {
  Line line;
  for (char32_t c : decode_utf8(utf8))
    line.push_back(compose::is_syllable(c) ? compose::glyphs_of(c) : kSpace);
  return line;
}

// Lines separated by '/'.
Page text_lines(std::string_view utf8) {
  Page page;
  for (std::size_t end; (end = utf8.find('/')) != std::string_view::npos;
       utf8.remove_prefix(end + 1))
    page.push_back(text_line(utf8.substr(0, end)));
  page.push_back(text_line(utf8));
  return page;
}

// Every initial with every vowel; with a final, the finals taken in turn so that all appear.
Page initials_by_vowels(bool with_final) {
  Page page;
  for (std::size_t l = 0; l < 19; ++l) {
    Line line;
    for (std::size_t v = 0; v < compose::kVowelLetters; ++v)
      line.push_back(compose::glyphs_of(l, v, with_final ? (l * 21 + v) % 27 + 1 : 0));
    page.push_back(line);
  }
  return page;
}

// ㅇ with every vowel, without a final and with each of the 27.
Page vowels_by_finals() {
  Page page;
  for (std::size_t v = 0; v < compose::kVowelLetters; ++v) {
    Line line;
    for (std::size_t t = 0; t <= compose::kFinalLetters; ++t)
      line.push_back(compose::glyphs_of(formats::ini::NG - 1, v, t));
    page.push_back(line);
  }
  return page;
}

Page sentences() {
  return {text_line("안녕하세요 반갑습니다"),
          text_line("다람쥐 헌 쳇바퀴에 타고파"),
          text_line("키스의 고유조건은 입술끼리 만나야 하고"),
          text_line("특별한 기술은 필요치 않다"),
          text_line("닭 넋 앉다 많다 읽다 삶 밟다 곬 핥다 읊다 싫다 값"),
          text_line("꽃 빛깔 쌀 짜다 뗏목 뼈 쐐기 꿰다 뭐 왜 외워 의자"),
          text_line("초 추 촉 축 사 세 셰 소 좋 놓 꽃 쫓 로 도 토 봅 붑 또 뽀 쏘 쪼")};
}

Page all_text() {
  Page page;
  for (const Page &part :
       {initials_by_vowels(false), initials_by_vowels(true), vowels_by_finals(), sentences()}) {
    page.insert(page.end(), part.begin(), part.end());
    page.push_back({});
  }
  return page;
}

struct Layout {
  int scale;
  int column_gap; // between cells of a line
  int line_gap;   // between lines
};

int page_width(const Page &page, const Layout &layout) {
  std::size_t cells = 0;
  for (const Line &line : page)
    cells = std::max(cells, line.size());
  return int(cells) * (kCellWidth * layout.scale + layout.column_gap);
}

int page_height(const Page &page, const Layout &layout) {
  return int(page.size()) * (kCellHeight * layout.scale + layout.line_gap);
}

void draw_page(Image &image, int y, const Page &page, const Layout &layout, bool by_parts) {
  for (const Line &line : page) {
    int x = 0;
    for (const SyllableGlyphs &parts : line) {
      if (by_parts)
        draw_parts(image, x, y, layout.scale, parts);
      else
        draw_cell(image, x, y, layout.scale, false, compose::compose(parts));
      x += kCellWidth * layout.scale + layout.column_gap;
    }
    y += kCellHeight * layout.scale + layout.line_gap;
  }
}

// The page at actual size, the sentences again at a 9-pixel advance (a blank column between
// cells, so that no letter runs into its neighbour), and the page enlarged.
Image text_image(const Page &page) {
  Layout actual{1, 0, 2};
  Layout spaced{1, 1, 2};
  Layout enlarged{3, 0, 6};
  int gap = 20;
  Page spaced_page = sentences();
  int spaced_y = page_height(page, actual) + gap;
  int enlarged_y = spaced_y + page_height(spaced_page, spaced) + gap;
  Image image = blank_image(std::max(page_width(page, actual), page_width(page, enlarged)),
                            enlarged_y + page_height(page, enlarged), kPaper);
  draw_page(image, 0, page, actual, false);
  draw_page(image, spaced_y, spaced_page, spaced, false);
  draw_page(image, enlarged_y, page, enlarged, false);
  return image;
}

Image plain_image(const Page &page, int scale) {
  Layout layout{scale, 0, 2 * scale};
  Image image = blank_image(page_width(page, layout), page_height(page, layout), kPaper);
  draw_page(image, 0, page, layout, false);
  return image;
}

Image parts_image(const Page &page, int scale) {
  Layout layout{scale, 2, 4};
  Image image = blank_image(page_width(page, layout), page_height(page, layout), kMargin);
  draw_page(image, 0, page, layout, true);
  return image;
}

// Every glyph by set, a set to a line: the 8 initial, the 4 vowel and the 4 final sets, with
// a wider gap between the kinds.
Image sheet_image() {
  constexpr int kScale = 5;
  constexpr int kGap = 4;
  constexpr int kKindGap = 16;
  constexpr int kLongestSet = 28;
  struct SetLine {
    std::size_t first, size;
    int y;
  };
  int pitch_x = kCellWidth * kScale + kGap;
  int pitch_y = kCellHeight * kScale + kGap;
  std::vector<SetLine> sets;
  int y = kGap;
  auto add_kind = [&](std::size_t count, std::size_t size, auto first_glyph) {
    for (std::size_t s = 1; s <= count; ++s, y += pitch_y)
      sets.push_back({first_glyph(s), size, y});
    y += kKindGap;
  };
  add_kind(formats::kInitialSetCount, formats::kInitialSetSize,
           [](std::size_t s) { return formats::initial_glyph(s, 0); });
  add_kind(formats::kVowelSetCount, formats::kVowelSetSize,
           [](std::size_t s) { return formats::vowel_glyph(s, 0); });
  add_kind(formats::kFinalSetCount, formats::kFinalSetSize,
           [](std::size_t s) { return formats::final_glyph(s, 0); });
  Image image = blank_image(kGap + kLongestSet * pitch_x, y - kKindGap, kMargin);
  for (const SetLine &set : sets)
    for (std::size_t g = 0; g < set.size; ++g)
      draw_cell(image, kGap + int(g) * pitch_x, set.y, kScale, true,
                compose::glyph_rows(set.first + g));
  return image;
}

// ---- PNG -------------------------------------------------------------------------------

struct PngFile {
  std::FILE *file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png)
      png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file)
      std::fclose(file);
  }
};

// libpng reports its failures by longjmp; nothing with a destructor lives in this frame.
bool write_rows(png_structp png, png_infop info, const Image &image, std::vector<png_bytep> &rows) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

bool write_png(const std::string &path, const Image &image) {
  PngFile out;
  out.file = std::fopen(path.c_str(), "wb");
  if (!out.file)
    return false;
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!out.png)
    return false;
  out.info = png_create_info_struct(out.png);
  if (!out.info)
    return false;
  png_init_io(out.png, out.file);
  std::vector<png_bytep> rows(std::size_t(image.height));
  for (int y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.rgb.data() + std::size_t(y) * image.width * 3);
  if (!write_rows(out.png, out.info, image, rows))
    return false;
  std::FILE *file = out.file;
  out.file = nullptr;
  return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: font_preview OUTPUT_DIR [TEXT]\n");
    return 2;
  }
  std::string dir = argv[1];
  Page text = all_text();
  struct Output {
    const char *name;
    Image image;
  };
  std::vector<Output> outputs{{"font-sheet.png", sheet_image()},
                              {"font-text.png", text_image(text)},
                              {"font-parts.png", parts_image(text, 4)}};
  if (argc == 3) {
    Page sample = text_lines(argv[2]);
    outputs.push_back({"font-sample.png", plain_image(sample, 6)});
    outputs.push_back({"font-sample-small.png", plain_image(sample, 2)});
    outputs.push_back({"font-sample-parts.png", parts_image(sample, 8)});
  }
  for (const Output &output : outputs) {
    std::string path = dir + "/" + output.name;
    if (!write_png(path, output.image)) {
      std::fprintf(stderr, "font_preview: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
