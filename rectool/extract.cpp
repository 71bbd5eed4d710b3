// rectool extract FILE [-o DIR] [--force] [ENTRY...]: the entries back as the files they were
// added from, and manifest.json, which says how to build the record again with the record
// tools.
#include "commands.hpp"

#include "code_page.hpp"
#include "failure.hpp"
#include "fault_text.hpp"
#include "file_kind.hpp"
#include "output_file.hpp"
#include "record_reader.hpp"
#include "verdict.hpp"

#include "formats/image_record.hpp"
#include "formats/map_record.hpp"
#include "formats/sound_record.hpp"
#include "host/le.hpp"
#include "host/path.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <vector>

namespace rectool {

namespace {

using Json = nlohmann::ordered_json;
using formats::Break;
using formats::Fault;

constexpr const char *kManifestName = "manifest.json";

// Hands the sink one output file's bytes; a Break that is not ok means the file is not whole.
using Content = std::function<Break(const formats::zero_run::Sink &)>;

// Pads to at least three digits and never cuts: 7 gives "007" and 1234 gives "1234". The buffer
// has room for the ten digits of the largest 32-bit number.
std::string padded(std::uint32_t number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03u", number);
  return buf;
}

// A code name as part of a file name: printable ASCII only, no path separator, no leading dot.
std::string safe_name(std::span<const std::uint8_t> name) {
  std::string out;
  for (std::uint8_t b : name) {
    // A space counts as not plain too, so "A /B" becomes "A__B". Each byte gives exactly one
    // character, and an empty name stays empty, which extract_image relies on to leave out the
    // dash.
    bool plain = b > 0x20 && b < 0x7F && b != '/' && b != '\\';
    out += plain ? static_cast<char>(b) : '_';
  }
  if (!out.empty() && out[0] == '.')
    out[0] = '_';
  return out;
}

// Which entries the command line asks for: numbers, "melody-N" and "sound-N" in a sound
// record, code names in an image record; none means all.
class Selection {
public:
  // matched_ is sized from the member words_, not from the moved-from parameter, so words_ has to
  // stay declared before matched_.
  explicit Selection(std::vector<std::string> words)
      : words_(std::move(words)), matched_(words_.size(), false) {}

  // Call it once for each entry the walk meets: besides answering, it records which words were
  // used, and unmatched() is only right after the walk.
  bool wants(std::uint32_t number, const std::string &label, std::span<const std::uint8_t> name,
             bool by_name) {
    bool wanted = words_.empty();
    // The loop does not stop at the first hit. With the words "3" and "melody-3" both naming one
    // entry, both must be marked, or the second would be reported as naming nothing.
    for (std::size_t i = 0; i < words_.size(); ++i) {
      const std::string &w = words_[i];
      bool hit = picks_entry(w, number, name, by_name) || w == label;
      if (hit)
        matched_[i] = true;
      wanted = wanted || hit;
    }
    return wanted;
  }

  // Words that no entry answered.
  std::vector<std::string> unmatched() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < words_.size(); ++i)
      if (!matched_[i])
        out.push_back(words_[i]);
    return out;
  }

private:
  std::vector<std::string> words_;
  std::vector<bool> matched_;
};

// Places the output files and keeps the outcome of the run. The walk callbacks call put() for each
// file; an ok Break lets the walk go on even when failed_ has been set, while sink_stopped ends it
// and sets stopped_. extract_file reads the flags and the rows afterwards.
class Extraction {
public:
  Extraction(const RecordFile &file, OutputFolder &folder, bool force)
      : file_(file), folder_(folder), force_(force) {}

  // Writes one file; the entry's row goes into the manifest when the entry is whole. A Break
  // that is not ok stops the walk (the folder cannot be written); the entry's own faults are
  // said here and the walk goes on.
  Break put(const std::string &name, Json row, const Content &content) {
    OutputFile out;
    // The record's own id is passed along so that an output cannot replace the file being read.
    if (!out.open_in(folder_, name, force_, {file_.state.id}))
      return unplaced(out, row);
    Break broken =
        content([&](const std::uint8_t *bytes, std::size_t n) { return out.write(bytes, n); });
    // The sink passes on what out.write returns, so sink_stopped is taken as a fault of the output
    // and not of the entry. It must be tested before the general case below, which would blame the
    // record.
    if (broken.fault == Fault::sink_stopped)
      return unplaced(out, row);
    // The record's data is at fault: the partial output is dropped, the entry gets no row, and
    // entry_fault returns ok so that the next entry is still tried.
    if (!broken.ok()) {
      out.discard();
      return entry_fault(broken);
    }
    if (!out.commit())
      return unplaced(out, row);
    // Set only after the commit, so a row marked written stands for a file that is in place.
    row["written"] = true;
    files_.push_back(std::move(row));
    return {};
  }

  Break entry_fault(const Break &broken) {
    report_note(file_.path, fault_text(broken, kind_));
    failed_ = true;
    return {};
  }

  // Call this before the walk, because entry_fault words its message by the kind.
  void set_kind(FileKind kind) { kind_ = kind; }
  bool failed() const { return failed_; }
  bool stopped() const { return stopped_; }
  Json manifest_files() const { return Json(files_); }

private:
  // The file has said why in its line. A taken name keeps its row in the manifest, marked not
  // written; a file that cannot be written stops the walk.
  Break unplaced(const OutputFile &out, Json &row) {
    failed_ = true;
    // Each case counts as a failure for the exit status, but only a taken name leaves a row and
    // only failed ends the walk.
    switch (out.unplaced()) {
    case Unplaced::taken:
      row["written"] = false;
      files_.push_back(std::move(row));
      return {};
    case Unplaced::none:
    case Unplaced::refused:
      return {};
    case Unplaced::failed:
      break;
    }
    // Tells the extractors that the walk ended because of the folder. They then return an ok
    // Break, so the fault is not reported a second time as damage to the record.
    stopped_ = true;
    return {Fault::sink_stopped, 0, 0, 0, 0};
  }

  // Held by reference, as is the folder: both must outlive this object.
  const RecordFile &file_;
  OutputFolder &folder_;
  bool force_;
  FileKind kind_ = FileKind::image;
  bool failed_ = false;
  bool stopped_ = false;
  std::vector<Json> files_;
};

// Hands the sink `size` bytes of the file at `offset`, in fixed blocks.
Break copy_range(const formats::Source &source, std::uint64_t offset, std::uint64_t size,
                 const formats::zero_run::Sink &sink) {
  // A size of one block plus 10 bytes takes two rounds, a full block and then 10 bytes. A size of
  // 0 never calls the sink and returns ok, which gives an empty file.
  std::vector<std::uint8_t> block(formats::kStreamBlock);
  while (size > 0) {
    // The comparison is made in 64 bits and the cast happens only when the size is below one
    // block, so a large size is not cut short.
    std::size_t n = size < block.size() ? static_cast<std::size_t>(size) : block.size();
    if (!source.read(offset, block.data(), n))
      return {Fault::read_failed, 0, offset, 0, 0};
    if (!sink(block.data(), n))
      return {Fault::sink_stopped, 0, offset, 0, 0};
    offset += n;
    size -= n;
  }
  return {};
}

Json code_name_json(std::span<const std::uint8_t> name) {
  // The text is for reading; the hex keeps the exact bytes, which the file name loses wherever
  // safe_name puts an underscore.
  return Json{{"text", cp437_text(name, false)}, {"bytes", hex_of(name)}};
}

// Skipped entries return an ok Break, so the walk runs on and image_count comes from the walk, not
// from the number of files written.
Break extract_image(const RecordFile &file, Extraction &out, Selection &selection, Json &head) {
  using namespace formats::image;
  Walk walked = walk(file.source, [&](const Entry &entry) {
    auto name = up_to_zero(entry.name);
    if (!selection.wants(entry.number, "", name, true))
      return Break{};
    std::string base = safe_name(name);
    // Entry 7 named "A/B" becomes "007-A_B.pic", and with an empty name "007.pic". The number in
    // front keeps apart entries whose names come out the same.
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
  // The verdict also takes in the size of the file, where the sound and map extractors return the
  // walk's own Break.
  return out.stopped() ? Break{} : tail_fault(walked, file.source.size);
}

Break extract_sound(const RecordFile &file, Extraction &out, Selection &selection, Json &head) {
  using namespace formats::sound;
  std::uint32_t in_file = 0;
  Walk walked = check(file.source, [&](const Entry &entry) {
    bool melody = entry.section == formats::Section::melodies;
    std::string label = (melody ? "melody-" : "sound-") + std::to_string(entry.number);
    // in_file counts the entries of both sections together and must advance for unwanted ones too,
    // as it does here ahead of the return. A plain number therefore picks by place in the file,
    // while the label uses the entry's own number: the fifth entry, if it is sound 2, answers to
    // "5" and "sound-2".
    if (!selection.wants(++in_file, label, {}, false))
      return Break{};
    std::string file_name =
        (melody ? "melody-" : "sound-") + padded(entry.number) + (melody ? ".mod" : ".wav");
    Json row{{"file", file_name}, {"entry", entry.number}, {"kind", melody ? "melody" : "sound"}};
    return out.put(file_name, row, [&](const formats::zero_run::Sink &sink) {
      // The stored bytes are copied as they are, with no header added or changed.
      return copy_range(file.source, entry.data_offset(), entry.length, sink);
    });
  });
  head["melody_count"] = walked.counters.mod;
  head["sound_count"] = walked.counters.wav;
  return out.stopped() ? Break{} : walked.broken;
}

// The MAP file of an entry: x, y and the map data.
Break map_file(const formats::Source &source, const formats::map::Entry &entry,
               const formats::zero_run::Sink &sink) {
  std::uint8_t head[formats::map::kMapHeadSize];
  host::put_u16(head + formats::map::kMapXOffset, static_cast<std::uint16_t>(entry.map.x));
  host::put_u16(head + formats::map::kMapYOffset, static_cast<std::uint16_t>(entry.map.y));
  if (!sink(head, sizeof head))
    return {Fault::sink_stopped, 0, 0, 0, 0};
  return copy_range(source, entry.map_data_offset(), entry.map_size(), sink);
}

// The TILE file of an entry: x, y, count, the byte the record does not keep (as 0), the tiles.
Break tile_file(const formats::Source &source, const formats::map::Entry &entry,
                const formats::zero_run::Sink &sink) {
  using namespace formats::map;
  std::uint8_t head[kTileHeadSize] = {};
  // The cast keeps the low 16 bits, so a negative x survives as its two's complement: -2 is stored
  // as 0xFFFE.
  host::put_u16(head + kTileXOffset, static_cast<std::uint16_t>(entry.tile.x));
  host::put_u16(head + kTileYOffset, static_cast<std::uint16_t>(entry.tile.y));
  host::put_u16(head + kTileCountOffset, static_cast<std::uint16_t>(entry.tile.count));
  head[kTileDroppedByteOffset] = 0;
  if (!sink(head, sizeof head))
    return {Fault::sink_stopped, 0, 0, 0, 0};
  return copy_range(source, entry.tile_data_offset(), entry.tile_size(), sink);
}

// Each wanted entry gives two files, the .map and then the .tile, each with its own row. The head
// is left alone, so a map manifest carries no count.
Break extract_map(const RecordFile &file, Extraction &out, Selection &selection, Json &) {
  using namespace formats::map;
  Walk walked = check(file.source, [&](const Entry &entry) {
    if (!selection.wants(entry.number, "", {}, false))
      return Break{};
    std::string base = "map-" + padded(entry.number);
    Json row{{"file", base + ".map"}, {"entry", entry.number}, {"kind", "map"}};
    Break broken = out.put(base + ".map", row, [&](const formats::zero_run::Sink &sink) {
      return map_file(file.source, entry, sink);
    });
    // Only a stop arrives here as a broken result. When the map data is faulty or the .map name is
    // taken, put() returns ok and the .tile is still tried.
    if (!broken.ok())
      return broken;
    // The variable can be used again because put() took the first row by value.
    row = Json{{"file", base + ".tile"}, {"entry", entry.number}, {"kind", "tile"}};
    return out.put(base + ".tile", row, [&](const formats::zero_run::Sink &sink) {
      return tile_file(file.source, entry, sink);
    });
  });
  return out.stopped() ? Break{} : walked.broken;
}

Break extract_kind(const RecordFile &file, FileKind kind, Extraction &out, Selection &selection,
                   Json &head) {
  switch (kind) {
  case FileKind::image:
    return extract_image(file, out, selection, head);
  case FileKind::sound:
    return extract_sound(file, out, selection, head);
  case FileKind::map:
    return extract_map(file, out, selection, head);
  // extract_file has already turned away kinds that are not records.
  default:
    return {};
  }
}

std::string default_folder(const std::string &path) {
  return host::name_of(path) + ".d";
}

bool write_manifest(OutputFolder &folder, const Json &manifest, bool force,
                    const host::FileState &record) {
  // The record's path goes in as it was typed and need not be UTF-8. The replace handler puts a
  // replacement character for bad bytes, where the default handler would throw.
  std::string text = manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  OutputFile out;
  return out.open_in(folder, kManifestName, force, {record.id}) &&
         out.write(text.data(), text.size()) && out.commit();
}

// Prints and carries on instead of returning, so one run can report a rollback note, a broken
// record and several unknown words before the exit status is settled.
void say_failure(bool &failed, const std::string &what, const std::string &text) {
  report_note(what, text);
  failed = true;
}

// Needs at least one file in args, which run_extract checks.
int extract_file(const Args &args, std::optional<FileKind> forced) {
  const std::string &path = args.files.front();
  bool force = args.has("--force");
  std::optional<FileKind> kind;
  RecordFile file;
  if (!open_input(path, forced, file, kind))
    return host::kExitFailed;
  if (!kind)
    return report_failure(path, no_kind_text());
  if (!is_record(*kind))
    return report_failure(path, "is a " + std::string(kind_title(*kind)) +
                                    ", which holds no entries to extract");
  OutputFolder folder;
  // Opened only after the kind has been accepted, so a file that holds no entries does not get an
  // output folder.
  if (!folder.open(args.has("-o") ? *args.value("-o") : default_folder(path)))
    return host::kExitFailed;
  // The first file argument is the record; the rest are the entry words.
  Selection selection(std::vector<std::string>(args.files.begin() + 1, args.files.end()));
  Extraction out(file, folder, force);
  out.set_kind(*kind);
  Json manifest{{"record", path}, {"kind", kind_word(*kind)}};
  Break broken = extract_kind(file, *kind, out, selection, manifest);
  bool failed = out.failed();
  // Speaks of the walk over the record, not of each entry: an entry whose data is faulty leaves
  // this true, and shows as a missing row and in the exit status.
  manifest["whole"] = broken.ok();
  manifest["files"] = out.manifest_files();
  // After a stop the folder has already refused a file, so no manifest is tried.
  if (!out.stopped() && !write_manifest(folder, manifest, force, file.state))
    failed = true;
  if (file.note != host::NoteFinding::none)
    say_failure(failed, host::rollback_note_of(path), rollback_note_text(file.note));
  // Unknown words are reported only when the walk did not break, since an entry that was asked for
  // may lie beyond the break.
  if (!broken.ok())
    say_failure(failed, path, fault_text(broken, *kind));
  else
    for (const std::string &word : selection.unmatched())
      say_failure(failed, path, "holds no entry \"" + word + "\"");
  return failed ? host::kExitFailed : host::kExitOk;
}

} // namespace

std::span<const OptionRule> extract_options() {
  static constexpr OptionRule kOptions[] = {{"--kind", true}, {"-o", true}, {"--force", false}};
  return kOptions;
}

int run_extract(const Args &args) {
  std::optional<FileKind> forced;
  if (!kind_option(args, "extract", kAllKinds, forced))
    return host::kExitFailed;
  if (args.files.empty())
    return report_failure("extract",
                          "no file named (rectool extract FILE [-o DIR] [--force] [ENTRY...])");
  return extract_file(args, forced);
}

} // namespace rectool
