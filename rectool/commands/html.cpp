// rectool html RECORD... [-o DIR] [--force]: a catalogue page of the record files, with the
// pictures, the sounds and the maps beside it in DIR. The entries are walked twice, once for
// the table of contents and once for the cards, and each card is written as its entry is read.
#include "catalogue_files.hpp"
#include "catalogue_page.hpp"
#include "code_page.hpp"
#include "commands/commands.hpp"
#include "failure.hpp"
#include "fault_text.hpp"
#include "kinds/image_head.hpp"
#include "kinds/kind.hpp"
#include "melody_rendering.hpp"
#include "pictures/draw.hpp"
#include "record_reader.hpp"

#include "formats/image_record.hpp"
#include "formats/map_record.hpp"
#include "formats/picture.hpp"
#include "formats/sound_data.hpp"
#include "formats/sound_record.hpp"
#include "host/console.hpp"
#include "host/process.hpp"
#include "host/status.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <list>

namespace rectool {

namespace {

using namespace catalogue;
using formats::Break;
using formats::Section;

// The flag beside each name says whether a value follows it: -o takes a folder, --force stands
// alone. The array lives as long as the program, so the span html_options returns stays valid.
constexpr OptionRule kOptions[] = {{"-o", true}, {"--force", false}};
constexpr const char *kDefaultFolder = "catalogue";
constexpr const char *kUsage = "usage: rectool html RECORD... [-o DIR] [--force]";

// One input file and what is known of it before any output is made. open_record and open_records
// fill it. The second walk then changes it as well: image_head sets the palette and the font, and
// findings_for marks the finding as placed.
struct Record {
  RecordFile file;
  const Kind *kind = nullptr;
  Verdict verdict;
  std::string tag; // "" for the first record of its kind, "-2" for the second, ...
  RecordHead head;
  // An empty word means that the file holds or that the break lies in no entry. The pair is kept
  // because open_record does not know the tag yet; open_records turns it into finding_anchor once
  // it does.
  std::pair<std::string, std::uint32_t> finding_entry; // the entry the finding is in
  std::string finding_anchor; // the card that the check's finding belongs to
  // What the game will meet, by the anchors of the cards it concerns.
  std::map<std::string, std::vector<std::string>> game_findings;
  // Where the layout breaks, in words; empty when the file holds.
  std::string finding;
  // Set by findings_for when a card takes the finding. record_section reads it after the cards,
  // and adds a card for the break if it is still false.
  bool finding_placed = false;
  // An image record's font and palette.
  Palette palette = built_in_palette();
  // Held from image_head, which reads it before the cards, until image_blocks draws it behind
  // them.
  FontBlock font{};
  FontAndPalette blocks;
};

// "Entry 12 of 1000" on standard error while it is a terminal, at most ten times a second.
class Progress {
public:
  Progress() : on_(host::is_terminal(stderr)) {}
  void at(const std::string &file, std::uint64_t n) {
    if (!on_)
      return;
    auto now = std::chrono::steady_clock::now();
    // last_ moves only when a line is printed, so the 100 ms run from the last line shown and not
    // from the last call. Otherwise a quick run of entries would hold the display back for good.
    if (now - last_ < std::chrono::milliseconds(100))
      return;
    last_ = now;
    // The carriage return goes back over the old line and the escape clears what is right of the
    // new text, so a short line leaves no tail of a longer one.
    host::print_text(stderr, "\rrectool html: %s: entry %llu\x1b[K", file.c_str(),
                     static_cast<unsigned long long>(n));
  }
  void done() {
    if (on_)
      std::fputs("\r\x1b[K", stderr);
  }

private:
  bool on_;
  std::chrono::steady_clock::time_point last_{};
};

// The state that the walks and the card functions share. files points at a local of run_html and
// page at a local of write_page, so cards can be written only while write_page runs.
struct Catalogue {
  std::list<Record> records; // a RecordFile stays where it was opened
  Files *files = nullptr;
  Page *page = nullptr;
  Progress progress;
  // Counted in the walk for the cards alone, over all records; the walk for the table of contents
  // does not add to it.
  std::uint64_t entries = 0;
  bool stopped = false; // a file of the catalogue could not be written: the run fails
};

// ---- the rows of the listing ------------------------------------------------------------

// A kind's listing, its rows handed on one by one as the kind reads them: the catalogue shows
// what `rectool list` lists, and reads nothing of the entries' heads itself.
class RowsTo : public Listing {
public:
  explicit RowsTo(std::function<void(const Json &)> each) : each_(std::move(each)) {}
  void head(const ListHead &) override {}
  void row(const ListRow &row) override { each_(row.fields); }
  void end(const std::string &) override {}

private:
  std::function<void(const Json &)> each_;
};

// The word of an entry in its anchor: the section of a sound record's entry, else the kind.
std::string entry_word(const Record &record, const Json &row) {
  // This must give the same word as word_of gives for the same entry. If the two differed, the
  // anchors would too, and a finding would miss its card.
  return row.contains("section") ? row["section"].get<std::string>()
                                 : std::string(record.kind->word);
}

std::uint32_t number_of(const Json &row) {
  return row["number"].get<std::uint32_t>();
}

// Entry 3 of the melodies in the second sound record becomes "melody-3-2". The cards name their
// picture and sound files after the anchor, so the tag also keeps two records of one kind from
// writing the same file.
std::string anchor_of(const Record &record, const std::string &word, std::uint32_t number) {
  return word + "-" + std::to_string(number) + record.tag;
}

std::string anchor_of(const Record &record, const Json &row) {
  return anchor_of(record, entry_word(record, row), number_of(row));
}

// The bytes of a listed text ("code_name", a MOD's "title"), from their hex.
std::vector<std::uint8_t> bytes_of(const Json &text) {
  std::string hex = text["bytes"].get<std::string>();
  std::vector<std::uint8_t> bytes;
  // Two digits make one byte: "4d2e" gives 0x4d and 0x2e. An odd digit at the end is left out, and
  // std::stoi throws on a pair that does not start with a hex digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

template <typename T> std::optional<T> optional_of(const Json &row, const char *key) {
  // contains comes first because operator[] on a const Json requires the key to be there. A null
  // value counts as absent, like a missing key.
  if (!row.contains(key) || row[key].is_null())
    return std::nullopt;
  return row[key].get<T>();
}

// The word of an entry in its anchor, by where a Break or a Finding says it lies.
std::string word_of(Section section, const Kind &kind) {
  // Sections other than sounds and melodies fall to the word of the kind, which is also what
  // entry_word gives for a row without a section.
  if (section == Section::sounds)
    return "sound";
  return section == Section::melodies ? "melody" : std::string(kind.word);
}

// What check says of the entry: where the layout breaks, then what the game will meet.
std::vector<std::string> findings_for(Record &record, const std::string &anchor) {
  // Call this only for a card that is about to be written: it marks the record's finding as
  // placed, and record_section then adds no card of its own for the break.
  std::vector<std::string> found;
  if (!record.finding.empty() && record.finding_anchor == anchor) {
    record.finding_placed = true;
    found.push_back(record.finding);
  }
  if (auto game = record.game_findings.find(anchor); game != record.game_findings.end())
    found.insert(found.end(), game->second.begin(), game->second.end());
  return found;
}

// ---- opening ----------------------------------------------------------------------------

bool open_record(const std::string &path, std::size_t position, Record &record) {
  const Kind *kind = nullptr;
  if (!open_input(path, nullptr, record.file, kind))
    return false;
  // open_input gets no forced kind here, and kind may still be null after it succeeds, so that is
  // tested before is_record. The comma drops the status that fail returns and hands back false.
  if (!kind || !kind->is_record())
    return fail(path, "is not an image, sound or map record, so it has no entries to show"), false;
  record.kind = kind;
  record.verdict = kind->check(record.file.source);
  RecordHead &head = record.head;
  head.anchor = "record-" + std::to_string(position);
  head.file = path;
  head.kind = std::string(kind->title);
  head.size = record.file.source.size;
  // "image record, 4 pictures (2 zero-run)": the counts behind the title.
  const std::string &summary = record.verdict.summary;
  // The title and the ", " behind it are skipped: "image record" has 12 characters, so the text
  // from position 14 on is kept, "4 pictures (2 zero-run)". substr throws when it starts beyond
  // the end, and std::min turns a shorter summary into an empty text instead.
  head.counts = summary.substr(std::min(summary.size(), kind->title.size() + 2));
  const Break &broken = record.verdict.broken;
  head.holds = broken.ok();
  head.verdict = broken.ok() ? summary + ", ok" : fault_text(broken, *kind);
  if (!broken.ok()) {
    // Copied before the count of game findings is added to the verdict below, so that the card of
    // the broken entry shows the break alone.
    record.finding = head.verdict;
    // Entry 0 stands for a break outside the entries, which no card could show, so it goes to the
    // head of the record.
    if (broken.entry == 0)
      head.findings.push_back(record.finding);
    else
      record.finding_entry = {word_of(broken.section, *kind), broken.entry};
  }
  if (std::size_t n = record.verdict.findings.size(); n > 0)
    head.verdict += "; " + count_of(n, "finding", "findings") + " of what the game will meet";
  if (record.file.note != host::NoteFinding::none)
    head.findings.push_back(rollback_note_text(record.file.note));
  return true;
}

// Opens all the inputs before run_html makes the folder, so that a file which cannot be shown ends
// the run with nothing written. Two image records and one sound record get the tags "", "-2" and
// "".
bool open_records(const Args &args, Catalogue &run) {
  std::map<const Kind *, int> of_kind;
  for (std::size_t i = 0; i < args.files.size(); ++i) {
    Record &record = run.records.emplace_back();
    if (!open_record(args.files[i], i + 1, record))
      return false;
    int n = ++of_kind[record.kind];
    record.tag = n == 1 ? "" : "-" + std::to_string(n);
    // The anchor needs the tag, so it is made here and not in open_record.
    if (!record.finding_entry.first.empty())
      record.finding_anchor =
          anchor_of(record, record.finding_entry.first, record.finding_entry.second);
    // A finding that names no entry goes to the head of the record. One that names entries 2 and 5
    // is stored under both anchors, and both cards repeat its text.
    for (const Finding &finding : record.verdict.findings) {
      if (finding.entries.empty())
        record.head.findings.push_back(finding.text);
      for (std::uint32_t entry : finding.entries)
        record.game_findings[anchor_of(record, word_of(finding.section, *record.kind), entry)]
            .push_back(finding.text);
    }
  }
  return true;
}

// ---- drawing ----------------------------------------------------------------------------

Palette drawing_palette(const PaletteLevels &levels, std::string &note) {
  // Only this copy is clamped; the record's blocks keep the levels as they are stored. A level of
  // 70 is drawn as 63, and the note names the first colour concerned. Without such a level the
  // note is left untouched.
  PaletteLevels clamped = levels;
  int beyond = first_colour_beyond_6bit(levels);
  if (beyond >= 0) {
    note = "palette colour " + std::to_string(beyond) +
           " holds a level above 63; such levels are drawn as 63";
    for (std::uint8_t &level : clamped)
      level = level > kMaxLevel ? kMaxLevel : level;
  }
  return palette_from_levels(clamped);
}

// A file that cannot be written sets run.stopped and so fails the whole run. A picture that cannot
// be drawn does not come here: its card gives the reason and the run goes on.
Drawing drawn(Catalogue &run, const std::string &name, IndexedImage image, const Palette &palette) {
  Drawing shown;
  if (!run.files->png(name, image, palette)) {
    run.stopped = true;
    return shown;
  }
  shown.file = name;
  shown.width = image.width;
  shown.height = image.height;
  return shown;
}

// Why a picture is not drawn, as its card says it.
std::string not_drawn(const PictureFault &fault) {
  using What = PictureFault::What;
  switch (fault.what) {
  case What::none:
    break;
  case What::stream_cut:
    return "not drawn: the zero-run stream ends between a 0x00 and its count";
  case What::read_failed:
    return "not drawn: the entry cannot be read";
  case What::no_head:
    return "not drawn: too few bytes for the picture head";
  case What::head_mismatch:
    // fault.bytes counts the head too, which is two 16-bit numbers, so 4 is taken off. A picture
    // of 90 bytes whose head says 10 x 10 is reported with 86 bytes of pixels.
    return "not drawn: the picture head says " + std::to_string(fault.x) + " x " +
           std::to_string(fault.y) + ", but " + std::to_string(fault.bytes - 4) +
           " bytes of pixels follow";
  case What::empty:
    return "not drawn: the picture is empty";
  }
  return "";
}

// ---- image records ----------------------------------------------------------------------

std::string image_label(const Json &row) {
  std::vector<std::uint8_t> name = bytes_of(row["code_name"]);
  return std::to_string(number_of(row)) + " " + cp437_text(name, true);
}

// Fills the card from the listed row and goes to the record itself only for the pixels. A fault in
// one picture becomes text on its card, and the entries behind it are still shown.
void image_card(Catalogue &run, Record &record, const Json &row) {
  ImageCard card;
  card.anchor = anchor_of(record, row);
  card.number = number_of(row);
  std::vector<std::uint8_t> name = bytes_of(row["code_name"]);
  card.code_name = name;
  card.x = optional_of<int>(row, "x");
  card.y = optional_of<int>(row, "y");
  card.zero_run = row["compressed"].get<bool>();
  card.stored = row["stored_size"].get<std::uint64_t>();
  card.expanded = optional_of<std::uint64_t>(row, "expanded_size");
  // The row's offset is that of the entry's head, and the picture starts kEntryHeadSize behind it.
  StoredPicture stored{record.file.path + ": entry " + std::to_string(card.number),
                       row["offset"].get<std::uint64_t>() + formats::image::kEntryHeadSize,
                       card.stored, card.zero_run};
  IndexedImage image;
  PictureFault fault = draw_picture(record.file.source, stored, 0, image);
  if (fault.ok())
    card.picture = drawn(run, card.anchor + ".png", std::move(image), record.palette);
  else
    card.picture.why_not = not_drawn(fault);
  card.findings = findings_for(record, card.anchor);
  run.page->image_card(card);
}

// The palette the pictures are drawn through.
bool image_head(Catalogue &, Record &record) {
  ImageHead head;
  if (read_image_head(record.file.source, head) != HeadRead::ok)
    return false; // the check's finding at the top says why
  record.blocks.levels = head.palette;
  record.blocks.font.why_not = "";
  record.font = head.font;
  record.palette = drawing_palette(head.palette, record.blocks.palette_note);
  return true;
}

// Behind the pictures: the font sheet and the palette.
void image_blocks(Catalogue &run, Record &record) {
  // After a failed write no more files are begun, but the page is still given its blocks so that
  // its calls stay paired.
  if (!run.stopped)
    record.blocks.font =
        drawn(run, "font" + record.tag + ".png", draw_font(record.font), record.palette);
  run.page->font_and_palette(record.blocks);
}

// ---- sound records ----------------------------------------------------------------------

std::string sound_label(const Json &row) {
  return row["section"].get<std::string>() + " " + std::to_string(number_of(row));
}

// Copies one block at a time, so a large sound needs no more memory than a small one. Two and a
// half blocks take three turns, the last with half a block; a length of 0 writes nothing and
// succeeds.
bool copy_entry(const Record &record, std::uint64_t offset, std::uint64_t length, OutputFile &out) {
  const formats::Source &source = record.file.source;
  std::vector<std::uint8_t> block(formats::kStreamBlock);
  for (std::uint64_t done = 0; done < length;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
    if (!source.read(offset + done, block.data(), n))
      return fail(record.file.path, "cannot be read (%s)", reason()), false;
    if (!out.write(block.data(), n))
      return false;
    done += n;
  }
  return true;
}

// Fields the listing left out become 0 or an empty name, except the duration, which stays unset. A
// format without a name is shown by its number: 85 becomes "format 0x0055".
WaveFacts wave_facts(const Json &wave) {
  WaveFacts facts;
  std::string name = wave.value("format_name", "");
  char tag[16];
  std::snprintf(tag, sizeof tag, "format 0x%04x", wave.value("format", 0u));
  facts.format = name.empty() ? tag : name;
  facts.channels = wave.value("channels", 0u);
  facts.rate = wave.value("sample_rate", 0u);
  facts.bits = wave.value("bits", 0u);
  facts.seconds = optional_of<double>(wave, "duration_seconds");
  return facts;
}

// The entry is a WAVE file already, so its bytes are copied as they stand, from behind the length
// field. card.size must be set before the call. A failed read stops the run here, since the copy
// has begun by then.
void wave_audio(Catalogue &run, Record &record, const Json &row, SoundCard &card) {
  const Json &wave = row["wave"];
  card.wave = wave_facts(wave);
  // The facts are set above this test, so the card still shows what is known of a WAVE that cannot
  // be played.
  if (!wave.contains("format") || !wave.contains("data_size")) {
    card.audio.why_not = "nothing to play: the WAVE holds no format or no data chunk";
    return;
  }
  std::string name = card.anchor + ".wav";
  std::uint64_t offset = row["offset"].get<std::uint64_t>() + formats::sound::kLengthFieldSize;
  if (!run.files->file(
          name, [&](OutputFile &out) { return copy_entry(record, offset, card.size, out); })) {
    run.stopped = true;
    return;
  }
  card.audio.file = name;
  card.audio.seconds = card.wave->seconds.value_or(0);
}

ModFacts mod_facts(const Record &record, const Json &mod, std::uint64_t offset,
                   std::uint32_t length) {
  using namespace formats::sound_data;
  ModFacts facts;
  facts.title = bytes_of(mod["title"]);
  facts.tag = mod["tag"].get<std::string>();
  facts.channels = mod["channels"].get<int>();
  facts.patterns = mod["patterns"].get<int>();
  // Slots are shown from 1, so i = 2 gives row 3. A slot without data but with a name gets a row
  // too, though it is not counted in samples: authors of modules often write messages in the
  // names.
  for (int i = 0; i < kSampleCount; ++i) {
    ModSample sample = mod_sample(record.file.source, offset, length, i);
    facts.samples += sample.bytes > 0;
    auto name = up_to_zero(sample.name);
    if (sample.bytes > 0 || !name.empty())
      facts.sample_rows.push_back({i + 1, {name.begin(), name.end()}, sample.bytes});
  }
  return facts;
}

void melody_audio(Catalogue &run, Record &record, std::uint64_t offset, SoundCard &card) {
  // Without a renderer, render_melody is called with nothing to render, just for the reason it
  // returns.
  if (!can_render_melodies()) {
    Rendered none;
    card.audio.why_not = render_melody({}, 0, {}, none);
    return;
  }
  // Tested before the buffer below is made, because the size comes from the record file and would
  // set how much memory is taken.
  if (card.size > kMaxRenderedModule) {
    card.audio.why_not = "not rendered: the module is larger than 64 MiB";
    return;
  }
  std::vector<std::uint8_t> bytes(card.size);
  if (!bytes.empty() && !record.file.source.read(offset, bytes.data(), bytes.size())) {
    card.audio.why_not = "not rendered: the entry cannot be read";
    return;
  }
  std::string name = card.anchor + ".wav", why;
  Rendered rendered;
  // The reason has to outlive the callback, since Files reports only success or failure. A
  // rendering that ends with a reason is discarded, and false tells Files that there is no sound
  // to keep.
  bool wrote = run.files->file(name, [&](OutputFile &out) {
    why = render_melody(
        bytes, kRenderSeconds,
        [&](const std::uint8_t *data, std::size_t n) { return out.write(data, n); }, rendered);
    if (!why.empty())
      out.discard();
    return why.empty();
  });
  // Three outcomes: a finished file; a module that cannot be rendered, which is told on the card;
  // and a file that cannot be written, which stops the run. The last shows as an empty reason or
  // as the one sentence compared below, so that sentence must stay the same as render_melody's.
  if (wrote) {
    card.audio.file = name;
    card.audio.seconds = rendered.seconds();
    card.rendering = true;
    // A rendering shorter than the limit came to its own end; one that reaches the limit counts as
    // cut.
    card.whole_song = rendered.seconds() < kRenderSeconds;
  } else if (!why.empty() && why != "the rendering cannot be written") {
    card.audio.why_not = "not rendered: " + why;
  } else {
    run.stopped = true;
  }
}

void sound_card(Catalogue &run, Record &record, const Json &row) {
  SoundCard card;
  card.anchor = anchor_of(record, row);
  card.label = sound_label(row);
  card.size = row["size"].get<std::uint32_t>();
  std::uint64_t offset = row["offset"].get<std::uint64_t>() + formats::sound::kLengthFieldSize;
  // The module's facts depend on the row and not on the section, while the section decides the
  // audio: a melody is rendered, and another entry is copied if it holds a WAVE.
  if (row.contains("mod"))
    card.mod = mod_facts(record, row["mod"], offset, static_cast<std::uint32_t>(card.size));
  if (row["section"] == "melody")
    melody_audio(run, record, offset, card);
  else if (row.contains("wave"))
    wave_audio(run, record, row, card);
  card.findings = findings_for(record, card.anchor);
  run.page->sound_card(card);
}

// ---- map records ------------------------------------------------------------------------

std::string map_label(const Json &row) {
  return "map " + std::to_string(number_of(row));
}

void map_card(Catalogue &run, Record &record, const Json &row) {
  MapCard card;
  card.anchor = anchor_of(record, row);
  card.number = number_of(row);
  card.map_x = row["map_x"].get<int>();
  card.map_y = row["map_y"].get<int>();
  card.tile_x = row["tile_x"].get<int>();
  card.tile_y = row["tile_y"].get<int>();
  card.tiles = row["tile_count"].get<int>();
  // The entry is put together again from the listed numbers, so that the map is read where the
  // listing found it.
  formats::map::Entry entry;
  entry.number = card.number;
  entry.offset = row["offset"].get<std::uint64_t>();
  entry.map = {static_cast<std::int16_t>(card.map_x), static_cast<std::int16_t>(card.map_y)};
  entry.tile = {static_cast<std::int16_t>(card.tile_x), static_cast<std::int16_t>(card.tile_y),
                static_cast<std::int16_t>(card.tiles), 0};
  // Must follow the lines above: the place of the tiles is worked out from the entry's offset and
  // the size of its map.
  entry.tile_offset = entry.map_data_offset() + entry.map_size();
  MapPicture map;
  bool read = read_map_picture(record.file.source, entry, record.file.path, map);
  Palette palette = built_in_palette();
  card.unnamed_cells = read ? cells_beyond_tiles(map) : 0;
  if (!read)
    card.map.why_not = "not drawn: the entry cannot be read";
  else if (map.cells.empty())
    card.map.why_not = "an empty map: nothing to draw";
  else
    card.map = drawn(run, card.anchor + ".png", draw_map(map), palette);
  // draw_tiles takes the map over, so it comes after the cells are counted and the map is drawn.
  // An entry that cannot be read gives its reason under the map alone.
  if (read && card.tiles > 0 && !run.stopped)
    card.tile_set = drawn(run, card.anchor + ".tiles.png", draw_tiles(std::move(map)), palette);
  else if (card.tiles == 0)
    card.tile_set.why_not = "no tiles";
  card.findings = findings_for(record, card.anchor);
  run.page->map_card(card);
}

// ---- what each kind of record shows -----------------------------------------------------

struct Shown {
  // One row for each kind of record, so that toc_of and record_section need no cases of their own.
  // after runs only when before returned true.
  const Kind *kind;
  const char *cards_title;
  std::string (*label)(const Json &row); // in the table of contents
  void (*card)(Catalogue &run, Record &record, const Json &row);
  bool (*before)(Catalogue &run, Record &record); // false: no cards to show
  void (*after)(Catalogue &run, Record &record);
};

bool nothing_before(Catalogue &, Record &) {
  return true;
}
void nothing_after(Catalogue &, Record &) {}

const Shown kShown[] = {
    {&kImageKind, "Pictures", image_label, image_card, image_head, image_blocks},
    {&kSoundKind, "Melodies and sounds", sound_label, sound_card, nothing_before, nothing_after},
    {&kMapKind, "Maps", map_label, map_card, nothing_before, nothing_after},
};

const Shown &shown_for(const Kind *kind) {
  for (const Shown &shown : kShown)
    if (shown.kind == kind)
      return shown;
  return kShown[0]; // open_record takes record kinds only, and each has its row above
}

// The first walk over the entries. It makes its anchors with the same anchor_of as the cards,
// which is what lets the links meet them.
void toc_of(Catalogue &run, Record &record) {
  const Shown &shown = shown_for(record.kind);
  run.page->toc_record(record.head, "entries of " + record.file.path);
  RowsTo rows([&](const Json &row) {
    run.page->toc_entry({anchor_of(record, row), shown.label(row)});
  });
  record.kind->list(record.file, rows);
  run.page->toc_end_record();
}

void record_section(Catalogue &run, Record &record) {
  const Shown &shown = shown_for(record.kind);
  run.page->record_begin(record.head);
  run.page->cards_begin(shown.cards_title);
  bool cards = shown.before(run, record);
  RowsTo rows([&](const Json &row) {
    // A row has no way to end the listing, so after a failed write the rest of the rows are passed
    // over.
    if (run.stopped)
      return;
    run.progress.at(record.file.path, ++run.entries);
    shown.card(run, record, row);
  });
  if (cards)
    record.kind->list(record.file, rows);
  // A finding in a piece that is no whole entry stands where the entries stop.
  if (!record.finding_anchor.empty() && !record.finding_placed && !run.stopped)
    run.page->broken_card(record.finding_anchor, "where the file breaks", record.finding);
  run.page->cards_end();
  if (cards)
    shown.after(run, record);
  run.page->record_end();
}

std::string title_of(const Catalogue &run) {
  std::string title = "Catalogue of ";
  for (const Record &record : run.records)
    title += (&record == &run.records.front() ? "" : ", ") + record.file.path;
  return title;
}

// The page goes out piece by piece as it is made, so the contents of all records must be written
// before the first card. After a stop the page is still ended, but the false result keeps run_html
// from committing it.
bool write_page(Catalogue &run, OutputFile &out) {
  Page page([&](std::string_view text) { return out.write(text.data(), text.size()); });
  run.page = &page;
  page.begin(title_of(run), run.records.size());
  for (Record &record : run.records)
    toc_of(run, record);
  page.toc_end();
  for (Record &record : run.records) {
    record_section(run, record);
    if (run.stopped)
      break;
  }
  page.end();
  run.progress.done();
  return !run.stopped && page.ok();
}

// With --force, or when nothing is found at the path, the run goes on and folder.open decides the
// rest.
bool folder_is_new(const std::string &path, bool force) {
  host::FileState state;
  if (force || !host::state_at(path, state))
    return true;
  return fail(path, "already exists; --force writes the catalogue into it, each file replaced "
                    "whole"),
         false;
}

std::vector<FileId> inputs_of(const Catalogue &run) {
  std::vector<FileId> ids;
  for (const Record &record : run.records)
    ids.push_back(record.file.state.id);
  return ids;
}

} // namespace

std::span<const OptionRule> html_options() {
  return kOptions;
}

int run_html(const Args &args) {
  if (args.files.empty())
    return fail("html", "%s", kUsage);
  Catalogue run;
  if (!open_records(args, run))
    return host::kExitFailed;
  const std::string *out_option = args.value("-o");
  std::string dir = out_option ? *out_option : kDefaultFolder;
  bool force = args.has("--force");
  OutputFolder folder;
  if (!folder_is_new(dir, force) || !folder.open(dir))
    return host::kExitFailed;
  Files files(folder, force, inputs_of(run));
  run.files = &files;
  OutputFile page;
  // The order matters: the page is committed last, after the style sheet and the files its cards
  // link to. Any failure on the way leaves the page uncommitted.
  if (!files.file(
          std::string(kStyleSheetName),
          [](OutputFile &out) { return out.write(kStyleSheet.data(), kStyleSheet.size()); }) ||
      !files.open(page, std::string(kPageName)) || !write_page(run, page) || !page.commit())
    return host::kExitFailed;
  host::print_text(stdout, "%s: %s, %s\n", folder.name_of(std::string(kPageName)).c_str(),
                   count_of(run.records.size(), "record file", "record files").c_str(),
                   count_of(run.entries, "entry", "entries").c_str());
  // A record that breaks does not fail the run: its break is on the page, and it is noted here
  // once the catalogue is complete.
  for (const Record &record : run.records)
    if (!record.head.holds)
      note(record.file.path, "%s (marked in the catalogue)", record.head.verdict.c_str());
  return host::kExitOk;
}

} // namespace rectool
