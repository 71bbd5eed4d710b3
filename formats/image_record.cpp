/*
 * Lays out the bytes of new image records and reads existing ones back through a Source. make_head
 * and make_entry_head build the fixed parts, and PackedPicture turns a picture file into
 * compressed entry data. On the reading side walk steps from entry to entry and leaves the bounds
 * to read_entry, while check adds the stream ends and the end of the file. measure_packed and
 * extract_picture then work on an Entry that such a walk has accepted: they do not compare its
 * offsets with the file size again. Failures travel up as Break values, and the first one ends the
 * work.
 */
#include "image_record.hpp"

#include "han8x10.hpp"
#include "le.hpp"
#include "palette.hpp"
#include "picture.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace formats::image {

bool in_signature_family(std::span<const std::uint8_t> head) {
  constexpr std::size_t kVersionOffset = 7; // the two characters behind "Im"
  // Comes before the loop because indexing a span does not check its bounds. Bytes behind the
  // tenth are ignored, so a longer head may be passed.
  if (head.size() < kSignatureSize)
    return false;
  // Offsets 7 and 8 may hold anything: "Im20" passes as well as "Im11", while a difference at
  // offsets 0 to 6 or at 9 refuses the head.
  for (std::size_t i = 0; i < kSignatureSize; ++i)
    if (head[i] != kSignature[i] && i != kVersionOffset && i != kVersionOffset + 1)
      return false;
  return true;
}

// make_head copies both tables whole, so one of another size would run into the next field or
// leave a gap in front of it.
static_assert(kFontTable.size() == kFontSize);
static_assert(kPaletteTable.size() == kPaletteSize);

Head make_head(std::uint16_t image_count) {
  Head head{};
  std::copy(kSignature.begin(), kSignature.end(), head.begin());
  std::copy(kFontTable.begin(), kFontTable.end(), head.begin() + kFontOffset);
  std::copy(kPaletteTable.begin(), kPaletteTable.end(), head.begin() + kPaletteOffset);
  formats::put_u16(&head[kImageCountOffset], image_count);
  return head;
}

EntryHead make_entry_head(std::uint32_t data_size, bool compressed, const std::string &name) {
  EntryHead entry{};
  // The length leaves out its own 4 bytes: 100 stored bytes give 111, and the entry takes 115 in
  // the file. data_size must not exceed kMaxStoredData, or read_entry takes the length for a
  // negative one.
  formats::put_u32(entry.data(), data_size + static_cast<std::uint32_t>(kEntryFieldsSize));
  entry[kFlagOffset] = compressed ? kFlagCompressed : kFlagPlain;
  // A name of ten or more characters fills the field and leaves no zero behind it, which is why
  // code_name_of also stops at the field's size.
  std::size_t n = std::min(name.size(), kCodeNameSize);
  std::copy_n(name.begin(), n, entry.begin() + kCodeNameOffset);
  return entry;
}

std::size_t PackedPicture::feed(const std::uint8_t *in, std::size_t n, std::uint8_t *out) {
  std::size_t raw = 0;
  // The raw head may be split over several calls. With pieces of 3 and 5 bytes, the first call
  // copies 3 and encodes none; the second copies 1 and encodes 4.
  if (fed_ < kRawHead) {
    raw = static_cast<std::size_t>(std::min<std::uint64_t>(n, kRawHead - fed_));
    std::copy_n(in, raw, out);
  }
  fed_ += n;
  return raw + encoder_.feed(in + raw, n - raw, out + raw);
}

std::string code_name_of(const std::uint8_t *field) {
  std::size_t n = 0;
  // The bound is tested first, so a full field is not read past its tenth byte.
  while (n < kCodeNameSize && field[n] != 0)
    ++n;
  return std::string(reinterpret_cast<const char *>(field), n);
}

// Only decodes. Until read_entry has found the length to be at least 11, data_size() may wrap
// round to a huge number.
Entry parse_entry_head(const std::uint8_t *head, std::uint32_t number, std::uint64_t offset) {
  Entry entry;
  entry.number = number;
  entry.offset = offset;
  entry.length = formats::get_u32(head);
  entry.flag = head[kFlagOffset];
  std::copy_n(head + kCodeNameOffset, kCodeNameSize, entry.name.begin());
  return entry;
}

namespace {

Break entry_break(Fault fault, std::uint32_t number, std::uint64_t offset, std::int64_t value,
                  std::int64_t limit) {
  return Break{fault, number, offset, value, limit, Section::none};
}

// The entry at `pos`, or why it is not whole.
Break read_entry(const Source &source, std::uint32_t number, std::uint64_t pos, Entry &entry) {
  // pos must not lie behind the end of the file, or this unsigned difference wraps. walk keeps to
  // that: it starts at 4380 in a file at least that long and moves on only past entries that fit.
  std::uint64_t left = source.size - pos;
  if (left < kEntryHeadSize)
    return entry_break(Fault::entry_head_cut, number, pos, kEntryHeadSize,
                       static_cast<std::int64_t>(left));
  EntryHead head{};
  if (!source.read(pos, head.data(), head.size()))
    return entry_break(Fault::read_failed, number, pos, 0, 0);
  entry = parse_entry_head(head.data(), number, pos);
  // The length field is a signed long: above 0x7FFFFFFF it stands for a negative length.
  auto length = static_cast<std::int64_t>(formats::get_i32(head.data()));
  if (length < static_cast<std::int64_t>(kEntryFieldsSize))
    return entry_break(Fault::length_below_minimum, number, pos, length, kEntryFieldsSize);
  // The length counts from behind its own field, hence the 4 bytes taken off. With 115 bytes left,
  // a length of 111 is the largest that fits. The subtraction cannot wrap, since at least 15 bytes
  // are left here.
  if (static_cast<std::uint64_t>(length) > left - kEntryLengthSize)
    return entry_break(Fault::length_past_end, number, pos, length,
                       static_cast<std::int64_t>(left - kEntryLengthSize));
  return {};
}

// Streams `size` bytes at `offset` through the callback in fixed blocks.
template <typename Take>
Break stream_bytes(const Source &source, const Entry &entry, std::uint64_t offset,
                   std::uint64_t size, Take take) {
  std::vector<std::uint8_t> block(kStreamBlock);
  while (size > 0) {
    std::size_t n = size < block.size() ? static_cast<std::size_t>(size) : block.size();
    // A failed read reports the offset of the block it wanted; a callback that returns false
    // reports the start of the entry. With size 0 neither is called and the result is ok.
    if (!source.read(offset, block.data(), n))
      return entry_break(Fault::read_failed, entry.number, offset, 0, 0);
    if (!take(block.data(), n))
      return entry_break(Fault::sink_stopped, entry.number, entry.offset, 0, 0);
    offset += n;
    size -= n;
  }
  return {};
}

Break packed_head_cut(const Entry &entry) {
  return entry_break(Fault::packed_head_cut, entry.number, entry.offset,
                     static_cast<std::int64_t>(entry.data_size()), picture::kHeadSize);
}

Break stream_cut(const Entry &entry) {
  // The value is the file offset of the last stored byte: an entry at 4380 with length 31 has its
  // data at 4395 to 4414, so 4414.
  return entry_break(Fault::stream_cut, entry.number, entry.offset,
                     static_cast<std::int64_t>(entry.data_offset() + entry.data_size() - 1), 0);
}

// The zero-run stream of a compressed entry through the expander.
Break expand_stream(const Source &source, const Entry &entry, zero_run::Expander &expander) {
  // Callers first make sure that the data holds the picture head, or the size below would wrap.
  std::uint64_t start = entry.data_offset() + picture::kHeadSize;
  Break broken = stream_bytes(
      source, entry, start, entry.data_size() - picture::kHeadSize,
      [&](const std::uint8_t *bytes, std::size_t n) { return expander.feed(bytes, n); });
  if (!broken.ok())
    return broken;
  if (!expander.flush())
    return entry_break(Fault::sink_stopped, entry.number, entry.offset, 0, 0);
  // Judged only after the last byte, so a sink may already have received output when stream_cut is
  // returned.
  return expander.ends_whole() ? Break{} : stream_cut(entry);
}

// Whether a compressed entry's stream ends whole, read backwards from its end in small blocks
// until its last non-zero byte shows: the rest of the stream cannot change the answer.
Break check_stream_end(const Source &source, const Entry &entry) {
  if (entry.data_size() < picture::kHeadSize)
    return packed_head_cut(entry);
  std::array<std::uint8_t, 4096> block{};
  // The raw size bytes are not part of the stream, so zeros in them must not be counted.
  const std::uint64_t start = entry.data_offset() + picture::kHeadSize;
  std::uint64_t end = entry.data_offset() + entry.data_size();
  std::uint64_t trailing = 0;
  while (end > start) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - start, block.size()));
    if (!source.read(end - n, block.data(), n))
      return entry_break(Fault::read_failed, entry.number, end - n, 0, 0);
    std::size_t zeros = 0;
    while (zeros < n && block[n - 1 - zeros] == 0)
      ++zeros;
    // Zeros add up across blocks. If 5000 stream bytes end in 4100 zeros, the first block adds
    // 4096 and the next, of 904 bytes, adds 4 and stops at a non-zero byte.
    trailing += zeros;
    if (zeros < n)
      break;
    end -= n;
  }
  return zero_run::ends_whole_with_trailing_zeros(trailing) ? Break{} : stream_cut(entry);
}

} // namespace

Walk walk(const Source &source, const Visit &visit) {
  Walk result;
  std::uint8_t count_bytes[kImageCountSize];
  if (source.size < kHeadSize) {
    result.broken = {Fault::head_cut, 0, 0, static_cast<std::int64_t>(source.size), kHeadSize};
    return result;
  }
  if (!source.read(kImageCountOffset, count_bytes, sizeof count_bytes)) {
    result.broken = {Fault::read_failed, 0, kImageCountOffset, 0, 0};
    return result;
  }
  result.count = formats::get_i16(count_bytes);
  result.end = kHeadSize;
  // A negative count skips the loop and leaves the result ok; tail_fault is what reports it.
  for (std::uint32_t number = 1; static_cast<int>(number) <= result.count; ++number) {
    // Without this test read_entry would call the missing entry a cut head. A count of 3 with two
    // entries gives number 3, value 3 and limit 2.
    if (result.end == source.size) {
      result.broken = {Fault::count_beyond_entries, number, result.end, result.count,
                       static_cast<std::int64_t>(result.entries)};
      return result;
    }
    Entry entry;
    if (Break broken = read_entry(source, number, result.end, entry); !broken.ok()) {
      result.broken = broken;
      return result;
    }
    // The visit runs before the entry is counted, so when it stops the walk, entries and end still
    // describe the entries before it. An empty function must not be called, hence the outer test.
    if (visit)
      if (Break broken = visit(entry); !broken.ok()) {
        result.broken = broken;
        return result;
      }
    result.entries = number;
    result.end = entry.end();
  }
  return result;
}

Walk check(const Source &source, const Visit &visit) {
  Walk result = walk(source, [&](const Entry &entry) {
    // Runs before the caller's visit, which therefore sees a compressed entry only if its stream
    // ends whole.
    if (entry.compressed())
      if (Break broken = check_stream_end(source, entry); !broken.ok())
        return broken;
    return visit ? visit(entry) : Break{};
  });
  result.broken = tail_fault(result, source.size);
  return result;
}

Break tail_fault(const Walk &walked, std::uint64_t file_size) {
  // An earlier break goes first, because end then marks where the walk stopped. The negative count
  // comes next, or its end of 4380 would be reported as surplus entries.
  if (!walked.broken.ok())
    return walked.broken;
  if (walked.count < 0)
    return {Fault::count_negative, 0, kImageCountOffset, walked.count, 0};
  if (walked.end != file_size)
    return {Fault::entries_beyond_count, walked.entries + 1, walked.end, walked.count,
            static_cast<std::int64_t>(file_size - walked.end)};
  return {};
}

Expansion measure_packed(const Source &source, const Entry &entry) {
  Expansion result;
  if (entry.data_size() < picture::kHeadSize) {
    result.broken = packed_head_cut(entry);
    return result;
  }
  // No sink is given: only the number of expanded bytes is wanted. If the stream breaks,
  // picture_size covers just what was expanded until then.
  zero_run::Expander expander;
  result.broken = expand_stream(source, entry, expander);
  result.picture_size = picture::kHeadSize + expander.expanded();
  return result;
}

Break extract_picture(const Source &source, const Entry &entry, const zero_run::Sink &sink) {
  // Any flag other than 1 takes this way, so its data goes out as stored.
  if (!entry.compressed())
    return stream_bytes(source, entry, entry.data_offset(), entry.data_size(), sink);
  if (entry.data_size() < picture::kHeadSize)
    return packed_head_cut(entry);
  // The size bytes were stored raw by PackedPicture::feed and must bypass the expander.
  if (Break broken = stream_bytes(source, entry, entry.data_offset(), picture::kHeadSize, sink);
      !broken.ok())
    return broken;
  zero_run::Expander expander(sink);
  return expand_stream(source, entry, expander);
}

} // namespace formats::image
