/*
 * Checks the zero-run coder from both ends: bytes other than zero pass through, and a run of zeros
 * becomes a zero followed by a count of at most 251. A helper drives one encoder over the data in
 * chunks, feeding each piece and finishing once, and the tests hand its stream to the expander to
 * get the data back. Fixed vectors pin the format, random data shows that chunk size does not
 * matter, and a cut stream has to be refused.
 */
#include "picbind/zero_run.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using testing_support::bytes;

namespace {

// The chunk must be above 0, or the loop would not advance. Empty data skips the loop and goes
// straight to finish.
std::string encode(const std::string &data, std::size_t chunk) {
  picbind::ZeroRunEncoder encoder;
  std::vector<std::uint8_t> out(picbind::ZeroRunEncoder::max_output(chunk));
  std::string stream;
  for (std::size_t at = 0; at < data.size(); at += chunk) {
    std::size_t n = std::min(chunk, data.size() - at);
    std::size_t w =
        encoder.feed(reinterpret_cast<const std::uint8_t *>(data.data() + at), n, out.data());
    stream.append(reinterpret_cast<const char *>(out.data()), w);
  }
  // A run still open when the data ends comes out here, since feed cannot know whether more zeros
  // follow.
  std::size_t w = encoder.finish(out.data());
  stream.append(reinterpret_cast<const char *>(out.data()), w);
  return stream;
}

} // namespace

TEST(ZeroRun, EncodesTheKnownVectors) {
  struct Case {
    const char *what;
    std::string data;
    std::string stream;
  } cases[] = {
      {"zeros between", bytes({5, 0, 0, 7}), bytes({5, 0, 2, 7})},
      {"run then tail run", bytes({1, 0, 0, 0, 2, 0}), bytes({1, 0, 3, 2, 0, 1})},
      {"10 zeros", std::string(10, '\0'), bytes({0, 10})},
      {"251 zeros", std::string(251, '\0'), bytes({0, 0xFB})},
      {"252 zeros", std::string(252, '\0'), bytes({0, 0xFB, 0, 1})},
      {"300 zeros", std::string(300, '\0'), bytes({0, 0xFB, 0, 0x31})},
      {"502 zeros", std::string(502, '\0'), bytes({0, 0xFB, 0, 0xFB})},
      {"non-zero bytes pass", bytes({0xFB, 0x1A, 0xFF, 1}), bytes({0xFB, 0x1A, 0xFF, 1})},
      {"single zeros grow", bytes({1, 0, 2, 0, 3}), bytes({1, 0, 1, 2, 0, 1, 3})},
      {"nothing", "", ""},
  };
  // At 4096 each case is a single feed. 300 zeros split as 251 + 49, hence the counts 0xFB and
  // 0x31.
  for (const auto &c : cases) {
    EXPECT_EQ(encode(c.data, 4096), c.stream) << c.what;
    std::string back;
    ASSERT_TRUE(picbind::zero_run_expand(reinterpret_cast<const std::uint8_t *>(c.stream.data()),
                                         c.stream.size(), back))
        << c.what;
    EXPECT_EQ(back, c.data) << c.what;
  }
}

TEST(ZeroRun, RoundTripsAndIgnoresChunkBoundaries) {
  std::mt19937 rng(7);
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::string data = testing_support::random_bytes(rng() % 5000, seed, 0.5);
    // The + 1 keeps the chunk above 0 when the random size is 0.
    std::string whole = encode(data, data.size() + 1);
    // 251 and 252 put chunk ends at and just past the longest run.
    for (std::size_t chunk : {1u, 2u, 7u, 251u, 252u, 1000u})
      ASSERT_EQ(encode(data, chunk), whole) << "seed " << seed << " chunk " << chunk;
    std::string back;
    ASSERT_TRUE(picbind::zero_run_expand(reinterpret_cast<const std::uint8_t *>(whole.data()),
                                         whole.size(), back));
    ASSERT_EQ(back, data) << "seed " << seed;
    // The writer never emits a count of 0 or above 251.
    for (std::size_t i = 0; i < whole.size(); ++i) {
      if (whole[i] == '\0') {
        ASSERT_LT(i + 1, whole.size());
        // Stepping over the count keeps it from being judged as a data byte.
        unsigned n = static_cast<unsigned char>(whole[++i]);
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, 251u);
      }
    }
  }
}

TEST(ZeroRun, ExpanderRefusesAStreamCutAfterAZero) {
  std::string out;
  // The zero announces a count that is not there.
  std::string cut = bytes({1, 0});
  EXPECT_FALSE(picbind::zero_run_expand(reinterpret_cast<const std::uint8_t *>(cut.data()),
                                        cut.size(), out));
}
