/*
 * Names the kind of file that a stretch of bytes holds, judged by its content. known_format tries
 * fixed signatures first, then RIFF, then the record kinds through a shifted view of the source,
 * and last a MOD melody; the first match wins. An empty string means either no match or a failed
 * read.
 */
#include "kinds/findings.hpp"

#include "formats/record_kind.hpp"
#include "formats/sound_data.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace rectool {

namespace {

// The first bytes of formats that stand out by their start alone.
struct Magic {
  std::string_view bytes;
  const char *name;
};

constexpr Magic kMagics[] = {
    {std::string_view("\x89PNG\r\n\x1A\n", 8), "a PNG file"},
    {"GIF87a", "a GIF file"},
    {"GIF89a", "a GIF file"},
    {std::string_view("\xFF\xD8\xFF", 3), "a JPEG file"},
    {"OggS", "an Ogg file"},
    {"fLaC", "a FLAC file"},
    {std::string_view("PK\x03\x04", 4), "a ZIP file"},
};

// The source's bytes from offset on, as a source of their own.
formats::Source slice(const formats::Source &source, std::uint64_t offset, std::uint64_t size) {
  formats::Source part;
  part.size = size;
  // The lambda refers to the source it was cut from, so the slice must not outlive it. Byte 10 of
  // a slice at offset 500 is byte 510 of the source.
  part.read_at = [&source, offset](std::uint64_t at, std::uint8_t *buf, std::size_t n) {
    return source.read(offset + at, buf, n);
  };
  return part;
}

} // namespace

std::string known_format(const formats::Source &source, std::uint64_t offset, std::uint64_t size) {
  std::array<std::uint8_t, 12> start{};
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, start.size()));
  if (!source.read(offset, start.data(), n))
    return {};
  std::string_view head(reinterpret_cast<const char *>(start.data()), n);
  for (const Magic &magic : kMagics)
    if (head.starts_with(magic.bytes))
      return magic.name;
  // The length test comes first because substr throws when fewer than 8 bytes were read.
  if (head.starts_with("RIFF"))
    return n >= 12 && head.substr(8, 4) == "WAVE" ? "a RIFF WAVE sound" : "a RIFF file";
  switch (formats::detect_kind(slice(source, offset, size))) {
  case formats::RecordKind::image:
    return "an image record file";
  case formats::RecordKind::sound:
    return "a sound record file";
  case formats::RecordKind::map:
    return "a map record file";
  case formats::RecordKind::unknown:
    break;
  }
  // describe_mod takes a 32-bit length, so a larger size is capped, not wrapped.
  auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX));
  if (formats::sound_data::describe_mod(source, offset, length).tagged)
    return "a MOD melody";
  return {};
}

} // namespace rectool
