// The image record file: a 4380-byte head (signature, font, palette, image count) and the
// entries behind it, each a length, a compression flag, a code name and the stored picture.
#pragma once

#include "fault.hpp"
#include "source.hpp"
#include "zero_run.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace formats::image {

// "VelV", 0xFE, "Im11", then the DOS end-of-file byte; no terminating zero. The image tool
// never reads it back, so a file may carry another one.
inline constexpr std::array<std::uint8_t, 10> kSignature = {'V', 'e', 'l', 'V', 0xFE,
                                                            'I', 'm', '1', '1', 0x1A};

inline constexpr std::size_t kSignatureSize = 10;

// The signatures an add still takes: "VelV", 0xFE, "Im", any two version characters, 0x1A.
// The tool never read its signature back, so files made by its earlier versions may carry
// other version characters; the maker's mark and the kind keep a picture or a text file given
// in the record's place from being written into.
bool in_signature_family(std::span<const std::uint8_t> head);
inline constexpr std::size_t kFontOffset = 10;
inline constexpr std::size_t kFontSize = 3600;
inline constexpr std::size_t kPaletteOffset = 3610;
inline constexpr std::size_t kPaletteSize = 768;
inline constexpr std::size_t kImageCountOffset = 4378; // int
inline constexpr std::size_t kImageCountSize = 2;
inline constexpr std::size_t kHeadSize = 4380;

// Entry: length (long) counting flag, name and data; flag (1 byte); code name (10 bytes).
inline constexpr std::size_t kEntryLengthSize = 4;
inline constexpr std::size_t kFlagOffset = 4;
inline constexpr std::size_t kCodeNameOffset = 5;
inline constexpr std::size_t kCodeNameSize = 10;
inline constexpr std::size_t kEntryFieldsSize = 1 + kCodeNameSize; // counted in the length
inline constexpr std::size_t kEntryHeadSize = kEntryLengthSize + kEntryFieldsSize;
inline constexpr std::uint8_t kFlagPlain = 0;
inline constexpr std::uint8_t kFlagCompressed = 1;

// Largest stored data whose entry length still fits the signed 32-bit field.
inline constexpr long long kMaxStoredData = 0x7FFFFFFFLL - static_cast<long long>(kEntryFieldsSize);
// The listing takes the count as a signed int; an add never raises it past this.
inline constexpr int kMaxImageCount = 32767;

static_assert(kSignatureSize == kSignature.size());
static_assert(kFontOffset == kSignatureSize);
static_assert(kFontOffset + kFontSize == kPaletteOffset);
static_assert(kPaletteOffset + kPaletteSize == kImageCountOffset);
static_assert(kImageCountOffset + kImageCountSize == kHeadSize);
static_assert(kCodeNameOffset + kCodeNameSize == kEntryHeadSize);

using Head = std::array<std::uint8_t, kHeadSize>;
using EntryHead = std::array<std::uint8_t, kEntryHeadSize>;
using CodeName = std::array<std::uint8_t, kCodeNameSize>;

// The head of a new file: signature, font, palette and the given image count.
Head make_head(std::uint16_t image_count);

// Length, flag and code name of an entry that stores `data_size` bytes. The name is cut to 10
// characters; the field behind a shorter name is zero-filled.
EntryHead make_entry_head(std::uint32_t data_size, bool compressed, const std::string &name);

// The stored data of a compressed entry, made from its picture file fed piece by piece: the
// file's first 4 bytes (x and y) as they are, then the zero-run stream of the rest.
class PackedPicture {
public:
  static constexpr std::size_t kRawHead = 4;
  // Output bound for one piece of n bytes.
  static constexpr std::size_t max_output(std::size_t n) {
    return zero_run::Encoder::max_output(n);
  }

  // Packs n more bytes of the picture file into out (room for max_output(n)); returns the
  // bytes written.
  std::size_t feed(const std::uint8_t *in, std::size_t n, std::uint8_t *out);
  // Ends the stream (0 or 2 bytes).
  std::size_t finish(std::uint8_t *out) { return encoder_.finish(out); }

private:
  std::uint64_t fed_ = 0;
  zero_run::Encoder encoder_;
};

// The code name as the listing shows it: up to the first zero byte, at most 10 characters.
std::string code_name_of(const std::uint8_t *field);

struct Entry {
  std::uint32_t number = 0; // from 1, in file order
  std::uint64_t offset = 0; // of its length field
  std::uint32_t length = 0; // the length field: 11 + the stored data's size
  std::uint8_t flag = 0;    // as stored; the listing counts only 1 as compressed
  CodeName name{};          // the 10 bytes of the field

  bool compressed() const { return flag == kFlagCompressed; }
  std::uint64_t data_offset() const { return offset + kEntryHeadSize; }
  std::uint64_t data_size() const { return length - kEntryFieldsSize; }
  std::uint64_t end() const { return offset + kEntryLengthSize + length; }
};

// Reads the entry fields at `head` (15 bytes) for entry `number` at `offset`.
Entry parse_entry_head(const std::uint8_t *head, std::uint32_t number, std::uint64_t offset);

struct Walk {
  std::int16_t count = 0;    // the image count as the listing takes it, signed
  std::uint32_t entries = 0; // entries walked whole
  std::uint64_t end = 0;     // offset behind the last whole entry, once the head is read
  Break broken;              // why the walk stopped short; Fault::none when it did not
};

// Says what to do with one whole entry: a Break that is not ok stops the walk and becomes its
// result.
using Visit = std::function<Break(const Entry &)>;

// Walks the entries that the image count promises, reading only their 15-byte heads, never
// past the end of the file: an entry counts only when its length is at least 11 and its data
// lies inside the file.
Walk walk(const Source &source, const Visit &visit = {});

// The walk and every invariant: a count that is not negative, the file ending exactly behind
// the counted entries, and every compressed entry's stream well formed (never ending between a
// 0x00 and its count, which its last bytes tell: see zero_run::ends_whole_with_trailing_zeros).
Walk check(const Source &source, const Visit &visit = {});

// The invariants that a whole walk still has to meet: a count that is not negative and the file
// ending exactly behind the counted entries. For readers that walk with a visit of their own.
Break tail_fault(const Walk &walked, std::uint64_t file_size);

// What a compressed entry's data expands to: the picture file's size when the stream is whole.
struct Expansion {
  Break broken;
  std::uint64_t picture_size = 0;
};
Expansion measure_packed(const Source &source, const Entry &entry);

// Hands the sink the picture file the entry stands for, byte for byte: the stored data as it
// is, or for a compressed entry its 4 size bytes and the expanded stream. Streams in fixed
// blocks; nothing is allocated by the entry's length.
Break extract_picture(const Source &source, const Entry &entry, const zero_run::Sink &sink);

} // namespace formats::image
