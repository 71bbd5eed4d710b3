// rectool html RECORD... [-o DIR] [--force]: a catalogue page of the record files, with the
// pictures, the sounds and the maps beside it in DIR. The entries are walked twice, once for
// the table of contents and once for the cards, and each card is written as its entry is read.
#include "catalogue_files.hpp"
#include "catalogue_page.hpp"
#include "code_page.hpp"
#include "commands.hpp"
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

// The flag tells whether the option takes a value: -o is read with value(), --force with has().
constexpr OptionRule kOptions[] = {{"-o", true}, {"--force", false}};
constexpr const char *kDefaultFolder = "catalogue";
constexpr const char *kUsage = "usage: rectool html RECORD... [-o DIR] [--force]";

// One input file with what opening it found out. Both walks over the entries, for the contents and
// for the cards, work from this.
struct Record {
  RecordFile file;
  const Kind *kind = nullptr;
  Verdict verdict;
  std::string tag; // "" for the first record of its kind, "-2" for the second, ...
  RecordHead head;
  std::string finding_anchor; // the card that the check's finding belongs to
  // The same text as head.verdict when the check failed, and empty when the record holds.
  std::string finding;
  // Set once a card has shown the finding, so that end_cards() does not show it a second time.
  bool finding_placed = false;
};

// "Entry 12 of 1000" on standard error while it is a terminal, at most ten times a second.
class Progress {
public:
  Progress() : on_(host::is_terminal(stderr)) {}
  void at(const std::string &file, std::uint64_t n) {
    if (!on_)
      return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100))
      return;
    last_ = now;
    // The carriage return goes back to the start of the line and the escape sequence clears to its
    // end, so a shorter text leaves nothing of a longer one behind.
    std::fprintf(stderr, "\rrectool html: %s: entry %llu\x1b[K", file.c_str(),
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

// The state of one run, passed to the functions that write cards. The files and the page are
// borrowed from run_html() and write_page(), which set the pointers before the first card is made.
struct Catalogue {
  std::list<Record> records; // a RecordFile stays where it was opened
  Files *files = nullptr;
  Page *page = nullptr;
  Progress progress;
  // Counts the cards written for entries, for the closing line on standard output.
  std::uint64_t entries = 0;
  bool stopped = false; // a file of the catalogue could not be written: the run fails
};

// Names an entry within the page, and also the files made from it. Entry 5 of the second image
// record gives "image-5-2". The contents, the cards and the check's finding must all build the
// name here, or links and findings miss their card.
std::string anchor_of(const Record &record, Section section, std::uint32_t number) {
  std::string word = "image-";
  if (record.kind == &kSoundKind)
    word = section == Section::sounds ? "sound-" : "melody-";
  else if (record.kind == &kMapKind)
    word = "map-";
  return word + std::to_string(number) + record.tag;
}

std::vector<std::string> findings_for(Record &record, const std::string &anchor) {
  // The check stops at one finding, so it is handed to the one card whose anchor it names; other
  // cards get an empty list.
  if (record.finding.empty() || record.finding_anchor != anchor)
    return {};
  record.finding_placed = true;
  return {record.finding};
}

// Stops a walk once a file of the catalogue could not be written.
Break go_on(Catalogue &run) {
  // A default Break lets the walk go on. The card functions return nothing, so this is how
  // run.stopped reaches the reader that drives them.
  Break stop;
  if (run.stopped)
    stop.fault = formats::Fault::sink_stopped;
  return stop;
}

// ---- opening ----------------------------------------------------------------------------

std::string counts_of(const Record &record) {
  // These walks have no visitor and serve to count the entries. In a broken record the count
  // covers what the walk got through.
  const formats::Source &source = record.file.source;
  if (record.kind == &kImageKind) {
    auto walked = formats::image::walk(source);
    return count_of(walked.entries, "picture", "pictures");
  }
  if (record.kind == &kSoundKind) {
    auto walked = formats::sound::walk(source);
    return count_of(walked.melodies, "melody", "melodies") + ", " +
           count_of(walked.sounds, "sound", "sounds");
  }
  auto walked = formats::map::walk(source);
  return count_of(walked.entries, "map", "maps");
}

bool open_record(const std::string &path, std::size_t position, Record &record) {
  const Kind *kind = nullptr;
  if (!open_input(path, nullptr, record.file, kind))
    return false;
  // The comma runs fail() for its line and then makes the result false, as the exit status it
  // returns is of no use here.
  if (!kind || !kind->is_record())
    return fail(path, "is not an image, sound or map record, so it has no entries to show"), false;
  // The kind must be set before counts_of() and anchor_of() are called below, since both choose by
  // it.
  record.kind = kind;
  record.verdict = kind->check(record.file.source);
  RecordHead &head = record.head;
  head.anchor = "record-" + std::to_string(position);
  head.file = path;
  head.kind = std::string(record.kind->title);
  head.size = record.file.source.size;
  head.counts = counts_of(record);
  const Break &broken = record.verdict.broken;
  head.holds = broken.ok();
  head.verdict = broken.ok() ? record.verdict.summary + ", ok" : fault_text(broken, *record.kind);
  if (!broken.ok()) {
    record.finding = head.verdict;
    // A fault outside the entries has no card to go to and stands at the top of the record.
    // Otherwise the anchor is kept, still without the tag, which open_records() adds once it knows
    // the record's place among its kind.
    if (broken.entry == 0)
      head.findings.push_back(record.finding);
    else
      record.finding_anchor = anchor_of(record, broken.section, broken.entry);
  }
  if (record.file.note != host::NoteFinding::none)
    head.findings.push_back(rollback_note_text(record.file.note));
  return true;
}

bool open_records(const Args &args, Catalogue &run) {
  std::map<const Kind *, int> of_kind;
  for (std::size_t i = 0; i < args.files.size(); ++i) {
    // The record is put in the list first and opened there, so the file is never moved after
    // opening.
    Record &record = run.records.emplace_back();
    if (!open_record(args.files[i], i + 1, record))
      return false;
    // Tags count per kind: two image records and a sound record get "", "-2" and "". Without them
    // the entries of both image records would share anchors and file names.
    int n = ++of_kind[record.kind];
    record.tag = n == 1 ? "" : "-" + std::to_string(n);
    // The finding's anchor was made while the tag was empty, so it is completed here: "image-5"
    // becomes "image-5-2". An empty anchor stays empty, as it means that no card is concerned.
    if (n > 1 && !record.finding_anchor.empty())
      record.finding_anchor += record.tag;
  }
  return true;
}

// ---- the table of contents --------------------------------------------------------------

void toc_of(Catalogue &run, Record &record) {
  run.page->toc_record(record.head, "entries of " + record.file.path);
  const formats::Source &source = record.file.source;
  // Shared by the three walks. It returns a Break without a fault, so the contents list every
  // entry that the walk delivers.
  auto entry = [&](const std::string &anchor, const std::string &label) {
    run.page->toc_entry({anchor, label});
    return Break{};
  };
  if (record.kind == &kImageKind)
    formats::image::walk(source, [&](const formats::image::Entry &e) {
      auto name = up_to_zero(e.name);
      return entry(anchor_of(record, Section::none, e.number),
                   std::to_string(e.number) + " " + (name.empty() ? "" : cp437_text(name, true)));
    });
  else if (record.kind == &kSoundKind)
    formats::sound::walk(source, [&](const formats::sound::Entry &e) {
      bool melody = e.section == Section::melodies;
      return entry(anchor_of(record, e.section, e.number),
                   (melody ? "melody " : "sound ") + std::to_string(e.number));
    });
  else
    formats::map::walk(source, [&](const formats::map::Entry &e) {
      return entry(anchor_of(record, Section::none, e.number), "map " + std::to_string(e.number));
    });
  run.page->toc_end_record();
}

// ---- image records ----------------------------------------------------------------------

Palette drawing_palette(const PaletteLevels &levels, std::string &note) {
  // The levels come by reference and also go onto the page as the record holds them, so the
  // clamping works on a copy.
  PaletteLevels clamped = levels;
  int beyond = first_colour_beyond_6bit(levels);
  // A negative result means that all levels are within range. Otherwise the note names the first
  // colour beyond it, while the loop lowers every level that is too high.
  if (beyond >= 0) {
    note = "palette colour " + std::to_string(beyond) +
           " holds a level above 63; such levels are drawn as 63";
    for (std::uint8_t &level : clamped)
      level = level > kMaxLevel ? kMaxLevel : level;
  }
  return palette_from_levels(clamped);
}

Drawing drawn(Catalogue &run, const std::string &name, IndexedImage image, const Palette &palette) {
  Drawing shown;
  // A picture that cannot be written ends the run and not just the card. The empty Drawing is
  // returned because the caller still finishes its card before the walk stops.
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
    // The byte count includes the four bytes of the head. With 104 bytes and a head of 10 x 12 the
    // card says that 100 bytes of pixels follow.
    return "not drawn: the picture head says " + std::to_string(fault.x) + " x " +
           std::to_string(fault.y) + ", but " + std::to_string(fault.bytes - 4) +
           " bytes of pixels follow";
  case What::empty:
    return "not drawn: the picture is empty";
  }
  return "";
}

void image_card(Catalogue &run, Record &record, const formats::image::Entry &entry,
                const Palette &palette) {
  const formats::Source &source = record.file.source;
  ImageCard card;
  card.anchor = anchor_of(record, Section::none, entry.number);
  card.number = entry.number;
  card.code_name = up_to_zero(entry.name);
  std::array<std::uint8_t, formats::picture::kHeadSize> start{};
  // The picture's size is taken from the first four stored bytes, apart from the drawing, so the
  // card can show it even when the picture cannot be drawn. An entry too short for a head leaves
  // both values unset.
  if (entry.data_size() >= start.size() && source.read(entry.data_offset(), start.data(), 4))
    if (auto xy = formats::picture::parse_head(start)) {
      card.x = xy->x;
      card.y = xy->y;
    }
  card.zero_run = entry.compressed();
  card.stored = entry.data_size();
  card.expanded = entry.data_size();
  if (entry.compressed()) {
    auto measured = formats::image::measure_packed(source, entry);
    // A stream that breaks has no expanded size, so the card gets none instead of the part counted
    // up to the break. Uncompressed entries keep the stored size set above.
    card.expanded = measured.broken.ok() ? std::optional(measured.picture_size) : std::nullopt;
  }
  IndexedImage image;
  PictureFault fault = draw_picture(source,
                                    {record.file.path + ": entry " + std::to_string(entry.number),
                                     entry.data_offset(), entry.data_size(), entry.compressed()},
                                    0, image);
  // A picture that cannot be drawn is a fact for the card and the run goes on; failing to write
  // the PNG stops it, inside drawn().
  if (fault.ok())
    card.picture = drawn(run, card.anchor + ".png", std::move(image), palette);
  else
    card.picture.why_not = not_drawn(fault);
  card.findings = findings_for(record, card.anchor);
  run.page->image_card(card);
}

void end_cards(Catalogue &run, Record &record) {
  // A finding in a piece that is no whole entry stands where the entries stop.
  if (!record.finding_anchor.empty() && !record.finding_placed && !run.stopped)
    run.page->broken_card(record.finding_anchor, "where the file breaks", record.finding);
  run.page->cards_end();
}

void image_record(Catalogue &run, Record &record) {
  ImageHead head;
  run.page->cards_begin("Pictures");
  // Without a head there is no palette to draw with. The card list is closed all the same, and the
  // font and palette block is left out.
  if (read_image_head(record.file.source, head) != HeadRead::ok)
    return end_cards(run, record); // the check's finding at the top says why
  FontAndPalette blocks;
  blocks.levels = head.palette;
  Palette palette = drawing_palette(head.palette, blocks.palette_note);
  // One palette from the record's head serves all its pictures, and the font below as well.
  formats::image::walk(record.file.source, [&](const formats::image::Entry &entry) {
    run.progress.at(record.file.path, entry.number);
    image_card(run, record, entry, palette);
    ++run.entries;
    return go_on(run);
  });
  end_cards(run, record);
  // The font is drawn after the entries and skipped once a file has failed. Its name carries the
  // record's tag, so a second image record writes font-2.png.
  if (!run.stopped)
    blocks.font = drawn(run, "font" + record.tag + ".png", draw_font(head.font), palette);
  run.page->font_and_palette(blocks);
}

// ---- sound records ----------------------------------------------------------------------

bool copy_entry(const Record &record, std::uint64_t offset, std::uint64_t length, OutputFile &out) {
  const formats::Source &source = record.file.source;
  std::vector<std::uint8_t> block(formats::kStreamBlock);
  for (std::uint64_t done = 0; done < length;) {
    // The minimum is taken in 64 bits, before the cast, so a long entry cannot wrap to a small
    // block on a 32-bit system.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
    // The failure line is made right after the read, while errno still belongs to it.
    if (!source.read(offset + done, block.data(), n))
      return fail(record.file.path, "cannot be read (%s)", reason()), false;
    if (!out.write(block.data(), n))
      return false;
    done += n;
  }
  return true;
}

WaveFacts wave_facts(const formats::sound_data::Wave &wave) {
  WaveFacts facts;
  std::string name = formats::sound_data::format_name(wave.format);
  char tag[16];
  std::snprintf(tag, sizeof tag, "format 0x%04x", wave.format);
  // A format without a known name is shown by its number, such as "format 0x1234", which fits the
  // buffer with its terminator.
  facts.format = name.empty() ? tag : name;
  facts.channels = wave.channels;
  facts.rate = wave.sample_rate;
  facts.bits = wave.bits;
  // Playing time is data size over byte rate: 88200 bytes at 44100 bytes a second last 2 seconds.
  // A rate of zero would divide by zero, so the time then stays unset.
  if (wave.has_data && wave.byte_rate > 0)
    facts.seconds = static_cast<double>(wave.data_size) / wave.byte_rate;
  return facts;
}

void sound_entry(Catalogue &run, Record &record, const formats::sound::Entry &entry,
                 SoundCard &card) {
  using namespace formats::sound_data;
  const formats::Source &source = record.file.source;
  Wave wave = describe_wave(source, entry.data_offset(), entry.length);
  // Data that is no RIFF WAVE leaves the card with its label and size alone. One that is a WAVE
  // but lacks a chunk still shows its facts, with a reason in place of the player.
  if (!wave.riff_wave)
    return;
  card.wave = wave_facts(wave);
  if (!wave.has_format || !wave.has_data) {
    card.audio.why_not = "nothing to play: the WAVE holds no format or no data chunk";
    return;
  }
  std::string name = card.anchor + ".wav";
  // The entry's bytes are copied unchanged. A false result covers reading as well as writing, so
  // an entry that fails to read here also ends the run.
  if (!run.files->file(name, [&](OutputFile &out) {
        return copy_entry(record, entry.data_offset(), entry.length, out);
      })) {
    run.stopped = true;
    return;
  }
  card.audio.file = name;
  card.audio.seconds = card.wave->seconds.value_or(0);
}

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> field) {
  auto text = up_to_zero(field);
  return {text.begin(), text.end()};
}

ModFacts mod_facts(const formats::Source &source, const formats::sound::Entry &entry,
                   const formats::sound_data::Mod &mod) {
  using namespace formats::sound_data;
  ModFacts facts;
  facts.title = bytes_of(mod.title);
  facts.tag = cp437_text(mod.tag, true);
  facts.channels = mod.channels;
  facts.patterns = mod.patterns;
  for (int i = 0; i < kSampleCount; ++i) {
    ModSample sample = mod_sample(source, entry.data_offset(), entry.length, i);
    // The comparison adds 1 for a sample that has data. The rows below also take in samples with a
    // name and no data, so there can be more rows than counted samples; they are numbered from 1.
    facts.samples += sample.bytes > 0;
    std::vector<std::uint8_t> name = bytes_of(sample.name);
    if (sample.bytes > 0 || !name.empty())
      facts.sample_rows.push_back({i + 1, std::move(name), sample.bytes});
  }
  return facts;
}

void melody_entry(Catalogue &run, Record &record, const formats::sound::Entry &entry,
                  SoundCard &card) {
  const formats::Source &source = record.file.source;
  auto mod = formats::sound_data::describe_mod(source, entry.data_offset(), entry.length);
  // The module's facts are read before any rendering is tried, so the card has them even where no
  // audio can be made.
  if (mod.tagged)
    card.mod = mod_facts(source, entry, mod);
  if (!can_render_melodies()) {
    Rendered none;
    // Called with nothing to render, for the text that says why rendering is not possible here.
    card.audio.why_not = render_melody({}, 0, {}, none);
    return;
  }
  // Checked before the buffer is made, because the whole module is held in memory for rendering.
  if (entry.length > kMaxRenderedModule) {
    card.audio.why_not = "not rendered: the module is larger than 64 MiB";
    return;
  }
  std::vector<std::uint8_t> bytes(entry.length);
  if (!bytes.empty() && !source.read(entry.data_offset(), bytes.data(), bytes.size())) {
    card.audio.why_not = "not rendered: the entry cannot be read";
    return;
  }
  std::string name = card.anchor + ".wav", why;
  Rendered rendered;
  // The outcome lies in two values. A true result means the file is in place; otherwise why tells
  // a melody that could not be rendered from an output that failed. The latter leaves why empty if
  // opening or finishing the file failed.
  bool wrote = run.files->file(name, [&](OutputFile &out) {
    why = render_melody(
        bytes, kRenderSeconds,
        [&](const std::uint8_t *data, std::size_t n) { return out.write(data, n); }, rendered);
    // Drops the partial sound file before the false result goes back, so no half rendering stays
    // under the card's name.
    if (!why.empty())
      out.discard();
    return why.empty();
  });
  if (wrote) {
    card.audio.file = name;
    card.audio.seconds = rendered.seconds();
    card.rendering = true;
    // The rendering is limited to kRenderSeconds, so a shorter one ended by itself and holds the
    // whole song.
    card.whole_song = rendered.seconds() < kRenderSeconds;
  } else if (!why.empty() && why != "the rendering cannot be written") {
    card.audio.why_not = "not rendered: " + why;
  } else {
    run.stopped = true;
  }
}

void sound_record(Catalogue &run, Record &record) {
  run.page->cards_begin("Melodies and sounds");
  formats::sound::walk(record.file.source, [&](const formats::sound::Entry &entry) {
    bool melody = entry.section == Section::melodies;
    run.progress.at(record.file.path, entry.number);
    SoundCard card;
    card.anchor = anchor_of(record, entry.section, entry.number);
    card.label = (melody ? "melody " : "sound ") + std::to_string(entry.number);
    card.size = entry.length;
    if (melody)
      melody_entry(run, record, entry, card);
    else
      sound_entry(run, record, entry, card);
    card.findings = findings_for(record, card.anchor);
    // The card is written even if its sound file has just failed; go_on() then ends the walk
    // before the next entry.
    run.page->sound_card(card);
    ++run.entries;
    return go_on(run);
  });
  end_cards(run, record);
}

// ---- map records ------------------------------------------------------------------------

void map_card(Catalogue &run, Record &record, const formats::map::Entry &entry) {
  const formats::Source &source = record.file.source;
  MapCard card;
  card.anchor = anchor_of(record, Section::none, entry.number);
  card.number = entry.number;
  card.map_x = entry.map.x;
  card.map_y = entry.map.y;
  card.tile_x = entry.tile.x;
  card.tile_y = entry.tile.y;
  card.tiles = entry.tile.count;
  MapPicture map;
  map.entry = entry;
  map.cells.resize(entry.map_size());
  map.tiles.resize(entry.tile_size());
  // An empty part has nothing to read and counts as read, so a map without cells can still show
  // its tiles.
  bool read = (map.cells.empty() ||
               source.read(entry.map_data_offset(), map.cells.data(), map.cells.size())) &&
              (map.tiles.empty() ||
               source.read(entry.tile_data_offset(), map.tiles.data(), map.tiles.size()));
  Palette palette = built_in_palette();
  card.unnamed_cells = cells_beyond_tiles(map);
  // The failed read is tested first, since buffers that were not filled must not be drawn. The
  // empty map comes next, because it is no fault and gets its own words.
  if (!read)
    card.map.why_not = "not drawn: the entry cannot be read";
  else if (map.cells.empty())
    card.map.why_not = "an empty map: nothing to draw";
  else
    card.map = drawn(run, card.anchor + ".png", draw_map(map), palette);
  // The tile set does not depend on the cells and is drawn for an empty map too. run.stopped is
  // looked at again because drawing the map just above may have set it.
  if (read && entry.tile.count > 0 && !run.stopped)
    card.tile_set = drawn(run, card.anchor + ".tiles.png", draw_tiles(map), palette);
  else if (entry.tile.count == 0)
    card.tile_set.why_not = "no tiles";
  card.findings = findings_for(record, card.anchor);
  run.page->map_card(card);
}

void map_record(Catalogue &run, Record &record) {
  run.page->cards_begin("Maps");
  formats::map::walk(record.file.source, [&](const formats::map::Entry &entry) {
    run.progress.at(record.file.path, entry.number);
    map_card(run, record, entry);
    ++run.entries;
    return go_on(run);
  });
  end_cards(run, record);
}

// ---- the page ---------------------------------------------------------------------------

void record_section(Catalogue &run, Record &record) {
  run.page->record_begin(record.head);
  if (record.kind == &kImageKind)
    image_record(run, record);
  else if (record.kind == &kSoundKind)
    sound_record(run, record);
  else
    map_record(run, record);
  // The section is closed even after a stop, so the page's begin and end calls stay paired.
  run.page->record_end();
}

std::string title_of(const Catalogue &run) {
  std::string title = "Catalogue of ";
  // Comparing addresses finds the first record, which takes no comma; comparing paths would fail
  // if the same file were given twice.
  for (const Record &record : run.records)
    title += (&record == &run.records.front() ? "" : ", ") + record.file.path;
  return title;
}

bool write_page(Catalogue &run, OutputFile &out) {
  Page page([&](std::string_view text) { return out.write(text.data(), text.size()); });
  // The page lives in this function, so the pointer is good until it returns and the card
  // functions must be called from within it.
  run.page = &page;
  page.begin(title_of(run), run.records.size());
  // The contents of all records come before the first card, which is why the entries are walked a
  // second time below.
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
  // The page is ended even after a stop, but the false result keeps run_html() from committing it.
  return !run.stopped && page.ok();
}

bool folder_is_new(const std::string &path, bool force) {
  host::FileState state;
  // A path whose state cannot be had is taken as free, and opening the folder then has the last
  // word.
  if (force || !host::state_at(path, state))
    return true;
  return fail(path, "already exists; --force writes the catalogue into it, each file replaced "
                    "whole"),
         false;
}

std::vector<FileId> inputs_of(const Catalogue &run) {
  // The inputs are named by file id, which stays the same when one file is reached by two paths.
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
  // All records are opened and checked before the folder is made, so a wrong input ends the run
  // with no folder created.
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
  // The order matters: the style sheet is written first, the page is opened, filled and committed
  // last. The first step to fail skips the rest, so a page that was not completed is not
  // committed.
  if (!files.file(
          std::string(kStyleSheetName),
          [](OutputFile &out) { return out.write(kStyleSheet.data(), kStyleSheet.size()); }) ||
      !files.open(page, std::string(kPageName)) || !write_page(run, page) || !page.commit())
    return host::kExitFailed;
  std::printf("%s: %s, %s\n", folder.name_of(std::string(kPageName)).c_str(),
              count_of(run.records.size(), "record file", "record files").c_str(),
              count_of(run.entries, "entry", "entries").c_str());
  // A record that breaks its layout is still a catalogued record. It gets a note on standard
  // error, and the exit status stays that of success.
  for (const Record &record : run.records)
    if (!record.head.holds)
      note(record.file.path, "%s (marked in the catalogue)", record.head.verdict.c_str());
  return host::kExitOk;
}

} // namespace rectool
