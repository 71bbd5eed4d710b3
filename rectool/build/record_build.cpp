/*
 * Builds a record from a manifest in two passes over its rows. plan_record has a Planner check
 * each row and its file and fill a Plan with the kind, the entry count, the stored lengths and
 * digests of the manifest and the file sizes. emit_record needs that finished Plan: its Emitter
 * opens the files again, writes the head from the planned counts and then the entries, and both
 * digests are compared to notice a change between the passes. A map row and its tile row form one
 * entry, so both classes hold the map back until the tile arrives.
 */
#include "record_build.hpp"

#include "formats/image_record.hpp"
#include "formats/map_record.hpp"
#include "formats/picture.hpp"
#include "formats/zero_run.hpp"

#include <array>
#include <memory>
#include <optional>

namespace rectool::build {

namespace {

using formats::RecordKind;
namespace image = formats::image;
namespace map = formats::map;
namespace sound = formats::sound;

// The sums of Planner and Emitter are compared at the end, so both start from this value.
constexpr std::uint64_t kDigestStart = 0;

// Adds one source's size, by its row, to a digest that does not depend on the order the rows
// are met in (a sound record's second read meets its melodies first).
void digest_in(std::uint64_t &digest, std::size_t index, std::uint64_t size) {
  // The row index is mixed in before the scrambling, so two files that trade sizes change the sum;
  // the final addition is commutative and may wrap, which unsigned arithmetic allows.
  std::uint64_t z = size ^ (static_cast<std::uint64_t>(index) * 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  digest += z ^ (z >> 31);
}

bool fail(Fault &fault, std::string where, std::string text) {
  fault = {std::move(where), std::move(text)};
  return false;
}

bool top_key_known(const std::string &key) {
  static constexpr std::string_view kKeys[] = {
      "$schema", "record", "kind", "whole", "image_count", "melody_count", "sound_count", "files"};
  for (std::string_view k : kKeys)
    if (k == key)
      return true;
  return false;
}

// A row with its file open.
struct Opened {
  Row row;
  std::unique_ptr<Input> input;
  map::MapHead map_head;
  map::TileHead tile_head;
  // A row that gives a whole map entry (a Tiled map): its tile part, behind the map part.
  std::unique_ptr<Opened> tiles;
};

// The first bytes of an input (as many of n as it holds).
bool start_of(Input &input, std::size_t n, std::vector<std::uint8_t> &out, std::string &why) {
  out.clear();
  // A file shorter than n gives fewer bytes and no error; the header checks judge by what they
  // get.
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, input.size()));
  return input.stream(
      0, n,
      [&](const std::uint8_t *b, std::size_t k) {
        out.insert(out.end(), b, b + k);
        return true;
      },
      why);
}

// Feeds the sink the stored data of a compressed entry of the picture file (see
// image::PackedPicture). Returns the stored size, or -1.
long long encode_picture(Input &input, const formats::zero_run::Sink &sink, std::string &why) {
  image::PackedPicture packed;
  std::vector<std::uint8_t> coded;
  long long stored = 0;
  // Each chunk needs its own worst-case room, of which only the first k bytes are used. With an
  // empty sink nothing is passed on and the call merely measures the stored size.
  auto take = [&](const std::uint8_t *bytes, std::size_t n) {
    coded.resize(image::PackedPicture::max_output(n));
    std::size_t k = packed.feed(bytes, n, coded.data());
    stored += static_cast<long long>(k);
    return !sink || sink(coded.data(), k);
  };
  if (!input.stream(0, input.size(), take, why))
    return -1;
  coded.resize(image::PackedPicture::max_output(0));
  std::size_t k = packed.finish(coded.data());
  stored += static_cast<long long>(k);
  // why is emptied because the sink stopped, not the input; the Emitter tells the two apart by its
  // writer_failed_ flag.
  if (sink && !sink(coded.data(), k))
    return why.clear(), -1;
  return stored;
}

std::string map_fault_text(const formats::Break &broken, const map::MapHead &head) {
  switch (broken.fault) {
  case formats::Fault::head_cut:
    return "ends before its 4-byte header";
  case formats::Fault::dimension_negative:
    return "has x " + std::to_string(head.x) + " or y " + std::to_string(head.y) + " below 0";
  case formats::Fault::map_too_large:
    return "has x * y " + std::to_string(broken.value) + ", above 65535";
  default:
    return "ends before its " + std::to_string(broken.value) + " map bytes";
  }
}

std::string tile_fault_text(const formats::Break &broken, const map::TileHead &head) {
  switch (broken.fault) {
  case formats::Fault::head_cut:
    return "ends before its 7-byte header";
  case formats::Fault::tile_count_range:
    return "has tile count " + std::to_string(head.count) + ", not 0 to 255";
  default:
    return "ends before its " + std::to_string(broken.value) + " tile bytes";
  }
}

// Opens the row's file and reads what its part of the entry needs to know of it.
bool open_row_input(const Context &context, std::size_t index, const Json &value, Opened &out,
                    Fault &fault) {
  if (!parse_row(index, value, out.row, fault))
    return false;
  if (out.row.kind->open_entry) {
    // One file gives both halves of the entry, so the tile half gets a copy of the row and reports
    // under the same index and file name.
    out.tiles = std::make_unique<Opened>();
    out.tiles->row = out.row;
    if (!out.row.kind->open_entry(context, out.row, out.input, out.tiles->input, fault))
      return false;
    std::vector<std::uint8_t> start;
    std::string why;
    if (!start_of(*out.tiles->input, map::kTileHeadSize, start, why))
      return fail(fault, row_pointer(index, "file"), in_quotes(out.row.file) + " " + why);
    out.tiles->tile_head = map::check_tile_input(start, out.tiles->input->size()).head;
  } else if (!open_row(context, out.row, out.input, fault)) {
    return false;
  }
  std::string where = row_pointer(index, "file");
  std::string name = in_quotes(out.row.file) + " ";
  std::vector<std::uint8_t> start;
  std::string why;
  switch (out.row.kind->part) {
  case Part::map: {
    if (!start_of(*out.input, map::kMapHeadSize, start, why))
      return fail(fault, where, name + why);
    // The first bytes and the file's total size are enough for this check; the map data itself is
    // not read here.
    map::MapInput check = map::check_map_input(start, out.input->size());
    out.map_head = check.head;
    return check.broken.ok() || fail(fault, where, name + map_fault_text(check.broken, check.head));
  }
  case Part::tile: {
    if (!start_of(*out.input, map::kTileHeadSize, start, why))
      return fail(fault, where, name + why);
    map::TileInput check = map::check_tile_input(start, out.input->size());
    out.tile_head = check.head;
    return check.broken.ok() ||
           fail(fault, where, name + tile_fault_text(check.broken, check.head));
  }
  default:
    return true;
  }
}

// The first read: the layout, every limit of it, and every file.
class Planner {
public:
  Planner(const Context &context, Plan &plan, bool measure)
      : context_(context), plan_(plan), measure_(measure) {}

  bool row(std::size_t index, const Json &value, Fault &fault) {
    Opened opened;
    // The file is opened before the kind is compared, so a file fault is reported ahead of a
    // mixed-kind one.
    if (!open_row_input(context_, index, value, opened, fault) || !same_kind(opened.row, fault))
      return false;
    switch (opened.row.kind->part) {
    case Part::picture:
      return picture(opened, fault);
    case Part::melody:
    case Part::sound:
      return sound_entry(opened, fault);
    case Part::map: {
      // tiles has to come out first: map_row moves the whole of opened into pending_map_, and
      // tile_row then finds its map there.
      std::unique_ptr<Opened> tiles = std::move(opened.tiles);
      return map_row(opened, fault) && (!tiles || tile_row(*tiles, fault));
    }
    case Part::tile:
      return tile_row(opened, fault);
    }
    return false;
  }

  bool finish(const ManifestRead &read, Fault &fault) {
    // A tile row clears pending_map_, so anything left here is a map that was the last row.
    if (pending_map_)
      return fail(fault, row_pointer(pending_map_->row.index),
                  "is a map row with no tile row behind it");
    const Json &top = read.top;
    // The reader removes a "files" array from the top object, so a "files" still in it is
    // something else.
    if (!read.has_files)
      return fail(fault, top.contains("files") ? "/files" : "",
                  top.contains("files") ? "is not an array" : "has no \"files\"");
    if (!top.contains("kind") || !top["kind"].is_string() ||
        record_kind_named(top["kind"].get<std::string>()) == RecordKind::unknown)
      return fail(fault, "/kind", "is not one of image, sound, map");
    RecordKind kind = record_kind_named(top["kind"].get<std::string>());
    // "kind" may stand behind "files" in the manifest, so it can be compared with the rows only
    // now. With no rows plan_.kind is still unknown and the manifest's word decides.
    if (plan_.kind != RecordKind::unknown && kind != plan_.kind)
      return fail(fault, "/kind",
                  "says " + std::string(record_word(kind)) + ", but " + kind_row_ +
                      " is a row of " + a_record(plan_.kind));
    plan_.kind = kind;
    if (top.contains("record") && (!top["record"].is_string() || top["record"].empty()))
      return fail(fault, "/record", "is not a file name");
    if (top.contains("record"))
      plan_.record = top["record"].get<std::string>();
    if (top.contains("whole") && !top["whole"].is_boolean())
      return fail(fault, "/whole", "is not true or false");
    if (top.contains("$schema") && !top["$schema"].is_string())
      return fail(fault, "/$schema", "is not a text");
    for (const char *count : {"image_count", "melody_count", "sound_count"})
      if (top.contains(count) && !top[count].is_number_integer())
        return fail(fault, std::string("/") + count, "is not a whole number");
    // Each row added its own size; the head is added once, when the kind is certain.
    plan_.size += head_size(kind);
    plan_.manifest_digest = read.digest;
    return true;
  }

  static std::uint64_t head_size(RecordKind kind) {
    switch (kind) {
    case RecordKind::image:
      return image::kHeadSize;
    case RecordKind::sound:
      return sound::kHeadSize;
    default:
      return map::kSignatureSize;
    }
  }

private:
  bool same_kind(const Row &row, Fault &fault) {
    RecordKind kind = row.kind->record;
    // The first row sets the kind for all the others, and its pointer is kept for the messages
    // about a mismatch.
    if (plan_.kind == RecordKind::unknown) {
      plan_.kind = kind;
      kind_row_ = row_pointer(row.index);
      return true;
    }
    if (kind == plan_.kind)
      return true;
    return fail(fault, row_pointer(row.index, "kind"),
                "is a row of " + a_record(kind) + ", but " + kind_row_ + " is one of " +
                    a_record(plan_.kind));
  }

  bool picture(Opened &opened, Fault &fault) {
    std::string where = row_pointer(opened.row.index, "file");
    std::string name = in_quotes(opened.row.file);
    // Tested before counting: 32767 entries leave no room for another, and the Emitter later casts
    // the count to 16 bits.
    if (plan_.entries >= static_cast<std::uint32_t>(image::kMaxImageCount))
      return fail(fault, row_pointer(opened.row.index),
                  "is picture 32768: an image record holds at most 32767");
    long long stored = static_cast<long long>(opened.input->size());
    if (opened.row.compressed) {
      if (opened.input->size() < formats::picture::kHeadSize)
        return fail(fault, where, name + " is shorter than 4 bytes, so it cannot be compressed");
      // Packing just to learn the length is skipped when even the worst case fits the length
      // field; kPacked then marks the length as open until the entry is written. With measure_, or
      // near the limit, the picture is encoded once with no sink.
      if (!measure_ && largest_packed(opened.input->size()) <= image::kMaxStoredData) {
        stored = kPacked;
      } else {
        std::string why;
        stored = encode_picture(*opened.input, {}, why);
        if (stored < 0)
          return fail(fault, where, name + " " + why);
      }
    }
    if (stored != kPacked && stored > image::kMaxStoredData)
      return fail(fault, where, name + " is too large for an entry's 32-bit length");
    ++plan_.entries;
    plan_.stored.push_back(static_cast<std::uint32_t>(stored));
    plan_.size += image::kEntryHeadSize;
    // Without the packed length plan_.size falls short of the final size, so it is no longer
    // marked exact.
    if (stored == kPacked)
      plan_.exact = false;
    else
      plan_.size += static_cast<std::uint64_t>(stored);
    digest_in(plan_.sizes_digest, opened.row.index, opened.input->size());
    return true;
  }

  bool sound_entry(Opened &opened, Fault &fault) {
    bool melody = opened.row.kind->part == Part::melody;
    sound::Kind kind = melody ? sound::Kind::mod : sound::Kind::wav;
    long long length = static_cast<long long>(opened.input->size());
    if (sound::count_is_full(plan_.counters, kind))
      return fail(fault, row_pointer(opened.row.index),
                  melody ? "is melody 256: a sound record holds at most 255"
                         : "is sound 256: a sound record holds at most 255");
    // The second call, with empty counters, picks the message: a length that fits alone fails only
    // because of the melodies already counted.
    if (!sound::entry_fits(plan_.counters, kind, length))
      return fail(fault, row_pointer(opened.row.index, "file"),
                  in_quotes(opened.row.file) +
                      (sound::entry_fits({}, kind, length)
                           ? " does not fit: the melodies would pass the 32-bit WAVPOS"
                           : " is too large for an entry's 32-bit length"));
    // Updated only once both limits have passed, because the Emitter encodes these counters as the
    // record's head.
    plan_.counters =
        sound::counters_after_add(plan_.counters, kind, static_cast<std::uint32_t>(length));
    ++plan_.entries;
    plan_.size += sound::kLengthFieldSize + static_cast<std::uint64_t>(length);
    digest_in(plan_.sizes_digest, opened.row.index, opened.input->size());
    return true;
  }

  bool map_row(Opened &opened, Fault &fault) {
    if (pending_map_)
      return fail(fault, row_pointer(pending_map_->row.index),
                  "is a map row with no tile row behind it");
    // The map's input stays open and its head is kept until the tile row arrives.
    pending_map_ = std::move(opened);
    return true;
  }

  bool tile_row(Opened &opened, Fault &fault) {
    if (!pending_map_)
      return fail(fault, row_pointer(opened.row.index),
                  "is a tile row with no map row ahead of it");
    const Row &m = pending_map_->row;
    // The numbers are compared only if both rows give one, so a pair may leave "entry" out of
    // either.
    if (m.entry && opened.row.entry && *m.entry != *opened.row.entry)
      return fail(fault, row_pointer(opened.row.index, "entry"),
                  "is " + std::to_string(*opened.row.entry) + ", but the map row ahead says " +
                      std::to_string(*m.entry));
    ++plan_.entries;
    // Sizes come from the blocks the headers describe, as the Emitter writes those and not the
    // whole files.
    plan_.size +=
        map::map_block(pending_map_->map_head).size() + map::tile_block(opened.tile_head).size();
    digest_in(plan_.sizes_digest, pending_map_->row.index, pending_map_->input->size());
    digest_in(plan_.sizes_digest, opened.row.index, opened.input->size());
    pending_map_.reset();
    return true;
  }

  // The most a picture file of n bytes packs to: its 4 raw bytes, then at worst a zero between
  // two other bytes (0x00 0x01, 2 bytes for 1) every other byte, and a last pair.
  static long long largest_packed(std::uint64_t n) {
    // n must be at least 4, or the unsigned subtraction wraps; picture checks that first. For n =
    // 10, rest is 6 and the bound is 4 + 6 + 3 + 2 = 15.
    auto rest = static_cast<long long>(n - formats::picture::kHeadSize);
    return static_cast<long long>(formats::picture::kHeadSize) + rest + rest / 2 + 2;
  }

  const Context &context_;
  Plan &plan_;
  // Asks for exact stored lengths, at the price of encoding each compressed picture during the
  // plan.
  bool measure_;
  std::string kind_row_;
  std::optional<Opened> pending_map_;
};

// The second read: the bytes, in the order the record holds them.
class Emitter {
public:
  Emitter(const Context &context, const Plan &plan, const Emit &emit)
      : context_(context), plan_(plan), emit_(emit) {}

  // The head of the record.
  bool head() {
    // Everything in the head comes from the plan, so it can be written before a single row is read
    // again.
    switch (plan_.kind) {
    case RecordKind::image: {
      auto h = image::make_head(static_cast<std::uint16_t>(plan_.entries));
      return put(h.data(), h.size());
    }
    case RecordKind::sound: {
      auto h = sound::encode_head(plan_.counters);
      return put(h.data(), h.size());
    }
    default: {
      auto h = map::signature();
      return put(h.data(), h.size());
    }
    }
  }

  // Rows of this part only, when given: a sound record takes its melodies first, as the sound
  // tool puts a melody ahead of the sounds.
  void only(std::optional<Part> part) { only_ = part; }

  bool row(std::size_t index, const Json &value, Fault &fault) {
    Opened opened;
    if (!open_row_input(context_, index, value, opened, fault))
      return false;
    Part part = opened.row.kind->part;
    // A skipped row has been opened but not digested; the other sweep handles it, so each size
    // enters digest_ once.
    if (only_ && part != *only_)
      return true;
    switch (part) {
    case Part::picture:
      return picture(opened, fault);
    case Part::melody:
    case Part::sound:
      return sound_entry(opened, fault);
    case Part::map: {
      std::unique_ptr<Opened> tiles = std::move(opened.tiles);
      pending_map_ = std::move(opened);
      return !tiles || map_entry(*tiles, fault);
    }
    case Part::tile:
      return map_entry(opened, fault);
    }
    return false;
  }

  bool writer_failed() const { return writer_failed_; }
  std::uint64_t digest() const { return digest_; }
  std::uint64_t total() const { return total_; }

private:
  bool put(const std::uint8_t *bytes, std::size_t n) {
    // total_ counts in a dry run as well, where no byte is passed on. A failed write sets only the
    // flag and no Fault, so callers must ask writer_failed first.
    total_ += n;
    if (emit_.dry || emit_.bytes(bytes, n))
      return true;
    writer_failed_ = true;
    return false;
  }

  formats::zero_run::Sink sink() {
    return [this](const std::uint8_t *b, std::size_t n) { return put(b, n); };
  }

  // A source that cannot be read now, or that the writer stopped.
  bool stream_failed(const Row &row, const std::string &why, Fault &fault) {
    if (writer_failed_)
      return false;
    return fail(fault, row_pointer(row.index, "file"), in_quotes(row.file) + " " + why);
  }

  bool changed(const Row &row, Fault &fault) {
    return fail(fault, row_pointer(row.index, "file"),
                in_quotes(row.file) + " changed while the record was built");
  }

  void done(const Row &row, std::uint64_t stored, const std::string &source) {
    // Numbers follow the order of writing, from 1, so in a sound record the melodies come before
    // the sounds whatever the manifest's order. total_ must already include the entry.
    ++number_;
    if (!emit_.entry_done)
      return;
    EntryRow r;
    r.number = number_;
    r.code_name = row.kind->part == Part::picture ? row.code_name : "";
    r.source = source;
    r.stored = stored;
    r.total = total_;
    emit_.entry_done(r);
  }

  bool copy_all(Opened &opened, Fault &fault) {
    if (emit_.dry) {
      // A dry run needs only the size, so the file is opened but its data is not streamed.
      total_ += opened.input->size();
      return true;
    }
    std::string why;
    return opened.input->stream(0, opened.input->size(), sink(), why) ||
           stream_failed(opened.row, why, fault);
  }

  bool picture(Opened &opened, Fault &fault) {
    // plan_.stored runs parallel to the picture rows; more rows than lengths means the manifest
    // has grown since the plan.
    if (picture_ >= plan_.stored.size())
      return changed(opened.row, fault);
    std::uint32_t stored = plan_.stored[picture_++];
    digest_in(digest_, opened.row.index, opened.input->size());
    if (!opened.row.compressed && stored != opened.input->size())
      return changed(opened.row, fault);
    // Remembered before the head goes out, since patch needs the offset where this entry starts.
    std::uint64_t at = total_;
    auto h = image::make_entry_head(stored == kPacked ? 0 : stored, opened.row.compressed,
                                    opened.row.code_name);
    if (!put(h.data(), h.size()))
      return false;
    if (!opened.row.compressed || emit_.dry) {
      if (!copy_all(opened, fault))
        return false;
      // copy_all counted the unpacked file; swap that for the planned stored length, which is a
      // real one when the plan was made with measure.
      if (emit_.dry && opened.row.compressed)
        total_ = total_ - opened.input->size() + stored;
    } else {
      std::string why;
      long long coded = encode_picture(*opened.input, sink(), why);
      if (coded < 0)
        return stream_failed(opened.row, why, fault);
      if (stored == kPacked) {
        // The length is known now: fill it in ahead of the data.
        stored = static_cast<std::uint32_t>(coded);
        h = image::make_entry_head(stored, true, opened.row.code_name);
        // Only the length field is rewritten; total_ stays as it is because these bytes were
        // counted with the first head.
        if (!emit_.patch(at, h.data(), image::kEntryLengthSize))
          return writer_failed_ = true, false;
      } else if (coded != stored) {
        return changed(opened.row, fault);
      }
    }
    done(opened.row, image::kEntryHeadSize + stored, opened.row.file);
    return true;
  }

  bool sound_entry(Opened &opened, Fault &fault) {
    std::uint64_t length = opened.input->size();
    digest_in(digest_, opened.row.index, length);
    // Checked again because the file may have grown since the plan and the length is cast to 32
    // bits below.
    if (length > static_cast<std::uint64_t>(sound::kMaxLong))
      return changed(opened.row, fault);
    auto h = sound::entry_head(static_cast<std::uint32_t>(length));
    if (!put(h.data(), h.size()) || !copy_all(opened, fault))
      return false;
    done(opened.row, sound::kLengthFieldSize + length, opened.row.file);
    return true;
  }

  // One block of a map entry: its fields, then its data from the input.
  bool block(const map::Block &b, Opened &opened, Fault &fault) {
    if (!put(b.fields.data(), b.field_count))
      return false;
    if (emit_.dry) {
      total_ += b.data_size;
      return true;
    }
    std::string why;
    // The data is taken from input_offset on, since the fields have already been written from b.
    return opened.input->stream(b.input_offset, b.data_size, sink(), why) ||
           stream_failed(opened.row, why, fault);
  }

  bool map_entry(Opened &tile, Fault &fault) {
    if (!pending_map_)
      return changed(tile.row, fault);
    Opened &m = *pending_map_;
    digest_in(digest_, m.row.index, m.input->size());
    digest_in(digest_, tile.row.index, tile.input->size());
    map::Block mb = map::map_block(m.map_head), tb = map::tile_block(tile.tile_head);
    // The map block goes ahead of the tile block, and a failure in the first stops the second.
    if (!block(mb, m, fault) || !block(tb, tile, fault))
      return false;
    done(tile.row, mb.size() + tb.size(), m.row.file + " + " + tile.row.file);
    // Cleared so that a second tile row in a row is caught by the test at the top.
    pending_map_.reset();
    return true;
  }

  const Context &context_;
  const Plan &plan_;
  const Emit &emit_;
  std::optional<Part> only_;
  std::optional<Opened> pending_map_;
  std::size_t picture_ = 0;
  std::uint32_t number_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t digest_ = kDigestStart;
  bool writer_failed_ = false;
};

} // namespace

bool plan_record(const Context &context, const formats::Source &manifest, Plan &plan, Fault &fault,
                 const std::function<void(std::size_t rows)> &checked, bool measure) {
  // Starts from an empty plan and fills it in place, so after a false return it holds a partial
  // result that must not be emitted.
  plan = Plan{};
  plan.sizes_digest = kDigestStart;
  Planner planner(context, plan, measure);
  ManifestRead read =
      read_manifest(manifest, top_key_known, [&](std::size_t index, const Json &row, Fault &f) {
        if (!planner.row(index, row, f))
          return false;
        if (checked)
          checked(index + 1);
        return true;
      });
  if (!read.fault.none()) {
    fault = read.fault;
    return false;
  }
  return planner.finish(read, fault);
}

Built emit_record(const Context &context, const formats::Source &manifest, const Plan &plan,
                  const Emit &emit, Fault &fault) {
  Emitter emitter(context, plan, emit);
  if (!emitter.head())
    return Built::writer_failed;
  // A sound record takes two reads of the rows: its melodies, then its sounds.
  std::vector<std::optional<Part>> sweeps = {std::nullopt};
  if (plan.kind == RecordKind::sound)
    sweeps = {Part::melody, Part::sound};
  for (std::optional<Part> sweep : sweeps) {
    emitter.only(sweep);
    ManifestRead read =
        read_manifest(manifest, top_key_known, [&](std::size_t index, const Json &row, Fault &f) {
          return emitter.row(index, row, f);
        });
    // Asked first: a writer failure stops the read with no Fault set by the row, so the fault in
    // read would not say what happened.
    if (emitter.writer_failed())
      return Built::writer_failed;
    if (!read.fault.none()) {
      fault = read.fault;
      return Built::fault;
    }
    // Entries have already gone out by now, so on any result but ok the caller has to drop what
    // was written.
    if (read.digest != plan.manifest_digest) {
      fault = {"", "changed while the record was built"};
      return Built::fault;
    }
  }
  // The size digest covers the files of all sweeps, so it is complete only after the loop. The
  // total is compared only for an exact plan, because packed lengths were otherwise left out of
  // plan.size.
  if (emitter.digest() != plan.sizes_digest || (plan.exact && emitter.total() != plan.size)) {
    fault = {"", "names a file that changed while the record was built"};
    return Built::fault;
  }
  return Built::ok;
}

} // namespace rectool::build
