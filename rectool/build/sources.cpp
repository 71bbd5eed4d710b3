/*
 * Turns the rows of a JSON manifest into checked Row values and opens the files they name as
 * sources of bytes. parse_row finds the row's kind in kSourceKinds, and that table line then
 * decides which keys are allowed and which opener runs. An opener hands back an Input: its size is
 * known up front, and its stream can be asked repeatedly for a byte range, whether the bytes come
 * from a file, a PNG converted on the fly or memory. A failure returns false with a Fault that
 * pairs a place in the manifest with a text. Rows must be parsed before they are opened, because
 * the openers lean on limits checked there.
 */
#include "sources.hpp"

#include "../code_page.hpp"
#include "../kinds/kind.hpp"
#include "../palette_levels.hpp"
#include "../picture_import.hpp"
#include "failure.hpp"
#include "tiled/import_map.hpp"

#include "formats/image_record.hpp"
#include "formats/le.hpp"
#include "formats/map_record.hpp"
#include "formats/picture.hpp"
#include "host/folder.hpp"
#include "host/path.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace rectool::build {

namespace {

using formats::RecordKind;

// The keys a kind takes beyond the common ones. takes_key reads these lists before parse_own_keys
// sees the row, so a new key has to be added both here and there.
constexpr std::string_view kPictureKeys[] = {"code_name", "compressed"};
constexpr std::string_view kPngKeys[] = {"code_name", "compressed", "dither", "transparent",
                                         "palette"};
// Holds one empty word because C++ has no arrays of length zero. takes_key turns down an empty key
// first, so this word matches nothing.
constexpr std::string_view kNoKeys[] = {""};
constexpr std::string_view kTiledKeys[] = {"dither", "palette", "layer", "empty"};
// Every row may say these: what it is, and what extract says of the entry it came from.
constexpr std::string_view kCommonKeys[] = {"file", "kind", "entry", "written"};

// Returns false in every case, so a caller can record the fault and leave in one statement.
bool fail(Fault &fault, std::string where, std::string text) {
  fault = {std::move(where), std::move(text)};
  return false;
}

// A file named by a row, as the record tools read it: the whole file at any offset.
class FileInput : public Input {
public:
  explicit FileInput(host::Fd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  // The size measured when the file was opened. It isn't measured again, so a file that has shrunk
  // since shows up in stream as an early end.
  std::uint64_t size() const override { return size_; }

  // Reads block by block, so memory use stays the same however large the file is. On failure, a
  // text in why means the file could not be read, and an empty why means the sink refused the
  // bytes.
  bool stream(std::uint64_t offset, std::uint64_t n, const formats::zero_run::Sink &sink,
              std::string &why) override {
    std::vector<std::uint8_t> block(formats::kStreamBlock);
    while (n > 0) {
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, block.size()));
      // pread_exact gives false both for an error and for a file that ends early. Clearing errno
      // first lets the next lines tell them apart; a value left by an earlier call would pass for
      // an error.
      errno = 0;
      if (!host::pread_exact(fd_.get(), block.data(), take, offset)) {
        // offset and n move together, so their sum stays at the end of the range asked for. With
        // 100 bytes wanted from 50 and 40 already read, offset is 90 and n is 60, which still
        // names 150.
        why = errno != 0 ? "cannot be read (" + host::reason() + ")"
                         : "ends before its " + std::to_string(offset + n) + " bytes";
        return false;
      }
      if (!sink(block.data(), take)) {
        why.clear();
        return false;
      }
      offset += take;
      n -= take;
    }
    return true;
  }

private:
  host::Fd fd_;
  std::uint64_t size_;
};

// A PNG imported as rectool import does: the picture file it gives, streamed anew each time.
class PngInput : public Input {
public:
  PngInput(host::Fd fd, long long file_size, const ImportSettings &settings, std::uint32_t width,
           std::uint32_t height)
      : fd_(std::move(fd)), file_size_(file_size), settings_(settings), width_(width),
        height_(height) {}

  // Worked out from the dimensions without converting anything: the head, then one byte a pixel. A
  // 320 x 200 PNG gives kHeadSize + 64000.
  std::uint64_t size() const override {
    return formats::picture::kHeadSize + std::uint64_t{width_} * height_;
  }

  // Each call runs a new import from the first pixel and drops what lies before offset, so asking
  // for a late range costs nearly as much as asking for the whole picture.
  bool stream(std::uint64_t offset, std::uint64_t n, const formats::zero_run::Sink &sink,
              std::string &why) override {
    PictureImport import;
    if (!import.open(fd_.get(), file_size_, settings_)) {
      why = std::string("is not a PNG that can be read (") + import.error() + ")";
      return false;
    }
    // The picture file's bytes from the start, of which [offset, offset + n) reach the sink.
    std::uint64_t at = 0;
    // Set only when the sink refuses bytes. It separates that failure from pass returning false
    // because the range is complete.
    bool stopped = false;
    // Hands on the part of each piece that overlaps the range. For a range of 10 to 30 and a piece
    // of 12 bytes at 4, end is 16, from is 10 and to is 16, so the sink gets 6 bytes starting at
    // bytes + 6.
    auto pass = [&](const std::uint8_t *bytes, std::size_t count) {
      std::uint64_t end = at + count;
      std::uint64_t from = std::max(at, offset), to = std::min(end, offset + n);
      // Moved on before the sink is called, which is why the next line finds the start of the
      // piece as end - count.
      at = end;
      if (from < to && !sink(bytes + (from - (end - count)), static_cast<std::size_t>(to - from)))
        return stopped = true, false;
      // False once the range is covered, so the conversion stops without working through the
      // remaining rows.
      return at < offset + n;
    };
    formats::picture::Head head{static_cast<std::int16_t>(width_),
                                static_cast<std::int16_t>(height_)};
    auto fields = formats::picture::encode_head(head);
    // The range may end inside the head, which counts as success. If the sink refused instead, the
    // result is false with why empty.
    if (!pass(fields.data(), fields.size()))
      return !stopped || (why.clear(), false);
    // A conversion broken off by pass reports a sink fault even when the range was delivered in
    // full. That fault with stopped unset is therefore success; other faults are real.
    if (!import.convert(pass) && !(import.fault() == PictureImport::Fault::sink && !stopped)) {
      if (stopped)
        why.clear();
      else
        why = std::string("is not a PNG that can be read whole (") + import.error() + ")";
      return false;
    }
    return true;
  }

private:
  host::Fd fd_;
  long long file_size_;
  ImportSettings settings_;
  std::uint32_t width_, height_;
};

// Opens a file that a row names, refusing the record being built and the manifest.
bool open_file(const Context &context, const std::string &path, const std::string &where,
               host::Fd &fd, std::uint64_t &size, Fault &fault) {
  // A manifest's files are read twice (checked, then written): a pipe would be gone by then.
  host::FileState state;
  // Asked of the path before it is opened. When state_at itself fails, the row goes on to
  // open_input, whose refusal then gives the reason.
  if (host::state_at(path, state) && state.kind == host::FileState::Kind::other)
    return fail(fault, where, in_quotes(path) + " is not a regular file");
  host::Input input = host::open_input(path, context.spool_dir);
  if (!input.fd)
    return fail(fault, where, in_quotes(path) + " " + host::input_refusal(input));
  host::FileId id;
  // Compares the identity of the opened file and not the text of its path, so another spelling of
  // the same path is caught too. Each comparison is made only when the context holds that id.
  if (host::file_id(input.fd.get(), id)) {
    if (context.record && id == *context.record)
      return fail(fault, where,
                  in_quotes(path) + " is the record being built, which is never its own source");
    if (context.manifest && id == *context.manifest)
      return fail(fault, where, in_quotes(path) + " is the manifest itself");
  }
  long long n = host::file_size(input.fd.get());
  if (n < 0)
    return fail(fault, where, in_quotes(path) + " cannot be read (" + host::reason() + ")");
  // fd and size are set only after every check has passed; a refused file leaves the caller's
  // values as they were.
  fd = std::move(input.fd);
  size = static_cast<std::uint64_t>(n);
  return true;
}

// Takes the file as it stands and looks at none of its contents. Four kinds in the table use it
// directly, and open_picture builds on it.
bool open_plain(const Context &context, const Row &row, std::unique_ptr<Input> &out, Fault &fault) {
  host::Fd fd;
  std::uint64_t size = 0;
  if (!open_file(context, path_in(context, row.file), row_pointer(row.index, "file"), fd, size,
                 fault))
    return false;
  out = std::make_unique<FileInput>(std::move(fd), size);
  return true;
}

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A picture row whose file is a PNG is surely a slip: stored as it is, the game would draw
// its compressed bytes.
bool open_picture(const Context &context, const Row &row, std::unique_ptr<Input> &out,
                  Fault &fault) {
  // out is filled here, before the look at the first bytes. A row refused below as a PNG leaves an
  // open input in it, so callers must go by the result and not by out.
  if (!open_plain(context, row, out, fault))
    return false;
  std::array<std::uint8_t, sizeof kPngSignature> start{};
  std::string why;
  // A file shorter than the signature can't be a PNG and isn't read. A failed read also lets the
  // row through, as this step only looks for a PNG.
  bool read = out->size() >= start.size() && out->stream(
                                                 0, start.size(),
                                                 [&](const std::uint8_t *b, std::size_t n) {
                                                   // Copies to the front of start on each call, so it
                                                   // counts on the signature arriving in one piece.
                                                   // FileInput gives that as long as kStreamBlock is no
                                                   // smaller than the signature.
                                                   std::copy_n(b, n, start.begin());
                                                   return true;
                                                 },
                                                 why);
  if (read && std::equal(start.begin(), start.end(), kPngSignature))
    return fail(fault, row_pointer(row.index, "kind"),
                in_quotes(row.file) + " is a PNG: say \"kind\": \"png\" to import it");
  return true;
}

// The palette of the image record that a png row names.
bool row_palette(const Context &context, const Row &row, Palette &out, Fault &fault) {
  // parse_text refuses an empty "palette", so an empty string here means the row did not give one.
  if (row.palette.empty()) {
    out = built_in_palette();
    return true;
  }
  std::string where = row_pointer(row.index, "palette");
  std::string path = path_in(context, row.palette);
  host::Fd fd;
  std::uint64_t size = 0;
  if (!open_file(context, path, where, fd, size, fault))
    return false;
  std::array<std::uint8_t, formats::kLongestSignature> start{};
  // Cut to the file's size, so that a file shorter than the longest signature is still judged by
  // detect_kind and not by a short read.
  std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(size, start.size()));
  PaletteLevels levels{};
  // The order matters: the kind and the size of the head are settled before the levels are read
  // from their offset in it. A failure at any step gives the same message.
  if (!host::pread_exact(fd.get(), start.data(), got, 0) ||
      formats::detect_kind(std::span(start.data(), got)) != RecordKind::image ||
      size < formats::image::kHeadSize ||
      !host::pread_exact(fd.get(), levels.data(), levels.size(), formats::image::kPaletteOffset))
    return fail(fault, where, in_quotes(path) + " is not an image record, so it has no palette");
  // Colour 0 can be the one at fault, so the test is for zero or more; a negative result means
  // every level fits.
  if (int beyond = first_colour_beyond_6bit(levels); beyond >= 0)
    return fail(fault, where,
                in_quotes(path) + " palette colour " + std::to_string(beyond) +
                    " holds a level above 63");
  out = palette_from_levels(levels);
  return true;
}

// Opens the PNG once to check it and learn its dimensions, converting no pixels. The same settings
// then go to PngInput, which opens the import again for each stream.
bool open_png(const Context &context, const Row &row, std::unique_ptr<Input> &out, Fault &fault) {
  ImportSettings settings;
  if (!row_palette(context, row, settings.palette, fault))
    return false;
  // parse_own_keys lets through only "none" and "fs", so whatever isn't "fs" here means no
  // dithering.
  settings.dither = row.dither == "fs" ? Dither::floyd_steinberg : Dither::none;
  settings.transparent = static_cast<std::uint8_t>(row.transparent);
  std::string path = path_in(context, row.file);
  std::string where = row_pointer(row.index, "file");
  host::Fd fd;
  std::uint64_t size = 0;
  if (!open_file(context, path, where, fd, size, fault))
    return false;
  PictureImport import;
  if (!import.open(fd.get(), static_cast<long long>(size), settings)) {
    switch (import.fault()) {
    case PictureImport::Fault::too_large:
      return fail(fault, where,
                  in_quotes(path) + " is " + std::to_string(import.width()) + " x " +
                      std::to_string(import.height()) +
                      " pixels, larger than a picture can be (32767 x 32767)");
    case PictureImport::Fault::forged:
      return fail(fault, where,
                  in_quotes(path) + " says " + std::to_string(import.width()) + " x " +
                      std::to_string(import.height()) +
                      " pixels, more than its bytes can hold (cut or forged)");
    default:
      return fail(fault, where,
                  in_quotes(path) + " is not a PNG that can be read (" + import.error() + ")");
    }
  }
  // The import was lent the descriptor through fd.get(); ownership passes to PngInput just below,
  // which keeps the file open for later streams.
  std::uint32_t width = import.width(), height = import.height();
  out = std::make_unique<PngInput>(std::move(fd), static_cast<long long>(size), settings, width,
                                   height);
  return true;
}

// A file made in memory: the MAP and TILE files of a Tiled map.
class BytesInput : public Input {
public:
  explicit BytesInput(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t size() const override { return bytes_.size(); }

  bool stream(std::uint64_t offset, std::uint64_t n, const formats::zero_run::Sink &sink,
              std::string &why) override {
    // Testing offset first keeps the subtraction from wrapping, as offset + n could for large
    // values. With 10 bytes held, offset 8 and n 5 fail because 5 is more than the 2 left.
    if (offset > bytes_.size() || n > bytes_.size() - offset) {
      why = "ends before the bytes asked for";
      return false;
    }
    // Hands over the whole range in one call, not in blocks. An empty range succeeds without
    // calling the sink.
    if (n > 0 && !sink(bytes_.data() + offset, static_cast<std::size_t>(n))) {
      why.clear();
      return false;
    }
    return true;
  }

private:
  std::vector<std::uint8_t> bytes_;
};

// A row of kind "tiled": a Tiled map (TMX or TMJ) taken in as import-map takes it, its layer
// as the MAP file and its tilesets' images as the TILE file.
bool open_tiled(const Context &context, const Row &row, std::unique_ptr<Input> &map,
                std::unique_ptr<Input> &tiles, Fault &fault) {
  std::string path = path_in(context, row.file);
  std::string where = row_pointer(row.index, "file");
  host::Fd fd;
  std::uint64_t size = 0;
  tiled::MapImport job;
  // open_file is called here for its refusals: the descriptor and size go unused afterwards, since
  // import_map is given the path.
  if (!open_file(context, path, where, fd, size, fault) ||
      !row_palette(context, row, job.settings.palette, fault))
    return false;
  job.settings.dither = row.dither == "fs" ? Dither::floyd_steinberg : Dither::none;
  // Points into row, so row has to outlive the import. Null stands for a row that names no layer.
  job.layer_name = row.layer.empty() ? nullptr : &row.layer;
  job.empty_tile = row.empty_tile;
  // Has to exist before import_map runs, since the line it captures becomes the text of the fault.
  FailureCapture capture;
  if (!tiled::import_map(path, job))
    return fail(fault, where, capture.line());
  // The vector starts zeroed, so bytes of the head that the two writes below don't cover stay
  // zero. The tile head further down works the same way.
  std::vector<std::uint8_t> map_bytes(formats::map::kMapHeadSize);
  formats::put_u16(&map_bytes[formats::map::kMapXOffset], static_cast<std::uint16_t>(job.width));
  formats::put_u16(&map_bytes[formats::map::kMapYOffset], static_cast<std::uint16_t>(job.height));
  // The cells follow the head directly, so the result has the shape of a MAP file read from disk
  // and is streamed like one.
  map_bytes.insert(map_bytes.end(), job.cells.begin(), job.cells.end());
  std::vector<std::uint8_t> tile_bytes(formats::map::kTileHeadSize);
  formats::put_u16(&tile_bytes[formats::map::kTileXOffset],
                   static_cast<std::uint16_t>(job.tiles.x));
  formats::put_u16(&tile_bytes[formats::map::kTileYOffset],
                   static_cast<std::uint16_t>(job.tiles.y));
  formats::put_u16(&tile_bytes[formats::map::kTileCountOffset],
                   static_cast<std::uint16_t>(job.tiles.count()));
  tile_bytes.insert(tile_bytes.end(), job.tiles.tiles.begin(), job.tiles.tiles.end());
  map = std::make_unique<BytesInput>(std::move(map_bytes));
  tiles = std::make_unique<BytesInput>(std::move(tile_bytes));
  return true;
}

// The table of source kinds: one line for each kind of row.
const SourceKind kSourceKinds[] = {
    {"picture", RecordKind::image, Part::picture, kPictureKeys, open_picture},
    {"png", RecordKind::image, Part::picture, kPngKeys, open_png},
    {"melody", RecordKind::sound, Part::melody, kNoKeys, open_plain},
    {"sound", RecordKind::sound, Part::sound, kNoKeys, open_plain},
    {"map", RecordKind::map, Part::map, kNoKeys, open_plain},
    {"tile", RecordKind::map, Part::tile, kNoKeys, open_plain},
    {"tiled", RecordKind::map, Part::map, kTiledKeys, nullptr, open_tiled},
};

// Built from the table, so a new kind appears in the messages by itself: "picture, png, melody,
// sound, map, tile, tiled".
std::string kind_words() {
  std::string words;
  for (const SourceKind &kind : kSourceKinds)
    words += (words.empty() ? "" : ", ") + std::string(kind.word);
  return words;
}

// The empty key is refused before the lists are searched, because kNoKeys holds an empty word that
// it would match.
bool takes_key(const SourceKind &kind, const std::string &key) {
  auto has = [&](std::span<const std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  return !key.empty() && (has(kCommonKeys) || has(kind.keys));
}

// The first n bytes of the UTF-8 text end inside a character.
bool cuts_a_character(const std::string &text, std::size_t n) {
  // UTF-8 bytes of the form 10xxxxxx continue a character begun earlier. In "é", bytes C3 A9, a
  // cut at 1 lands on A9, and A9 & C0 is 80, so the character would be split. A text no longer
  // than n isn't cut at all.
  return n < text.size() && (static_cast<std::uint8_t>(text[n]) & 0xC0) == 0x80;
}

// from_text is true when the name came as text and only affects the message. Nine letters and "é"
// make 11 bytes, and a cut at 10 would split the "é"; eleven plain letters get the general
// message. The messages spell out 10, so they have to keep step with kCodeNameSize.
bool check_name_length(const std::string &name, bool from_text, const std::string &where,
                       Fault &fault) {
  constexpr std::size_t kField = formats::image::kCodeNameSize;
  if (name.find('\0') != std::string::npos)
    return fail(fault, where, "holds a zero byte, which would end the name in its field");
  if (name.size() <= kField)
    return true;
  std::string size = std::to_string(name.size());
  if (from_text && cuts_a_character(name, kField))
    return fail(fault, where,
                "is " + size + " bytes; the 10-byte field would cut it inside a character");
  return fail(fault, where, "is " + size + " bytes, more than the 10 that its field holds");
}

// "code_name": a text (its UTF-8 bytes are the name), or extract's {"text", "bytes"}, where
// the bytes are the name and the text, when given too, must show the same name.
bool parse_code_name(const Json &value, const std::string &where, std::string &out, Fault &fault) {
  if (value.is_string()) {
    out = value.get<std::string>();
    return check_name_length(out, true, where, fault);
  }
  if (!value.is_object())
    return fail(fault, where, "is not a text or an object of \"text\" and \"bytes\"");
  // Unknown keys are refused before either value is looked at, so a misspelt "bytes" is reported
  // and not silently dropped in favour of "text".
  for (const auto &item : value.items())
    if (item.key() != "text" && item.key() != "bytes")
      return fail(fault, where + "/" + item.key(), "is not a key of a code name");
  const Json *text = value.contains("text") ? &value["text"] : nullptr;
  const Json *bytes = value.contains("bytes") ? &value["bytes"] : nullptr;
  if (text && !text->is_string())
    return fail(fault, where + "/text", "is not a text");
  if (bytes && !bytes->is_string())
    return fail(fault, where + "/bytes", "is not a text");
  // An object with only "text" is treated like a bare text; only the place named in a fault
  // differs.
  if (!bytes) {
    if (!text)
      return fail(fault, where, "has neither \"text\" nor \"bytes\"");
    out = text->get<std::string>();
    return check_name_length(out, true, where + "/text", fault);
  }
  if (!bytes_of_hex(bytes->get<std::string>(), out))
    return fail(fault, where + "/bytes", "is not an even number of hexadecimal digits");
  // Passes false for from_text: these bytes are not taken as UTF-8, so a cut character means
  // nothing here.
  if (!check_name_length(out, false, where + "/bytes", fault))
    return false;
  auto field = std::span(reinterpret_cast<const std::uint8_t *>(out.data()), out.size());
  // The text is compared with the bytes as code page 437 shows them, and out keeps the bytes.
  // "4142" with "AB" passes; "4142" with "AC" is refused, so an edit to just one of the two can't
  // go unnoticed.
  if (text && cp437_text(field, false) != text->get<std::string>())
    return fail(fault, where,
                "\"text\" and \"bytes\" name different names: change one and drop the other");
  return true;
}

// Both limits are included: with 0 and 255, 255 passes and 256 is refused. The type is tested
// first, so the number is fetched only from an integer. out is untouched on failure.
bool parse_uint(const Json &value, const std::string &where, long long lo, long long hi,
                long long &out, Fault &fault) {
  if (!value.is_number_integer() || value.get<long long>() < lo || value.get<long long>() > hi)
    return fail(fault, where,
                "is not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  out = value.get<long long>();
  return true;
}

// Refusing an empty text is what lets path_in look at the first character. A zero byte would end a
// path early in system calls that take C strings. out may already hold the refused text when this
// returns false.
bool parse_text(const Json &value, const std::string &where, std::string &out, Fault &fault) {
  if (!value.is_string())
    return fail(fault, where, "is not a text");
  out = value.get<std::string>();
  if (out.empty())
    return fail(fault, where, "is empty");
  if (out.find('\0') != std::string::npos)
    return fail(fault, where, "holds a zero byte");
  return true;
}

// The keys that only some kinds take.
bool parse_own_keys(const Json &value, Row &row, Fault &fault) {
  // Tests only whether a key is present, as parse_row has already refused keys that the kind
  // doesn't take. Absent keys leave the defaults of Row in place.
  std::size_t index = row.index;
  // Chosen by part and not by word, so picture and png rows both have to give a name.
  if (row.kind->part == Part::picture) {
    if (!value.contains("code_name"))
      return fail(fault, row_pointer(index), "has no \"code_name\"");
    if (!parse_code_name(value["code_name"], row_pointer(index, "code_name"), row.code_name, fault))
      return false;
  }
  if (value.contains("compressed")) {
    if (!value["compressed"].is_boolean())
      return fail(fault, row_pointer(index, "compressed"), "is not true or false");
    row.compressed = value["compressed"].get<bool>();
  }
  if (value.contains("dither")) {
    const Json &d = value["dither"];
    if (!d.is_string() || (d != "none" && d != "fs"))
      return fail(fault, row_pointer(index, "dither"), "is not \"none\" or \"fs\"");
    row.dither = d.get<std::string>();
  }
  long long n = 0;
  if (value.contains("transparent")) {
    if (!parse_uint(value["transparent"], row_pointer(index, "transparent"), 0, 255, n, fault))
      return false;
    row.transparent = static_cast<int>(n);
  }
  if (value.contains("palette") &&
      !parse_text(value["palette"], row_pointer(index, "palette"), row.palette, fault))
    return false;
  if (value.contains("layer") &&
      !parse_text(value["layer"], row_pointer(index, "layer"), row.layer, fault))
    return false;
  if (value.contains("empty")) {
    if (!parse_uint(value["empty"], row_pointer(index, "empty"), 0, 255, n, fault))
      return false;
    // Stays within 0 to 255 and is handed to the map import by open_tiled as the empty tile.
    row.empty_tile = static_cast<int>(n);
  }
  return true;
}

} // namespace

// Makes text from a manifest fit for a one-line message: a newline comes out as \x0a. Bytes from
// 0x80 up pass unchanged, so UTF-8 stays readable, and a backslash isn't doubled, so the result
// can't be turned back with certainty.
std::string shown(const std::string &text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for being
    // below 0x20; the cast prevents that.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string in_quotes(const std::string &text) {
  return "\"" + shown(text) + "\"";
}

// The match is exact, including case. The pointer leads into a table that lasts as long as the
// program, so a Row may keep it; null means no such kind.
const SourceKind *source_kind(std::string_view word) {
  for (const SourceKind &kind : kSourceKinds)
    if (kind.word == word)
      return &kind;
  return nullptr;
}

// RecordKind::unknown doubles as the answer for a word that no layout has.
RecordKind record_kind_named(std::string_view word) {
  for (const formats::RecordLayout &layout : formats::record_layouts())
    if (layout.word == word)
      return layout.kind;
  return RecordKind::unknown;
}

// The article is picked by the record kind, not by the first letter of the title. Without a
// matching record kind the result is empty.
std::string a_record(RecordKind kind) {
  for (const Kind *k : all_kinds())
    if (k->record == kind && k->is_record())
      return (kind == RecordKind::image ? "an " : "a ") + std::string(k->title);
  return "";
}

// Starts from a fresh Row, so a caller can reuse one object without values leaking from the row
// before. After a failure the row may be half filled.
bool parse_row(std::size_t index, const Json &value, Row &row, Fault &fault) {
  row = Row{};
  row.index = index;
  if (!value.is_object())
    return fail(fault, row_pointer(index), "is not an object");
  // The kind comes first because the set of allowed keys, checked next, depends on it.
  if (!value.contains("kind") || !value["kind"].is_string())
    return fail(fault, row_pointer(index, "kind"), "is missing: one of " + kind_words());
  row.kind = source_kind(value["kind"].get<std::string>());
  if (!row.kind)
    return fail(fault, row_pointer(index, "kind"),
                in_quotes(value["kind"].get<std::string>()) + " is not one of " + kind_words());
  for (const auto &item : value.items())
    if (!takes_key(*row.kind, item.key()))
      return fail(fault, row_pointer(index, item.key()),
                  "is not a key of a " + std::string(row.kind->word) + " row");
  if (!value.contains("file"))
    return fail(fault, row_pointer(index), "has no \"file\"");
  if (!parse_text(value["file"], row_pointer(index, "file"), row.file, fault))
    return false;
  long long n = 0;
  // Entries count from 1, so 0 is refused, and the upper limit makes the cast to 32 bits lossless.
  if (value.contains("entry")) {
    if (!parse_uint(value["entry"], row_pointer(index, "entry"), 1, 0xFFFFFFFFLL, n, fault))
      return false;
    row.entry = static_cast<std::uint32_t>(n);
  }
  if (value.contains("written")) {
    if (!value["written"].is_boolean())
      return fail(fault, row_pointer(index, "written"), "is not true or false");
    // Only an explicit false stops the row; true and a missing key both go on.
    if (!value["written"].get<bool>())
      return fail(fault, row_pointer(index, "written"),
                  "says extract did not write " + in_quotes(row.file) +
                      " (the name was taken): what stands there is not the entry");
  }
  return parse_own_keys(value, row, fault);
}

// Needs a row that parse_row accepted, and a kind with a single-input opener. The table gives
// "tiled" a null one here, since that kind yields two inputs through open_tiled.
bool open_row(const Context &context, const Row &row, std::unique_ptr<Input> &out, Fault &fault) {
  return row.kind->open(context, row, out, fault);
}

// file must not be empty, as front() is undefined on an empty string; parse_text sees to that for
// "file" and "palette".
std::string path_in(const Context &context, const std::string &file) {
  bool absolute = host::is_path_separator(file.front());
#ifdef _WIN32
  // A drive letter counts as absolute on Windows: "C:\art\a.png" has ':' at index 1 and isn't
  // joined to the folder.
  absolute = absolute || (file.size() > 1 && file[1] == ':');
#endif
  // With no folder, or ".", the name is returned as the manifest spells it, and messages show it
  // that way too.
  if (absolute || context.folder.empty() || context.folder == ".")
    return file;
  return host::join_path(context.folder, file);
}

} // namespace rectool::build
