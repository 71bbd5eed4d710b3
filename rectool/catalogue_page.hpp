// The catalogue page of rectool html, as data in and HTML out: the head of each record file,
// a table of contents, one card per entry, the findings of the check where they belong. The
// page is written piece by piece as the entries are read, so that its memory stays the same
// however many entries a record holds. Every text that comes from a record or a command line
// is escaped here; nothing on the page needs a script, and the page's policy forbids anything
// from outside its own folder.
#pragma once

#include "palette_levels.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rectool::catalogue {

// UTF-8 text made safe for HTML text and quoted attribute values; bytes that are not UTF-8
// become U+FFFD.
std::string escaped(std::string_view text);

// The stylesheet that index.html links, written beside it.
extern const std::string_view kStyleSheet;
inline constexpr std::string_view kStyleSheetName = "style.css";
inline constexpr std::string_view kPageName = "index.html";

struct RecordHead {
  std::string anchor; // "record-1"
  std::string file;   // as named on the command line
  std::string kind;   // "image record"
  std::uint64_t size = 0;
  std::string counts;  // "4 pictures"
  std::string verdict; // what check says of the file
  bool holds = true;
  std::vector<std::string> findings; // of the head, marked at the top of its section
};

// A picture as the page shows it: a PNG file in the folder, at 1x and 2x.
struct Drawing {
  std::string file; // empty when it could not be drawn
  long long width = 0, height = 0;
  std::string why_not; // when not drawn
};

struct ImageCard {
  std::string anchor;
  std::uint32_t number = 0;
  std::span<const std::uint8_t> code_name; // up to its zero byte
  std::optional<int> x, y;                 // the picture head
  bool zero_run = false;
  std::uint64_t stored = 0;
  std::optional<std::uint64_t> expanded; // empty when the stream is cut
  Drawing picture;
  std::vector<std::string> findings;
};

struct WaveFacts {
  std::string format; // "PCM"
  unsigned channels = 0, rate = 0, bits = 0;
  std::optional<double> seconds;
};

struct ModSampleRow {
  int number = 0;                 // from 1
  std::vector<std::uint8_t> name; // up to its zero byte
  std::uint32_t bytes = 0;
};

struct ModFacts {
  std::vector<std::uint8_t> title; // up to its zero byte
  std::string tag;
  int channels = 0, patterns = 0, samples = 0; // samples that hold sound
  std::vector<ModSampleRow> sample_rows;       // every named or sounding sample
};

struct Audio {
  std::string file; // empty when there is nothing to play
  double seconds = 0;
  std::string why_not;
};

struct SoundCard {
  std::string anchor;
  std::string label; // "melody 1", "sound 2"
  std::uint64_t size = 0;
  std::optional<WaveFacts> wave;
  std::optional<ModFacts> mod;
  Audio audio;
  bool rendering = false;  // the audio is a rendering of the melody, not the entry's bytes
  bool whole_song = false; // the rendering holds the song once through, not its first part
  std::vector<std::string> findings;
};

struct MapCard {
  std::string anchor;
  std::uint32_t number = 0;
  int map_x = 0, map_y = 0, tile_x = 0, tile_y = 0, tiles = 0;
  long long unnamed_cells = 0; // map bytes that name no tile of the set
  Drawing map, tile_set;
  std::vector<std::string> findings;
};

// What the font and the palette of an image record look like.
struct FontAndPalette {
  Drawing font;
  PaletteLevels levels{};
  std::string palette_note; // a level above 63, say
};

struct TocEntry {
  std::string anchor;
  std::string label; // already plain text: number and code name
};

using Sink = std::function<bool(std::string_view)>;

class Page {
public:
  explicit Page(Sink sink) : sink_(std::move(sink)) {}

  void begin(std::string_view title, std::size_t records);
  void toc_record(const RecordHead &head, std::string_view entries_title);
  void toc_entry(const TocEntry &entry);
  void toc_end_record();
  void toc_end();

  void record_begin(const RecordHead &head);
  void font_and_palette(const FontAndPalette &shown);
  void cards_begin(std::string_view title);
  void image_card(const ImageCard &card);
  void sound_card(const SoundCard &card);
  void map_card(const MapCard &card);
  // A piece of the file that is not a whole entry: where the check found it broken.
  void broken_card(std::string_view anchor, std::string_view title, std::string_view finding);
  void cards_end();
  void record_end();
  void end();

  // False once the sink refused a piece; the page is then not whole.
  bool ok() const { return ok_; }

private:
  void put(std::string_view text);
  void put_text(std::string_view text) { put(escaped(text)); }
  void fact(std::string_view name, std::string_view value);
  void findings(const std::vector<std::string> &found);
  void drawing(const Drawing &shown, std::string_view alt, bool twice);
  void card_begin(std::string_view anchor, bool broken);

  Sink sink_;
  std::string pending_;
  bool ok_ = true;
};

// Counts for the record heads: "1 picture", "3 pictures".
std::string count_of(std::uint64_t n, std::string_view one, std::string_view many);

} // namespace rectool::catalogue
