/*
 * Lays out the head and entry heads as fixed byte arrays, and walks a file's entries through the
 * caller's read function. Each entry's position follows from the length before it, so the walk
 * stops at the first length that does not fit.
 */
#include "image_record.hpp"

#include "formats/han8x10.hpp"
#include "host/le.hpp"
#include "formats/palette.hpp"

#include <algorithm>

namespace picbind {

// make_head() copies whole tables, so a longer one would run into the field behind it.
static_assert(formats::kFontTable.size() == kFontSize);
static_assert(formats::kPaletteTable.size() == kPaletteSize);

Head make_head(std::uint16_t image_count) {
  Head head{};
  std::copy(HEADER.begin(), HEADER.end(), head.begin());
  std::copy(formats::kFontTable.begin(), formats::kFontTable.end(), head.begin() + kFontOffset);
  std::copy(formats::kPaletteTable.begin(), formats::kPaletteTable.end(), head.begin() + kPaletteOffset);
  host::put_u16(&head[kImageCountOffset], image_count);
  return head;
}

EntryHead make_entry_head(std::uint32_t data_size, bool compressed, const std::string &name) {
  EntryHead entry{};
  // The length leaves out its own 4 bytes: 100 data bytes are stored as 111. data_size must not
  // exceed kMaxStoredData, or the sum no longer fits the signed field.
  host::put_u32(entry.data(), data_size + static_cast<std::uint32_t>(kEntryFieldsSize));
  entry[kEntryLengthSize] = compressed ? 1 : 0;
  std::size_t n = std::min(name.size(), kCodeNameSize);
  std::copy_n(name.begin(), n, entry.begin() + kEntryLengthSize + 1);
  return entry;
}

std::string code_name_of(const std::uint8_t *field) {
  std::size_t n = 0;
  // A ten-character name has no zero behind it, so the bound is tested before the byte is read.
  while (n < kCodeNameSize && field[n] != 0)
    ++n;
  return std::string(reinterpret_cast<const char *>(field), n);
}

WalkResult walk_entries(const ReadAt &read_at, long long file_size,
                        const std::function<void(const ListedEntry &)> &visit) {
  WalkResult result;
  std::uint8_t count_bytes[kImageCountSize];
  if (file_size < static_cast<long long>(kHeadSize) ||
      !read_at(kImageCountOffset, count_bytes, sizeof count_bytes)) {
    result.end = WalkEnd::head_missing;
    return result;
  }
  int count = host::get_i16(count_bytes);
  long long pos = kHeadSize;
  // A zero or negative count skips the loop, and the walk ends complete with no entries.
  for (int number = 1; number <= count; ++number) {
    EntryHead head{};
    if (pos + static_cast<long long>(kEntryHeadSize) > file_size ||
        !read_at(pos, head.data(), head.size())) {
      result.end = WalkEnd::entry_cut;
      result.stopped_at = pos;
      return result;
    }
    long long length = host::get_i32(head.data());
    // With file_size 4400 and pos 4380, the length may be 11 to 16, which is at most 5 data bytes.
    // A negative length fails the first test, so pos always moves forward.
    if (length < static_cast<long long>(kEntryFieldsSize) ||
        length > file_size - pos - static_cast<long long>(kEntryLengthSize)) {
      result.end = WalkEnd::entry_cut;
      result.stopped_at = pos;
      return result;
    }
    visit({number, code_name_of(&head[kEntryLengthSize + 1]), head[kEntryLengthSize] == 1});
    result.entries = number;
    pos += static_cast<long long>(kEntryLengthSize) + length;
  }
  return result;
}

} // namespace picbind
