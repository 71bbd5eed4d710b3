// The image record's walk and check over arbitrary bytes taken as a whole record file: they
// never read outside the file, every entry they report lies inside it, and a compressed entry
// that the check passes expands to the size it measured.
#include "formats/image_record.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace formats;

namespace {

bool is_whole_record(const std::uint8_t *data, std::size_t size) {
  return size >= image::kHeadSize &&
         std::memcmp(data, image::kSignature.data(), image::kSignatureSize) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // A whole record file (the golden ones) is taken as it is; any other input stands for the
  // count and the entries behind a zero-filled head.
  static std::uint8_t file[image::kHeadSize + 65536];
  const std::uint8_t *bytes = data;
  std::size_t file_size = size;
  if (!is_whole_record(data, size)) {
    std::size_t tail = size < 65538 ? size : 65538;
    file_size = image::kHeadSize - 2 + tail;
    std::memset(file, 0, image::kHeadSize);
    std::memcpy(file + image::kHeadSize - 2, data, tail);
    bytes = file;
  }
  Source source = memory_source({bytes, file_size});
  std::uint32_t seen = 0;
  auto visit = [&](const image::Entry &e) {
    if (e.number != ++seen || e.end() > file_size || e.length < image::kEntryFieldsSize)
      std::abort();
    return Break{};
  };
  image::Walk walked = image::walk(source, visit);
  if (walked.entries != seen || walked.end > file_size)
    std::abort();
  seen = 0;
  image::Walk checked = image::check(source, [&](const image::Entry &e) {
    visit(e);
    if (!e.compressed())
      return Break{};
    std::uint64_t out = 0;
    Break b = image::extract_picture(source, e, [&](const std::uint8_t *, std::size_t n) {
      out += n;
      return true;
    });
    if (!b.ok() || out != image::measure_packed(source, e).picture_size)
      std::abort();
    return Break{};
  });
  // The check sees all the walk does and more: it never passes a file the walk breaks on.
  if (!walked.broken.ok() && checked.broken.ok())
    std::abort();
  return 0;
}
