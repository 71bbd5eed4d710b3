// Broken and hostile PNGs: each gives one line and status 1, leaves the output as it was,
// and allocates nothing sized by what the file claims.
#include "rectool_run.hpp"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <filesystem>

using namespace rectool_tests;
using testing_support::bytes;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Most significant byte first, as PNG stores its numbers: 30000 is 0x7530 and becomes 00 00 75 30.
std::string be32(std::uint32_t v) {
  return bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
}

// The length counts the data alone, while the CRC covers type and data. Forged contents thus carry
// a correct checksum, and a refusal has to come from what they claim. Empty data, as in IEND,
// gives length 0 and a CRC over the four type letters.
std::string chunk(const std::string &type, const std::string &data) {
  std::string body = type + data;
  auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size())));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

const std::string kSignature = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});

// The depth is fixed at 8, and the last byte is 1 for Adam7 or 0 for none. Width and height go in
// unchecked, so values that PNG forbids can be written.
std::string ihdr(std::uint32_t width, std::uint32_t height, int colour_type, bool interlaced) {
  return chunk("IHDR", be32(width) + be32(height) + bytes({8, colour_type, 0, 0, interlaced}));
}

std::string deflated(const std::string &raw) {
  // Starts as the worst-case size, which compress needs as room, and is then overwritten with the
  // real length that out is cut to.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef *>(out.data()), &size,
           reinterpret_cast<const Bytef *>(raw.data()), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

// A head that promises width x height, with a few rows of data behind it.
std::string forged(std::uint32_t width, std::uint32_t height, bool interlaced) {
  // One row of 30000 RGB pixels unpacks to 90001 bytes with its filter byte, so these 4096 zeros
  // do not fill even the first.
  return kSignature + ihdr(width, height, PNG_COLOR_TYPE_RGB, interlaced) +
         chunk("IDAT", deflated(std::string(4096, '\0'))) + chunk("IEND", "");
}

// The intact file that the cut and flipped cases start from. Samples wrap at 256 because the plan
// keeps its default depth of 8.
std::string good_png() {
  png_files::PngPlan plan;
  plan.width = 40;
  plan.height = 30;
  plan.colour_type = PNG_COLOR_TYPE_RGB;
  for (int i = 0; i < 40 * 30; ++i)
    plan.samples.insert(plan.samples.end(), {std::uint16_t(i % 256), std::uint16_t(i / 5 % 256),
                                             std::uint16_t(i * 7 % 256)});
  return png_files::encode(plan);
}

// Offset of a chunk's type in a PNG.
std::size_t chunk_at(const std::string &png, const std::string &type) {
  // The chunk itself starts four bytes earlier, with its length field.
  return png.find(type);
}

// Works on its own copy, so the caller's PNG stays intact for the next case. Flipping one bit
// always changes the byte and keeps the file length.
std::string with_byte_flipped(std::string png, std::size_t at) {
  png[at] = static_cast<char>(png[at] ^ 0x01);
  return png;
}

struct HostileCase {
  std::string what;
  std::string file;
};

std::vector<HostileCase> hostile_cases() {
  std::string good = good_png();
  // Cutting at idat - 4 drops the length field too, so the file ends cleanly after the preceding
  // chunk. Cutting at idat + 30 leaves 26 data bytes. The cut at 20 keeps the signature, the IHDR
  // length and type, and the width. In the flipped head, 17 skips the type and 13 data bytes to
  // reach the CRC, and 3 more reach its last byte.
  std::size_t idat = chunk_at(good, "IDAT");
  std::size_t iend = chunk_at(good, "IEND");
  return {
      {"empty file", ""},
      {"not a PNG", "just some text, no picture\n"},
      {"signature only", kSignature},
      {"cut in the head", good.substr(0, 20)},
      {"cut before the image data", good.substr(0, idat - 4)},
      {"cut in the image data", good.substr(0, idat + 30)},
      {"cut before the end", good.substr(0, iend - 4)},
      {"wrong CRC of the head", with_byte_flipped(good, chunk_at(good, "IHDR") + 17 + 3)},
      {"wrong CRC of the image data", with_byte_flipped(good, idat + 10)},
      {"30000 x 30000 head on a tiny file", forged(30000, 30000, false)},
      {"30000 x 30000 interlaced head on a tiny file", forged(30000, 30000, true)},
      {"zero width", forged(0, 10, false)},
      {"2^31 wide", forged(0x80000000u, 1, false)},
      {"a chunk that claims 2 GiB", kSignature + ihdr(4, 4, PNG_COLOR_TYPE_RGB, false) +
                                        be32(0x7FFFFFF0u) + "tEXt" + std::string(64, 'a')},
  };
}

} // namespace

TEST(PngHostile, BrokenAndForgedPngsAreRefusedInOneLine) {
  for (const HostileCase &c : hostile_cases()) {
    // A fresh directory for each case keeps the file count below free of leftovers from earlier
    // ones.
    TempDir dir;
    write_file(dir / "in.png", c.file);
    // An existing output makes both overwriting and deleting it visible.
    write_file(dir / "out.pic", "earlier picture");
    RunResult r = run_rectool({"import", "in.png", "out.pic"}, dir.path());
    // The checks do not stop the loop, so one failing case still lets the others run, and c.what
    // tells them apart.
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(count_lines(r.err), 1u) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("in.png"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.what;
    EXPECT_EQ(read_file(dir / "out.pic"), "earlier picture") << c.what;
    // Nothing of the size the head claims was allocated (30000 x 30000 RGB is 2.5 GiB).
    EXPECT_LT(r.peak_rss_kib, 200 * 1024) << c.what;
    // Just in.png and out.pic may remain; a temporary file left behind by the failed import would
    // make three.
    auto files = std::distance(std::filesystem::directory_iterator(dir.path()),
                               std::filesystem::directory_iterator());
    EXPECT_EQ(files, 2) << c.what;
  }
}

TEST(PngHostile, ForgedSizesAreNamedInTheLine) {
  TempDir dir;
  // The head has a valid CRC and the data is too short for it, so the message must quote the
  // claimed size and blame the mismatch.
  write_file(dir / "in.png", forged(30000, 30000, false));
  RunResult r = run_rectool({"import", "in.png", "out.pic"}, dir.path());
  EXPECT_NE(r.err.find("30000 x 30000"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cut or forged"), std::string::npos) << r.err;
}
