// The image record: pictures under code names, a font and a palette.
#include "kinds/drawing.hpp"
#include "kinds/findings.hpp"
#include "kinds/image_head.hpp"
#include "kinds/kind.hpp"

#include "code_page.hpp"
#include "extraction.hpp"
#include "failure.hpp"
#include "fault_text.hpp"
#include "png_output.hpp"
#include "record_reader.hpp"

#include "formats/image_record.hpp"
#include "formats/picture.hpp"
#include "host/status.hpp"

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace rectool {

using namespace formats::image;
using formats::Break;

// read_image_head fills these arrays directly and reads as many bytes as each holds, so their
// sizes must equal those of the blocks in the file.
static_assert(std::tuple_size_v<FontBlock> == kFontSize);
static_assert(std::tuple_size_v<PaletteLevels> == kPaletteSize);

// The size is tested before any read, so a short file is told apart from a failed read. After
// read_failed the head may be half filled, since the font is read before the palette.
HeadRead read_image_head(const formats::Source &source, ImageHead &head) {
  if (source.size < kHeadSize)
    return HeadRead::too_short;
  if (!source.read(kFontOffset, head.font.data(), head.font.size()) ||
      !source.read(kPaletteOffset, head.palette.data(), head.palette.size()))
    return HeadRead::read_failed;
  return HeadRead::ok;
}

namespace {

// "picture 3 (HERO)".
std::string picture_named(const Entry &entry) {
  // A name that starts with a zero byte leaves only the number, as in "picture 3".
  std::string name = cp437_text(up_to_zero(entry.name), false);
  return "picture " + std::to_string(entry.number) + (name.empty() ? "" : " (" + name + ")");
}

// What the game will meet in one entry, by our reading of pictures: another kind of file in
// its place, a head whose x * y is not what the picture holds, or a zero-run form larger than
// the picture it stands for. Empty when none.
std::string picture_finding(const formats::Source &source, const Entry &entry) {
  // This test comes first because another format's bytes would also give a nonsensical width and
  // height, and the finding would then blame the size.
  if (std::string other = known_format(source, entry.data_offset(), entry.data_size());
      !other.empty())
    return picture_named(entry) + " holds " + other + ", not a picture";
  std::array<std::uint8_t, formats::picture::kHeadSize> start{};
  if (entry.data_size() < start.size() ||
      !source.read(entry.data_offset(), start.data(), start.size()))
    return picture_named(entry) + " is shorter than a picture's 4-byte head";
  // start has exactly the length of a picture head, which the dereference relies on. The same four
  // stored bytes are read as the head whether the entry is zero-run or plain.
  formats::picture::Head xy = *formats::picture::parse_head(start);
  std::uint64_t size = entry.data_size();
  if (entry.compressed()) {
    Expansion measured = measure_packed(source, entry);
    if (!measured.broken.ok())
      return {}; // a cut stream is a fault of the layout, said as such
    // From here size is the length after expansion, with the 4-byte head included, so one
    // comparison below serves both packings.
    size = measured.picture_size;
    if (entry.data_size() > size)
      return picture_named(entry) + " is stored zero-run in " + std::to_string(entry.data_size()) +
             " bytes, more than the " + std::to_string(size) + " it takes plain";
  }
  // A negative side gives -1, which equals no size and so is always reported. Otherwise a 16 x 8
  // picture needs 4 + 128 = 132 bytes; a plain entry of 130 is reported as holding 126 pixel
  // bytes. The product is worked out in 64 bits.
  long long wanted = xy.x < 0 || xy.y < 0 ? -1 : 4LL + static_cast<long long>(xy.x) * xy.y;
  if (wanted != static_cast<long long>(size))
    return picture_named(entry) + ": its head says " + std::to_string(xy.x) + " x " +
           std::to_string(xy.y) + ", but it holds " + std::to_string(size - start.size()) +
           " pixel bytes";
  return {};
}

// "pictures 1 and 3 share the code name A (png and extract by name take the first)".
// The names in the order they first stand, each with the numbers of the pictures under it.
void shared_names(const std::vector<Entry> &entries, std::vector<Finding> &findings) {
  // The map sorts by name, so firsts keeps the order of the file beside it. It points into
  // entries, which must not change while this runs.
  std::map<CodeName, std::vector<std::uint32_t>> numbers_of;
  std::vector<const Entry *> firsts;
  for (const Entry &entry : entries) {
    std::vector<std::uint32_t> &numbers = numbers_of[entry.name];
    if (numbers.empty())
      firsts.push_back(&entry);
    numbers.push_back(entry.number);
  }
  for (const Entry *first : firsts) {
    const std::vector<std::uint32_t> &numbers = numbers_of[first->name];
    if (numbers.size() < 2)
      continue;
    std::string list;
    // For three numbers, k = 1 puts a comma before the second, and k = 2 puts "and" before the
    // last, because k + 1 equals the count.
    for (std::size_t k = 0; k < numbers.size(); ++k)
      list += (k == 0 ? "" : k + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[k]);
    findings.push_back({"pictures " + list + " share the code name " +
                            cp437_text(up_to_zero(first->name), false) +
                            " (a pick by name takes the first)",
                        formats::Section::none, numbers});
  }
}

// Findings are gathered beside the verdict and do not stop the walk: the visitor returns an empty
// Break for each entry. Findings on single pictures come first, in file order, and those on shared
// names follow.
Verdict check_image(const formats::Source &source) {
  std::uint32_t packed = 0;
  std::vector<Finding> findings;
  std::vector<Entry> entries;
  Walk walked = check(source, [&](const Entry &entry) {
    packed += entry.compressed() ? 1 : 0;
    if (std::string finding = picture_finding(source, entry); !finding.empty())
      findings.push_back({std::move(finding), formats::Section::none, {entry.number}});
    // A copy is kept because names can be compared only once all entries have been seen.
    entries.push_back(entry);
    return Break{};
  });
  shared_names(entries, findings);
  std::string summary = "image record, " + counted(walked.entries, "picture", "pictures");
  if (packed > 0)
    summary += " (" + std::to_string(packed) + " zero-run)";
  return {walked.broken, summary, std::move(findings)};
}

// Checks the layout without looking into the pictures: it walks the entries with no visitor, then
// has tail_fault judge where the walk ended against the size of the file.
Break image_heads(const formats::Source &source) {
  return tail_fault(walk(source), source.size);
}

// ---- list ---------------------------------------------------------------------------------

// Code name as a column of 10 characters.
std::string code_name_column(std::span<const std::uint8_t> name) {
  // "HERO" gets 6 spaces after it. The name must not be longer than kCodeNameSize, or the unsigned
  // subtraction would wrap to a huge count.
  return cp437_text(name, true) + std::string(kCodeNameSize - name.size(), ' ');
}

// Builds the JSON fields and the text line of one entry from the same values. stream_break is
// shared by all rows of a listing and holds the first cut stream met.
ListRow image_row(const formats::Source &source, const Entry &entry, Break &stream_break) {
  auto name = up_to_zero(entry.name);
  std::array<std::uint8_t, formats::picture::kHeadSize> start{};
  std::optional<formats::picture::Head> xy;
  // xy stays empty when the entry is shorter than a head or cannot be read. The line then shows
  // "-" for both sides, and the row is still listed.
  if (entry.data_size() >= start.size() && source.read(entry.data_offset(), start.data(), 4))
    xy = formats::picture::parse_head(start);
  // The expanded size, or "cut" where the stream does not end whole.
  std::string expanded = std::to_string(entry.data_size());
  Json expanded_json = entry.data_size();
  if (entry.compressed()) {
    Expansion measured = measure_packed(source, entry);
    expanded = measured.broken.ok() ? std::to_string(measured.picture_size) : "cut";
    expanded_json = measured.broken.ok() ? Json(measured.picture_size) : Json();
    // A cut stream does not end the listing. Only the first one is kept, so that list_image can
    // return it after the last row.
    if (!measured.broken.ok() && stream_break.ok())
      stream_break = measured.broken;
  }
  Json fields{{"number", entry.number},           {"offset", entry.offset},
              {"stored_size", entry.data_size()}, {"code_name", code_name_json(name)},
              {"compressed", entry.compressed()}, {"flag", entry.flag},
              {"x", xy ? Json(xy->x) : Json()},   {"y", xy ? Json(xy->y) : Json()},
              {"expanded_size", expanded_json}};
  std::string line =
      formatted("%5u %10llu %10llu  ", entry.number, static_cast<unsigned long long>(entry.offset),
                static_cast<unsigned long long>(entry.data_size()));
  line += code_name_column(name);
  line += formatted("  %-8s %6s %6s %11s", entry.compressed() ? "zero-run" : "plain",
                    xy ? std::to_string(xy->x).c_str() : "-",
                    xy ? std::to_string(xy->y).c_str() : "-", expanded.c_str());
  return {std::move(fields), std::move(line)};
}

Break list_image(const RecordFile &file, Listing &out) {
  const formats::Source &source = file.source;
  // The heading shows the image count and must come before the rows, so the entries are walked
  // once for it and a second time to print them.
  Walk heads = walk(source);
  out.head({Json{{"file", file.path}, {"kind", "image"}, {"image_count", heads.count}},
            file.path + ": image record, image count " + std::to_string(heads.count),
            "entry     offset     stored  code name   packing        x      y    expanded"});
  Break stream_break;
  Walk walked = walk(source, [&](const Entry &entry) {
    out.row(image_row(source, entry, stream_break));
    return Break{};
  });
  // A fault in the record's layout outranks a cut stream inside a picture; stream_break is
  // returned only when the tail is in order.
  Break tail = tail_fault(walked, source.size);
  return tail.ok() ? stream_break : tail;
}

// ---- extract ------------------------------------------------------------------------------

Break extract_image(const RecordFile &file, Extraction &out, Json &head) {
  // An entry that was not asked for returns an empty Break, so the walk goes on to the next. For
  // the others, the result of put is handed back to the walk.
  Walk walked = walk(file.source, [&](const Entry &entry) {
    auto name = up_to_zero(entry.name);
    if (!out.wants(entry.number, "", name, true))
      return Break{};
    std::string base = safe_name(name);
    // The entry number stands in front, so pictures that share a code name still get different
    // files. A name with nothing left after safe_name gives the number alone.
    std::string file_name = padded(entry.number) + (base.empty() ? "" : "-" + base) + ".pic";
    Json row{{"file", file_name},
             {"entry", entry.number},
             {"kind", "picture"},
             {"code_name", code_name_json(name)},
             {"compressed", entry.compressed()}};
    return out.put(file_name, row, [&](const formats::zero_run::Sink &sink) {
      return extract_picture(file.source, entry, sink);
    });
  });
  head["image_count"] = walked.count;
  // Once the extraction has stopped, the walk's end says nothing about the rest of the file, so no
  // tail fault is reported.
  return out.stopped() ? Break{} : tail_fault(walked, file.source.size);
}

// ---- draw ---------------------------------------------------------------------------------

struct Entries {
  std::vector<Entry> whole; // the entries that are whole, in file order
  bool all_whole = true;    // every entry that the count promises is there
  long long broken_at = 0;  // offset of the first entry that is not, when not all whole
};

// False means that the file is too short for a head, and that this has been told. A record that
// breaks later still gives true, with the whole entries before the break, so callers must look at
// all_whole.
bool walk_entries(const RecordFile &file, Entries &out) {
  if (file.source.size < kHeadSize)
    return fail(file.path, "is shorter than the 4380-byte head of an image record"), false;
  Walk walked = walk(file.source, [&](const Entry &e) {
    out.whole.push_back(e);
    return Break{};
  });
  out.all_whole = walked.broken.ok();
  out.broken_at = walked.broken.entry == 0 ? 0 : static_cast<long long>(walked.broken.offset);
  return true;
}

// The text in front names the entry in the messages of drawn_or_said, for single pictures and for
// sheets alike.
StoredPicture stored(const RecordFile &file, const Entry &entry) {
  return {file.path + ": entry " + std::to_string(entry.number), entry.data_offset(),
          entry.data_size(), entry.compressed()};
}

// The entry that a word picks (picks_entry), the first of that code name.
const Entry *find_entry(const Entries &entries, const std::string &word) {
  for (const Entry &entry : entries.whole)
    if (picks_entry(word, entry.number, up_to_zero(entry.name), true))
      return &entry;
  return nullptr;
}

// The numbers of every picture that shares the entry's code name ("1 and 4", "1, 4 and 9"),
// and how many they are.
std::string same_name_numbers(const Entries &entries, const Entry &picked, std::size_t &count) {
  // The picked entry is in the list too, so a count of 1 means that the name is not shared.
  std::vector<std::uint32_t> numbers;
  for (const Entry &entry : entries.whole)
    if (entry.name == picked.name)
      numbers.push_back(entry.number);
  count = numbers.size();
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0)
      text += i + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

// The record's palette is read only when --palette is absent, so a picture can still be drawn when
// the record's own palette cannot be read. In that case own is passed on as zeros.
bool own_palette(const DrawRequest &request, Palette &palette) {
  Palette own{};
  if (!request.args.has("--palette") && !record_palette(request.file, own))
    return false;
  return request.palette(own, palette);
}

std::string output_name(const RecordFile &file, const std::string &suffix) {
  return base_name(file.path) + suffix;
}

// Entries before a break can still be drawn. The picture is found first, then the palette and the
// image are made, and only then are the name and the closing note set.
bool draw_entry(const DrawRequest &request, DrawnPicture &out) {
  const RecordFile &file = request.file;
  Entries entries;
  if (!walk_entries(file, entries))
    return false;
  const Entry *entry = find_entry(entries, request.entry);
  if (!entry) {
    // In a broken file the entry may lie beyond the break, so the message says how far the search
    // could go and does not claim that the file lacks it.
    if (!entries.all_whole)
      return fail(file.path,
                  "no entry %s among the %zu whole entries before offset %lld, where the file "
                  "breaks",
                  request.entry.c_str(), entries.whole.size(), entries.broken_at),
             false;
    return fail(file.path, "holds no entry %s (%zu entries)", request.entry.c_str(),
                entries.whole.size()),
           false;
  }
  StoredPicture picture = stored(file, *entry);
  if (!own_palette(request, out.palette) ||
      !drawn_or_said(picture.what,
                     draw_picture(file.source, picture, request.forced_width, out.image)))
    return false;
  // The name uses the entry's number, not the word typed, so a pick by code name and a pick by
  // number give the same file.
  out.name = output_name(file, "." + std::to_string(entry->number) + ".png");
  // A code name may stand on several pictures: the first is drawn, and the line says so.
  std::size_t named_so = 0;
  std::string numbers = same_name_numbers(entries, *entry, named_so);
  // The second test passes an empty name, so it asks whether the word was the entry's number.
  // Picking by number is exact and needs no note; picking by a name that two pictures share gets
  // one.
  if (named_so > 1 && !picks_entry(request.entry, entry->number, {}, false))
    out.after = [path = file.path, number = entry->number, named_so, numbers,
                 name = cp437_text(up_to_zero(entry->name), false)] {
      // This runs after the picture is written, when draw_entry has returned, so all it needs was
      // captured by value. It returns success because the picture was drawn as asked.
      note(path,
           "%zu pictures are named %s (entries %s): entry %u drawn; pick another by its number",
           named_so, name.c_str(), numbers.c_str(), number);
      return host::kExitOk;
    };
  return true;
}

bool draw_image_sheet(const DrawRequest &request, DrawnPicture &out) {
  const RecordFile &file = request.file;
  Entries entries;
  if (!walk_entries(file, entries))
    return false;
  // No whole entries can mean an empty record or one that breaks at once, and the two get
  // different messages. Past this point there is at least one picture to draw.
  if (entries.whole.empty()) {
    if (entries.all_whole)
      return fail(file.path, "holds no pictures to put on a sheet"), false;
    return fail(file.path, "breaks at offset %lld before its first entry", entries.broken_at),
           false;
  }
  if (!own_palette(request, out.palette))
    return false;
  std::vector<StoredPicture> pictures;
  for (const Entry &entry : entries.whole)
    pictures.push_back(stored(file, entry));
  // draw_sheet sets this to the place in pictures of the one that failed, so the list must keep
  // the order it was passed in.
  std::size_t failed = 0;
  PictureFault fault = draw_sheet(file.source, pictures, request.forced_width, out.image, failed);
  if (!fault.ok())
    return drawn_or_said(pictures[failed].what, fault);
  out.name = output_name(file, ".sheet.png");
  // A sheet of a broken record is still written, but the line said afterwards returns a failed
  // status, so the run does not pass for a full success. entries is copied because it is local to
  // this function.
  if (!entries.all_whole)
    out.after = [path = file.path, entries] {
      return fail(path,
                  "breaks at offset %lld after entry %zu; the sheet shows the entries before it",
                  entries.broken_at, entries.whole.size());
    };
  return true;
}

// The font lies at a fixed place in the head, so no entries are walked, and a record that breaks
// among its pictures can still show its font.
bool draw_image_font(const DrawRequest &request, DrawnPicture &out) {
  ImageHead head;
  if (read_image_head(request.file.source, head) != HeadRead::ok)
    return fail(request.file.path, "is shorter than the 4380-byte head of an image record"), false;
  if (!own_palette(request, out.palette))
    return false;
  out.image = draw_font(head.font);
  out.name = output_name(request.file, ".font.png");
  return true;
}

// The order of the tests settles mixed options: --tiles is refused whatever else is given, --font
// wins over --sheet, and either of them wins over an entry.
bool draw_image(const DrawRequest &request, DrawnPicture &out) {
  if (request.args.has("--tiles"))
    return fail(request.file.path, "--tiles is for map records, and this is not one"), false;
  if (request.args.has("--font"))
    return draw_image_font(request, out);
  if (request.args.has("--sheet"))
    return draw_image_sheet(request, out);
  if (request.entry.empty())
    return fail(request.file.path, "give an entry (number or code name), --sheet or --font"), false;
  return draw_entry(request, out);
}

} // namespace

// The fields are filled by position, so the functions must stay in the order that Kind declares
// them.
const Kind kImageKind = {"image",       "image record", formats::RecordKind::image,
                         check_image,   image_heads,    list_image,
                         extract_image, draw_image,     "the image count says"};

} // namespace rectool
