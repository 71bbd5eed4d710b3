/*
 * Writes the catalogue's HTML as a stream: the methods append text to a pending buffer that goes
 * to the sink in chunks. No record of open tags is kept, so the caller's order makes the nesting:
 * begin, the contents (toc_record, its toc_entry calls, toc_end_record), toc_end, then for each
 * record record_begin, its blocks and cards and record_end, and finally end. The anchors given for
 * the contents must be the same as those given to the records and cards, or the links lead
 * nowhere.
 */
#include "catalogue_page.hpp"

#include "code_page.hpp"

#include <cstdio>

namespace rectool::catalogue {

namespace {

// Nothing may come from outside the folder, and nothing but the folder's stylesheet, pictures
// and sounds from inside it: no script, no frame, no form, no font.
constexpr std::string_view kPolicy = "default-src 'none'; style-src 'self'; img-src 'self'; "
                                     "media-src 'self'; base-uri 'none'; form-action 'none'";

// A threshold, not a limit: the buffer is handed over whole once it reaches this size, so a chunk
// can be larger.
constexpr std::size_t kFlushAt = 16 * 1024;

// The length of the UTF-8 sequence at text[i], or 0 where the bytes are not one.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5
  // upwards would pass U+10FFFF; none of them can lead.
  std::size_t n = lead < 0x80                   ? 1
                  : lead >= 0xC2 && lead < 0xE0 ? 2
                  : lead >= 0xE0 && lead < 0xF0 ? 3
                  : lead >= 0xF0 && lead < 0xF5 ? 4
                                                : 0;
  if (n == 0 || i + n > text.size())
    return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80)
      return 0;
  // The second byte settles what the lead leaves open: E0 80 80 has the right pattern but is
  // overlong, and ED A0 80 would be the surrogate U+D800, so both give 0.
  unsigned char second = n > 1 ? byte(i + 1) : 0x80;
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
    return 0; // overlong forms, surrogates and code points past U+10FFFF
  return n;
}

std::string number(std::uint64_t n) {
  return std::to_string(n);
}

std::string seconds_text(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", seconds);
  return buf;
}

// Three levels stand together for each colour, so colour 2 starts at index 6. A level above
// kMaxLevel is clamped before it is scaled. The buffer holds exactly "#rrggbb" and its terminator.
std::string hex_colour(const PaletteLevels &levels, std::size_t colour) {
  char buf[8];
  auto level = [&](std::size_t k) {
    std::uint8_t v = levels[3 * colour + k];
    return level_to_8bit(v > kMaxLevel ? kMaxLevel : v);
  };
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", level(0), level(1), level(2));
  return buf;
}

std::string code_name_text(std::span<const std::uint8_t> name) {
  return name.empty() ? std::string("(no name)") : cp437_text(name, true);
}

} // namespace

// Makes text fit for element content and for quoted attributes, as both kinds of quote are
// replaced. The result is always valid UTF-8. It is one pass over the input, so the ampersands it
// adds are not escaped again; text that is already escaped would be.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = utf8_length(text, i);
    // A bad byte becomes one U+FFFD and the scan moves on by that byte only, so good text after it
    // survives: a, 0xFF, b keeps both letters. A sequence cut off at the end, such as E2 82, gives
    // two replacements.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // Only the first byte is compared; the lead of a longer sequence is 0xC2 or more, matches none
    // of these cases and is copied with its whole sequence.
    char c = text[i];
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '\'')
      out += "&#39;";
    else if (c == '\0')
      out += "\xEF\xBF\xBD";
    else
      out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

// The singular is for exactly 1: 0 gives "0 bytes", 1 gives "1 byte". The words may also be verbs,
// as in "1 holds sound" and "5 hold sound".
std::string count_of(std::uint64_t n, std::string_view one, std::string_view many) {
  return number(n) + " " + std::string(n == 1 ? one : many);
}

// Appends the text as it stands, so whatever is passed here must already be fit for HTML. Once the
// sink has returned false, ok_ stays false and the sink is not called again, but the buffer is
// still emptied, so the remaining calls do not pile up memory.
void Page::put(std::string_view text) {
  pending_ += text;
  if (pending_.size() >= kFlushAt) {
    ok_ = ok_ && sink_(pending_);
    pending_.clear();
  }
}

// Only the value goes through put_text; the name is written as it is and should be a plain
// literal. The caller must have opened the dl.
void Page::fact(std::string_view name, std::string_view value) {
  put("<dt>");
  put(name);
  put("</dt><dd>");
  put_text(value);
  put("</dd>");
}

void Page::findings(const std::vector<std::string> &found) {
  for (const std::string &text : found) {
    put("<p class=\"finding\"><strong>check:</strong> ");
    put_text(text);
    put("</p>\n");
  }
}

// Leaves the nav and its ol open for the toc_record calls; toc_end closes them.
void Page::begin(std::string_view title, std::size_t records) {
  put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"");
  // The policy stands inside double quotes, so it may contain single quotes only. A policy in a
  // meta element governs what comes after it, so it has to stay ahead of the stylesheet link.
  put(kPolicy);
  put("\">\n<title>");
  put_text(title);
  put("</title>\n<link rel=\"stylesheet\" href=\"");
  put(kStyleSheetName);
  put("\">\n</head>\n<body>\n<header>\n<h1>");
  put_text(title);
  put("</h1>\n<p>");
  put_text(count_of(records, "record file", "record files"));
  put("</p>\n</header>\n<nav class=\"toc\" aria-label=\"Contents\">\n<h2>Contents</h2>\n<ol>\n");
}

// Leaves the li and its inner list open: the toc_entry calls fill the list and toc_end_record
// closes both, so it is needed even for a record with no entries.
void Page::toc_record(const RecordHead &head, std::string_view entries_title) {
  put("<li><a href=\"#");
  put(head.anchor);
  put("\">");
  put_text(head.file);
  put("</a> ");
  put_text(head.kind + ", " + head.counts);
  if (!head.holds)
    put(" <span class=\"bad\">(broken)</span>");
  put("\n<ol class=\"entries\" aria-label=\"");
  put_text(entries_title);
  put("\">\n");
}

void Page::toc_entry(const TocEntry &entry) {
  put("<li><a href=\"#");
  put(entry.anchor);
  put("\">");
  put_text(entry.label);
  put("</a></li>\n");
}

void Page::toc_end_record() {
  put("</ol></li>\n");
}

// Closes the contents and opens main, which end closes; records have to be written between the
// two.
void Page::toc_end() {
  put("</ol>\n</nav>\n<main>\n");
}

// Opens the section that record_end closes. The id is the target of the link in the contents, and
// the heading links to itself.
void Page::record_begin(const RecordHead &head) {
  put("<section class=\"record\" id=\"");
  put(head.anchor);
  put("\">\n<h2><a href=\"#");
  put(head.anchor);
  put("\">");
  put_text(head.file);
  put("</a></h2>\n<dl class=\"facts\">");
  fact("kind", head.kind);
  fact("size", count_of(head.size, "byte", "bytes"));
  fact("entries", head.counts);
  // Written by hand rather than through fact, because the dd needs a class that shows whether the
  // record holds.
  put("<dt>check</dt><dd class=\"");
  put(head.holds ? "ok" : "bad");
  put("\">");
  put_text(head.verdict);
  put("</dd></dl>\n");
  findings(head.findings);
}

// An empty file name means there is no picture, and the reason takes its place. With twice set,
// the same file is shown at two sizes: 320 x 200 gives one img of 320 x 200 and one of 640 x 400,
// their alt texts ending in "at 1x" and "at 2x".
void Page::drawing(const Drawing &shown, std::string_view alt, bool twice) {
  if (shown.file.empty()) {
    put("<p class=\"missing\">");
    put_text(shown.why_not);
    put("</p>\n");
    return;
  }
  put("<div class=\"pics\">");
  for (int times = 1; times <= (twice ? 2 : 1); ++times) {
    put("<img src=\"");
    put_text(shown.file);
    put("\" width=\"");
    put(number(static_cast<std::uint64_t>(shown.width * times)));
    put("\" height=\"");
    put(number(static_cast<std::uint64_t>(shown.height * times)));
    put("\" alt=\"");
    put_text(std::string(alt) + (twice ? (times == 1 ? " at 1x" : " at 2x") : ""));
    // The stored size, the same on both images, whereas width and height carry the scale.
    put("\" data-width=\"");
    put(number(static_cast<std::uint64_t>(shown.width)));
    put("\" data-height=\"");
    put(number(static_cast<std::uint64_t>(shown.height)));
    put("\">");
  }
  put("</div>\n");
}

void Page::font_and_palette(const FontAndPalette &shown) {
  put("<h3>Font and palette</h3>\n<div class=\"head-blocks\">\n<figure "
      "class=\"font\"><figcaption>Font: 360 glyphs of "
      "8 × 10, one set to a row</figcaption>\n");
  drawing(shown.font, "the record's font", true);
  put("</figure>\n<figure class=\"palette-block\"><figcaption>Palette: 256 colours, index and "
      "6-bit levels (red green blue)</figcaption>\n");
  // findings takes a list, so the single note is wrapped in one; an empty note must be kept out,
  // or it would show as an empty finding.
  if (!shown.palette_note.empty()) {
    std::vector<std::string> note{shown.palette_note};
    findings(note);
  }
  put("<ol class=\"palette\" start=\"0\">\n");
  for (std::size_t c = 0; c < kPaletteColours; ++c) {
    char levels[24];
    // The numbers are the levels as stored, while the swatch is clamped, so a level out of range
    // can still be seen here. Three bytes need at most 12 characters with the terminator.
    std::snprintf(levels, sizeof levels, "%u %u %u", shown.levels[3 * c], shown.levels[3 * c + 1],
                  shown.levels[3 * c + 2]);
    // The colour is a fill attribute of an SVG shape because the page's policy, style-src 'self',
    // would block an inline style attribute.
    put("<li><svg width=\"14\" height=\"14\" viewBox=\"0 0 1 1\" aria-hidden=\"true\">"
        "<rect width=\"1\" height=\"1\" fill=\"");
    put(hex_colour(shown.levels, c));
    put("\"/></svg><b>");
    put(number(c));
    put("</b> ");
    put(levels);
    put("</li>\n");
  }
  put("</ol>\n</figure>\n</div>\n");
}

void Page::cards_begin(std::string_view title) {
  put("<h3 class=\"cards-title\">");
  put_text(title);
  put("</h3>\n<div class=\"cards\">\n");
}

// Opens the article; each card method has to close it itself. The literal before leaves the class
// attribute open so that " broken" can be added inside its quotes.
void Page::card_begin(std::string_view anchor, bool broken) {
  put("<article class=\"card");
  put(broken ? " broken" : "");
  put("\" id=\"");
  put(anchor);
  put("\">\n");
}

// Any finding marks the card as broken, but the picture and facts are still written, each with its
// own words for what is absent.
void Page::image_card(const ImageCard &card) {
  card_begin(card.anchor, !card.findings.empty());
  std::string name = code_name_text(card.code_name);
  put("<h4><a href=\"#");
  put(card.anchor);
  put("\">");
  put(number(card.number));
  put("</a> <span class=\"name\">");
  put_text(name);
  put("</span></h4>\n");
  findings(card.findings);
  drawing(card.picture, "picture " + number(card.number) + ", " + name, true);
  put("<dl class=\"facts\">");
  fact("code name", name);
  // The bytes in hex stand beside the decoded name, so the field can be read exactly whatever its
  // characters look like.
  fact("bytes", card.code_name.empty() ? "(none)" : hex_of(card.code_name));
  // Both dimensions must be present before either is dereferenced.
  fact("size", card.x && card.y ? number(static_cast<std::uint64_t>(*card.x)) + " × " +
                                      number(static_cast<std::uint64_t>(*card.y))
                                : "no picture head");
  fact("stored", std::string(card.zero_run ? "zero-run, " : "plain, ") +
                     count_of(card.stored, "byte", "bytes"));
  fact("expanded", card.expanded ? count_of(*card.expanded, "byte", "bytes") : "cut stream");
  put("</dl>\n</article>\n");
}

// The player, the WAVE facts and the MOD facts are decided separately, so a card can have facts
// without a player.
void Page::sound_card(const SoundCard &card) {
  card_begin(card.anchor, !card.findings.empty());
  put("<h4><a href=\"#");
  put(card.anchor);
  put("\">");
  put_text(card.label);
  put("</a>");
  if (card.mod) {
    put(" <span class=\"name\">");
    put_text(code_name_text(card.mod->title));
    put("</span>");
  }
  put("</h4>\n");
  findings(card.findings);
  // Three outcomes: a file gives a player, a reason without a file gives the reason, and neither
  // gives nothing at all.
  if (!card.audio.file.empty()) {
    put("<audio controls preload=\"metadata\" src=\"");
    put_text(card.audio.file);
    put("\" data-seconds=\"");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", card.audio.seconds);
    put(buf);
    put("\"></audio>\n");
    // With whole_song the note reads "the whole song once through, 93.500 s"; without it, "its
    // first 30.000 s".
    if (card.rendering)
      put("<p class=\"rendering\">A rendering of the melody made with libopenmpt (" +
          std::string(card.whole_song ? "the whole song once through, " : "its first ") +
          seconds_text(card.audio.seconds) +
          "), not the entry's bytes: the game's player may sound otherwise.</p>\n");
  } else if (!card.audio.why_not.empty()) {
    put("<p class=\"missing\">");
    put_text(card.audio.why_not);
    put("</p>\n");
  }
  put("<dl class=\"facts\">");
  fact("size", count_of(card.size, "byte", "bytes"));
  if (card.wave) {
    const WaveFacts &w = *card.wave;
    fact("format", w.format);
    fact("rate", number(w.rate) + " Hz");
    fact("channels", number(w.channels));
    fact("bits", number(w.bits));
    fact("duration", w.seconds ? seconds_text(*w.seconds) : "unknown");
  }
  if (card.mod) {
    const ModFacts &m = *card.mod;
    fact("title", code_name_text(m.title));
    fact("tag", m.tag);
    fact("channels", number(static_cast<std::uint64_t>(m.channels)));
    fact("patterns", number(static_cast<std::uint64_t>(m.patterns)));
    fact("samples", count_of(static_cast<std::uint64_t>(m.samples), "holds sound", "hold sound"));
  }
  if (!card.wave && !card.mod)
    fact("data", "neither a RIFF WAVE nor a tagged MOD");
  put("</dl>\n");
  // The table is left out when there are no sample rows, so no empty Samples heading can be
  // opened.
  if (card.mod && !card.mod->sample_rows.empty()) {
    put("<details><summary>Samples</summary><table class=\"samples\"><tr><th>#</th>"
        "<th>name</th><th>bytes</th></tr>\n");
    for (const ModSampleRow &row : card.mod->sample_rows) {
      put("<tr><td>");
      put(number(static_cast<std::uint64_t>(row.number)));
      put("</td><td>");
      put_text(cp437_text(row.name, true));
      put("</td><td>");
      put(number(row.bytes));
      put("</td></tr>\n");
    }
    put("</table></details>\n");
  }
  put("</article>\n");
}

// Shows the map and its tile set at single size only. The remark about crossed cells appears only
// when the count is not zero, in step with map_canvas, which draws a cross for those same cells.
void Page::map_card(const MapCard &card) {
  card_begin(card.anchor, !card.findings.empty());
  put("<h4><a href=\"#");
  put(card.anchor);
  put("\">map ");
  put(number(card.number));
  put("</a></h4>\n");
  findings(card.findings);
  drawing(card.map, "map " + number(card.number) + " drawn with its tiles", false);
  put("<dl class=\"facts\">");
  fact("map", number(static_cast<std::uint64_t>(card.map_x)) + " × " +
                  number(static_cast<std::uint64_t>(card.map_y)) + " cells");
  fact("tiles", count_of(static_cast<std::uint64_t>(card.tiles), "tile", "tiles") +
                    " of 16 × 16 (tile x " + number(static_cast<std::uint64_t>(card.tile_x)) +
                    ", tile y " + number(static_cast<std::uint64_t>(card.tile_y)) + ")");
  fact("naming no tile",
       count_of(static_cast<std::uint64_t>(card.unnamed_cells), "map byte", "map bytes") +
           (card.unnamed_cells ? ", drawn as crossed cells" : ""));
  put("</dl>\n<figure class=\"tile-set\"><figcaption>Tile set</figcaption>\n");
  drawing(card.tile_set, "tile set of map " + number(card.number), false);
  put("</figure>\n</article>\n");
}

// Takes the place of a full card for an entry that has only a title and a finding to show. It
// still carries the anchor, so a link from the contents finds its target.
void Page::broken_card(std::string_view anchor, std::string_view title, std::string_view finding) {
  card_begin(anchor, true);
  put("<h4>");
  put_text(title);
  put("</h4>\n");
  findings({std::string(finding)});
  put("</article>\n");
}

void Page::cards_end() {
  put("</div>\n");
}

void Page::record_end() {
  put("</section>\n");
}

// Sends what is left below the flush threshold; without this call the tail of the page never
// reaches the sink. It belongs after the last record_end.
void Page::end() {
  put("</main>\n</body>\n</html>\n");
  ok_ = ok_ && sink_(pending_);
  pending_.clear();
}

// The selectors must match the class names written by the methods above, so rename both together.
// Colours go through the variables at the top, and the dark scheme redefines only those; a fixed
// colour in a rule would not follow it. The literal ends at the first closing parenthesis followed
// directly by a double quote, so the rules must not contain that pair.
const std::string_view kStyleSheet = R"(:root {
  color-scheme: light dark;
  --bg: #f7f7f4; --fg: #1c1c1f; --muted: #595963; --card: #ffffff; --line: #d6d6dc;
  --link: #0b57d0; --bad: #a4221b; --bad-bg: #fdecea; --ok: #17683a;
}
@media (prefers-color-scheme: dark) {
  :root {
    --bg: #151619; --fg: #e6e6e9; --muted: #a6a6b0; --card: #1f2126; --line: #3a3c44;
    --link: #a8c7fa; --bad: #ffb4ab; --bad-bg: #3d1512; --ok: #8fd6a1;
  }
}
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body {
  margin: 0 auto; max-width: 84rem; padding: 1rem; background: var(--bg); color: var(--fg);
  font: 15px/1.45 system-ui, sans-serif; overflow-wrap: anywhere;
}
a { color: var(--link); }
h1 { font-size: 1.6rem; margin: 0.2rem 0 0.3rem; }
h2 { font-size: 1.3rem; margin: 0 0 0.4rem; }
h3 { font-size: 1.05rem; margin: 1rem 0 0.5rem; }
h4 { font-size: 1rem; margin: 0 0 0.4rem; }
.toc > ol { padding-left: 1.2rem; }
.toc ol.entries {
  display: flex; flex-wrap: wrap; gap: 0.1rem 0.9rem; list-style: none; padding: 0;
  margin: 0.2rem 0 0.6rem; font-size: 0.9em;
}
section.record { border-top: 2px solid var(--line); padding-top: 1rem; margin-top: 1.5rem; }
dl.facts {
  display: grid; grid-template-columns: max-content minmax(0, 1fr); gap: 0.05rem 0.8rem;
  margin: 0.4rem 0;
}
dt { color: var(--muted); }
dd { margin: 0; }
dd.ok { color: var(--ok); }
dd.bad, .bad { color: var(--bad); }
.cards {
  display: grid; gap: 1rem;
  grid-template-columns: repeat(auto-fill, minmax(min(100%, 19rem), 1fr));
}
.card {
  background: var(--card); border: 1px solid var(--line); border-radius: 0.5rem;
  padding: 0.8rem; min-width: 0;
}
.card.broken { border-color: var(--bad); }
.card:target { outline: 3px solid var(--link); }
.finding {
  background: var(--bad-bg); color: var(--bad); border-left: 4px solid var(--bad);
  padding: 0.3rem 0.5rem; margin: 0.4rem 0;
}
.pics { display: flex; flex-wrap: wrap; gap: 0.6rem; align-items: flex-start; }
img { image-rendering: pixelated; max-width: 100%; height: auto; }
.name { font-family: ui-monospace, monospace; }
.missing, .rendering { color: var(--muted); font-size: 0.9em; }
audio { width: 100%; }
figure { margin: 0.5rem 0; min-width: 0; }
figcaption { color: var(--muted); margin-bottom: 0.3rem; }
.head-blocks { display: grid; gap: 1rem; grid-template-columns: minmax(0, 1fr); }
.palette {
  display: grid; grid-template-columns: repeat(auto-fill, minmax(6.6rem, 1fr));
  gap: 0.1rem 0.5rem; list-style: none; padding: 0; margin: 0;
  font: 12px/1.4 ui-monospace, monospace;
}
.palette svg { vertical-align: -2px; margin-right: 0.3rem; outline: 1px solid var(--line); }
table.samples { border-collapse: collapse; font-size: 0.9em; }
table.samples td, table.samples th { padding: 0.05rem 0.5rem 0.05rem 0; text-align: left; }
)";

} // namespace rectool::catalogue
