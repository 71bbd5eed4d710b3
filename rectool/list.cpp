// rectool list FILE [--json]: the head of a file and one row per entry, as text or as one JSON
// document. Reads the entry heads, the first bytes of each entry's data, and the zero-run
// streams whose expanded size it gives.
#include "commands.hpp"

#include "code_page.hpp"
#include "failure.hpp"
#include "fault_text.hpp"
#include "file_kind.hpp"
#include "record_reader.hpp"
#include "verdict.hpp"

#include "formats/image_record.hpp"
#include "formats/map_record.hpp"
#include "formats/picture.hpp"
#include "formats/sound_data.hpp"
#include "formats/sound_record.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace rectool {

namespace {

using Json = nlohmann::ordered_json;
using formats::Break;

// The -1 keeps each value on one line. With the replace handler, bytes that are not UTF-8, which a
// file path may hold, become U+FFFD; the default handler would throw, and by then part of the
// document may already be printed.
std::string dumped(const Json &value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The listing goes out as it is read, so that memory stays the same however many entries a
// file holds: in JSON, every value is written by the library and only the punctuation between
// the entries here.
class Listing {
public:
  explicit Listing(bool json) : json_(json) {}

  // Must be called once, before any row: in JSON it leaves the outer object and the entries array
  // open for row() and end(). `columns` may be empty, which drops the title line, but not null,
  // since its first character is read.
  void head(Json fields, const std::string &line, const char *columns) {
    if (json_) {
      std::string text = dumped(fields);
      text.pop_back(); // the closing brace: the entries follow inside the same object
      // Fields {"kind":"map"} go out as {"kind":"map","entries":[ and empty fields as {"entries":[
      // because a comma straight after the brace would not be valid JSON. The text is an argument
      // of %s, so a % in a path prints as it is.
      std::printf("%s%s\"entries\":[", text.c_str(), fields.empty() ? "" : ",");
    } else {
      std::printf("%s\n%s%s", line.c_str(), columns, *columns ? "\n" : "");
    }
  }

  // The comma goes before every row but the first, so a row can be printed without knowing whether
  // another follows.
  void row(const Json &fields, const std::string &line) {
    if (json_)
      std::printf("%s%s", rows_ == 0 ? "" : ",", dumped(fields).c_str());
    else
      std::printf("%s\n", line.c_str());
    // Counted in both forms, though only the JSON form reads it, for the commas and for "listed".
    ++rows_;
  }

  // Has to run even when the file broke partway, or the JSON document would stay unclosed. The
  // text form prints nothing here; run_list reports the break itself.
  void end(const std::string &broken) {
    if (!json_)
      return;
    Json tail;
    tail["listed"] = rows_;
    // The key is present either way: null stands for a file without a break.
    tail["broken"] = broken.empty() ? Json() : Json(broken);
    std::string text = dumped(tail);
    // {"listed":2,"broken":null} loses its first brace and ends the document as
    // ],"listed":2,"broken":null}.
    text.erase(0, 1); // the opening brace: these keys close the document's object
    std::printf("],%s\n", text.c_str());
  }

private:
  bool json_;
  std::uint64_t rows_ = 0;
};

// snprintf cuts the result at 511 characters, so callers pass numbers and short labels here and
// append longer text with +. The values travel as C varargs: each must match its specifier, and a
// std::string has to be passed as c_str().
std::string format(const char *pattern, auto... values) {
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, values...);
  return buf;
}

// The hex form keeps the exact bytes beside the readable text.
Json code_name_json(std::span<const std::uint8_t> name) {
  return Json{{"text", cp437_text(name, false)}, {"bytes", hex_of(name)}};
}

// Code name as a column of 10 characters.
std::string code_name_column(std::span<const std::uint8_t> name) {
  // The padding is counted from the bytes of the name, not from the converted text, whose length
  // may differ. The name must not be longer than kCodeNameSize, or the unsigned subtraction would
  // wrap to a huge count.
  return cp437_text(name, true) + std::string(formats::image::kCodeNameSize - name.size(), ' ');
}

// Walks the record twice. The head line carries the image count and must be printed before any
// row, so the first walk only counts and the second prints the rows. Keeping the entries from one
// walk would make memory grow with the file.
Break list_image(const RecordFile &file, Listing &out) {
  using namespace formats::image;
  const formats::Source &source = file.source;
  Walk heads = walk(source);
  out.head(Json{{"file", file.path}, {"kind", "image"}, {"image_count", heads.count}},
           file.path + ": image record, image count " + std::to_string(heads.count),
           "entry     offset     stored  code name   packing        x      y    expanded");
  // Holds the first broken stream only. Later rows are still printed, so one bad stream does not
  // hide the entries after it.
  Break stream_break;
  Walk walked = walk(source, [&](const Entry &entry) {
    auto name = up_to_zero(entry.name);
    std::array<std::uint8_t, formats::picture::kHeadSize> start{};
    std::optional<formats::picture::Head> xy;
    // The size is tested before the read, so an entry shorter than a picture head never takes
    // bytes that lie beyond its data. Such an entry, or one whose read fails, leaves xy empty: "-"
    // in the text, null in the JSON.
    if (entry.data_size() >= start.size() && source.read(entry.data_offset(), start.data(), 4))
      xy = formats::picture::parse_head(start);
    // The expanded size, or "cut" where the stream does not end whole.
    std::string expanded = std::to_string(entry.data_size());
    // A plain entry expands to itself, so its stored size stands unless the branch below replaces
    // it.
    Json expanded_json = entry.data_size();
    // The size of a zero-run entry is known only by measuring its stream. Where that breaks, the
    // text says "cut" and the JSON null, so that a partial size is not taken for the real one.
    if (entry.compressed()) {
      Expansion measured = measure_packed(source, entry);
      expanded = measured.broken.ok() ? std::to_string(measured.picture_size) : "cut";
      expanded_json = measured.broken.ok() ? Json(measured.picture_size) : Json();
      if (!measured.broken.ok() && stream_break.ok())
        stream_break = measured.broken;
    }
    Json row{{"number", entry.number},           {"offset", entry.offset},
             {"stored_size", entry.data_size()}, {"code_name", code_name_json(name)},
             {"compressed", entry.compressed()}, {"flag", entry.flag},
             {"x", xy ? Json(xy->x) : Json()},   {"y", xy ? Json(xy->y) : Json()},
             {"expanded_size", expanded_json}};
    std::string line =
        format("%5u %10llu %10llu  ", entry.number, static_cast<unsigned long long>(entry.offset),
               static_cast<unsigned long long>(entry.data_size()));
    line += code_name_column(name);
    line += format("  %-8s %6s %6s %11s", entry.compressed() ? "zero-run" : "plain",
                   xy ? std::to_string(xy->x).c_str() : "-",
                   xy ? std::to_string(xy->y).c_str() : "-", expanded.c_str());
    out.row(row, line);
    return Break{};
  });
  // A fault in the layout of the file outranks a broken stream: stream_break is returned only when
  // the walk and the end of the file are in order.
  Break tail = tail_fault(walked, source.size);
  return tail.ok() ? stream_break : tail;
}

// Keys appear only for the chunks that were found, so a reader must expect "format" or "data_size"
// to be absent.
Json wave_json(const formats::sound_data::Wave &wave) {
  Json j{{"riff_wave", true}};
  if (wave.has_format) {
    j["format"] = wave.format;
    j["format_name"] = formats::sound_data::format_name(wave.format);
    j["channels"] = wave.channels;
    j["sample_rate"] = wave.sample_rate;
    j["bits"] = wave.bits;
  }
  if (wave.has_data) {
    j["data_size"] = wave.data_size;
    // The byte rate comes from the format chunk, and zero would divide by zero. With 88200 data
    // bytes at 44100 bytes per second the duration is 2.0.
    if (wave.has_format && wave.byte_rate > 0)
      j["duration_seconds"] = static_cast<double>(wave.data_size) / wave.byte_rate;
  }
  return j;
}

std::string wave_text(const formats::sound_data::Wave &wave) {
  std::string text = "RIFF WAVE";
  if (!wave.has_format)
    return text + " without a format chunk";
  std::string name = formats::sound_data::format_name(wave.format);
  // A format without a known name is shown by its number, so format 2 would read "format 0x0002".
  text += ", " + (name.empty() ? format("format 0x%04x", wave.format) : name);
  text += ", " + counted(wave.channels, "channel", "channels");
  text += format(", %u Hz, %u bits", wave.sample_rate, wave.bits);
  // has_format needs no test here, since the function has already returned without it.
  if (wave.has_data && wave.byte_rate > 0)
    text += format(", %.3f s", static_cast<double>(wave.data_size) / wave.byte_rate);
  return text;
}

// Adds to the row and line the caller has begun. RIFF WAVE is tried first and ends the search;
// only then is the data tried as a MOD. Data that is neither leaves both as they were, which is
// not counted as a break.
void describe_sound(const formats::Source &source, const formats::sound::Entry &entry, Json &row,
                    std::string &line) {
  using namespace formats::sound_data;
  Wave wave = describe_wave(source, entry.data_offset(), entry.length);
  if (wave.riff_wave) {
    row["wave"] = wave_json(wave);
    line += "  " + wave_text(wave);
    return;
  }
  Mod mod = describe_mod(source, entry.data_offset(), entry.length);
  if (!mod.tagged)
    return;
  auto title = up_to_zero(mod.title);
  row["mod"] = Json{{"title", code_name_json(title)},
                    {"tag", cp437_text(mod.tag, false)},
                    {"channels", mod.channels},
                    {"patterns", mod.patterns}};
  line += "  MOD \"" + cp437_text(title, true) + "\", " +
          counted(static_cast<std::uint64_t>(mod.channels), "channel", "channels") + " (" +
          cp437_text(mod.tag, true) + "), " +
          counted(static_cast<std::uint64_t>(mod.patterns), "pattern", "patterns");
}

// The counts in the head come from the record's header, while the rows come from check(), so the
// two can differ in a broken file.
Break list_sound(const RecordFile &file, Listing &out) {
  using namespace formats::sound;
  Header header{};
  Counters counters;
  // If the header cannot be read, the counters keep their initial values and the head is still
  // printed, so the JSON document has its opening part.
  if (file.source.read(0, header.data(), header.size()))
    counters = decode_counters(header);
  out.head(Json{{"file", file.path},
                {"kind", "sound"},
                {"melody_count", counters.mod},
                {"sound_count", counters.wav},
                {"wavpos", counters.wavpos}},
           file.path + ": sound record, melody count " + std::to_string(counters.mod) +
               ", sound count " + std::to_string(counters.wav) + ", WAVPOS " +
               std::to_string(counters.wavpos),
           "entry          offset     stored       size  data");
  Walk walked = check(file.source, [&](const Entry &entry) {
    bool melody = entry.section == formats::Section::melodies;
    // "stored_size" spans the entry from its offset to its end, while "size" is the length of the
    // sound data handed to describe_sound.
    Json row{{"number", entry.number},
             {"section", melody ? "melody" : "sound"},
             {"offset", entry.offset},
             {"stored_size", entry.end() - entry.offset},
             {"size", entry.length}};
    // The number alone would not identify a row, so the section goes before it: "melody 3" is
    // padded to the 10 characters of the first column.
    std::string label = (melody ? "melody " : "sound ") + std::to_string(entry.number);
    std::string line = format(
        "%-10s %10llu %10llu %10u", label.c_str(), static_cast<unsigned long long>(entry.offset),
        static_cast<unsigned long long>(entry.end() - entry.offset), entry.length);
    describe_sound(file.source, entry, row, line);
    out.row(row, line);
    return Break{};
  });
  return walked.broken;
}

// One walk is enough, as the head shows no count; each row is printed from inside the check, and
// the break it ends on is returned.
Break list_map(const RecordFile &file, Listing &out) {
  using namespace formats::map;
  out.head(Json{{"file", file.path}, {"kind", "map"}}, file.path + ": map record",
           "entry     offset     stored  map x  map y  tile x  tile y  tiles");
  Walk walked = check(file.source, [&](const Entry &entry) {
    Json row{{"number", entry.number},
             {"offset", entry.offset},
             {"stored_size", entry.end() - entry.offset},
             {"map_x", entry.map.x},
             {"map_y", entry.map.y},
             {"tile_x", entry.tile.x},
             {"tile_y", entry.tile.y},
             {"tile_count", entry.tile.count}};
    out.row(row, format("%5u %10llu %10llu %6d %6d %7d %7d %6d", entry.number,
                        static_cast<unsigned long long>(entry.offset),
                        static_cast<unsigned long long>(entry.end() - entry.offset), entry.map.x,
                        entry.map.y, entry.tile.x, entry.tile.y, entry.tile.count));
    return Break{};
  });
  return walked.broken;
}

// A loose input has no entries: its head is the listing.
Break list_input(const RecordFile &file, FileKind kind, Listing &out) {
  Verdict verdict = check_file(file.source, kind);
  // The empty column titles leave a single line of text. In JSON the document still has
  // "entries":[] and "listed":0, so its shape is the same for every kind.
  out.head(Json{{"file", file.path}, {"kind", kind_word(kind)}, {"summary", verdict.summary}},
           file.path + ": " + verdict.summary, "");
  return verdict.broken;
}

Break list_kind(const RecordFile &file, FileKind kind, Listing &out) {
  switch (kind) {
  case FileKind::image:
    return list_image(file, out);
  case FileKind::sound:
    return list_sound(file, out);
  case FileKind::map:
    return list_map(file, out);
  default:
    return list_input(file, kind, out);
  }
}

} // namespace

std::span<const OptionRule> list_options() {
  // Static, because the returned span only points at the array and would dangle if it were a
  // local. --kind takes a value, --json stands alone.
  static constexpr OptionRule kOptions[] = {{"--kind", true}, {"--json", false}};
  return kOptions;
}

// Settles the arguments, the file and its kind before anything is printed, so those failures leave
// standard output empty. From list_kind on, output is already going out, and a break found later
// can only be added at the end.
int run_list(const Args &args) {
  std::optional<FileKind> forced;
  if (!kind_option(args, "list", kAllKinds, forced))
    return host::kExitFailed;
  if (args.files.size() != 1)
    return report_failure("list", args.files.empty()
                                      ? "no file named (rectool list FILE [--json])"
                                      : "lists one file at a time (rectool list FILE [--json])");
  const std::string &path = args.files.front();
  std::optional<FileKind> kind;
  RecordFile file;
  bool opened = open_input(path, forced, file, kind);
  if (!opened)
    return host::kExitFailed;
  // The file opened, but neither --kind nor its content gave a kind, so there is no reader to
  // choose.
  if (!kind)
    return report_failure(path, no_kind_text());
  Listing out(args.has("--json"));
  Break broken = list_kind(file, *kind, out);
  // The same text closes the JSON document and goes to report_failure below, so both tell of the
  // break in the same words.
  std::string broken_text = broken.ok() ? "" : fault_text(broken, *kind);
  out.end(broken_text);
  // Output may sit in the buffer until now, so a full disk can first show at this flush; ferror
  // catches a failure in an earlier write.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return report_failure("list", "standard output cannot be written (" + errno_text() + ")");
  int status = host::kExitOk;
  // A note is reported without touching the exit status; only a break changes it.
  if (file.note != host::NoteFinding::none)
    report_note(host::rollback_note_of(path), rollback_note_text(file.note));
  if (!broken.ok())
    status = report_failure(path, broken_text);
  return status;
}

} // namespace rectool
