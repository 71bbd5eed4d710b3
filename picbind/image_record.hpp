// The image record file: a 4380-byte head (signature, font, palette, image count) and the
// entries behind it, each a length, a compression flag, a code name and the stored picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace picbind {

// "VelV", 0xFE, "Im11", then the DOS end-of-file byte; no terminating zero.
inline constexpr std::array<std::uint8_t, 10> HEADER = {'V', 'e', 'l', 'V', 0xFE,
                                                        'I', 'm', '1', '1', 0x1A};

inline constexpr std::size_t kSignatureSize = 10;
inline constexpr std::size_t kFontOffset = 10;
inline constexpr std::size_t kFontSize = 3600;
inline constexpr std::size_t kPaletteOffset = 3610;
inline constexpr std::size_t kPaletteSize = 768;
inline constexpr std::size_t kImageCountOffset = 4378;
inline constexpr std::size_t kImageCountSize = 2;
inline constexpr std::size_t kHeadSize = 4380;

// Entry: length (long) counting flag, name and data; flag (1 byte); code name (10 bytes).
inline constexpr std::size_t kEntryLengthSize = 4;
inline constexpr std::size_t kCodeNameSize = 10;
inline constexpr std::size_t kEntryFieldsSize = 1 + kCodeNameSize; // counted in the length
inline constexpr std::size_t kEntryHeadSize = kEntryLengthSize + kEntryFieldsSize;

// A picture starts with its x and y size, two ints that compression copies unchanged.
inline constexpr std::size_t kPictureSizeFields = 4;

// Largest stored data whose entry length still fits the signed 32-bit field.
inline constexpr long long kMaxStoredData = 0x7FFFFFFFLL - static_cast<long long>(kEntryFieldsSize);
// The listing takes the count as a signed int; an add never raises it past this.
inline constexpr int kMaxImageCount = 32767;

static_assert(kFontOffset + kFontSize == kPaletteOffset);
static_assert(kPaletteOffset + kPaletteSize == kImageCountOffset);
static_assert(kImageCountOffset + kImageCountSize == kHeadSize);

using Head = std::array<std::uint8_t, kHeadSize>;
using EntryHead = std::array<std::uint8_t, kEntryHeadSize>;

// The head of a new file: signature, font, palette and the given image count.
Head make_head(std::uint16_t image_count);

// Length, flag and code name of an entry that stores `data_size` bytes. The name is cut to 10
// characters; the field behind a shorter name is zero-filled.
EntryHead make_entry_head(std::uint32_t data_size, bool compressed, const std::string &name);

// The code name as the listing shows it: up to the first zero byte, at most 10 characters.
std::string code_name_of(const std::uint8_t *field);

struct ListedEntry {
  int number;
  std::string code_name;
  bool compressed;
};

enum class WalkEnd { complete, head_missing, entry_cut };

struct WalkResult {
  WalkEnd end = WalkEnd::complete;
  int entries = 0;          // entries walked whole
  long long stopped_at = 0; // offset of the entry that is not whole, for entry_cut
};

// Reads n bytes at an offset; false when they are not all there.
using ReadAt = std::function<bool(long long offset, std::uint8_t *buf, std::size_t n)>;

// Walks the entries that the image count promises, never past the end of the file: an entry
// counts only when its length is at least 11 and its data lies inside the file.
WalkResult walk_entries(const ReadAt &read_at, long long file_size,
                        const std::function<void(const ListedEntry &)> &visit);

} // namespace picbind
