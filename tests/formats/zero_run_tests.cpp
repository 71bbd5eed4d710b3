// The zero-run stream: the layout's vectors both ways, chunk boundaries on either side, and an
// expander that tells a whole stream from one cut after a 0x00 without holding its output.
#include "fixtures.hpp"

#include "formats/picture.hpp"
#include "formats/zero_run.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace formats::zero_run;
using formats_tests::fixture;
using testing_support::bytes;

namespace {

// The pointer borrows the string's storage, so it holds only while that string lives and is not
// changed.
const std::uint8_t *as_bytes(const std::string &s) {
  return reinterpret_cast<const std::uint8_t *>(s.data());
}

// Sends the data through one Encoder in steps of chunk bytes. The encoder carries an unfinished
// zero run from one feed to the next, which is what lets the result be the same for every chunk
// size. A chunk of 0 would never advance the loop, so callers pass at least 1.
std::string encode(const std::string &data, std::size_t chunk) {
  Encoder encoder;
  std::vector<std::uint8_t> out(Encoder::max_output(chunk));
  std::string stream;
  for (std::size_t at = 0; at < data.size(); at += chunk) {
    std::size_t n = std::min(chunk, data.size() - at);
    std::size_t w = encoder.feed(as_bytes(data) + at, n, out.data());
    stream.append(reinterpret_cast<const char *>(out.data()), w);
  }
  // A run that reaches the end of the data is known to be over only here, so finish may still have
  // bytes to write. It shares the buffer sized for one chunk. For empty data this is the only call
  // made.
  std::size_t w = encoder.finish(out.data());
  stream.append(reinterpret_cast<const char *>(out.data()), w);
  return stream;
}

// out is what the sink received; measured is the length counted by the expander that has no sink.
// Callers check the two against the same expected size.
struct Expanded {
  bool whole = false;
  std::string out;
  std::uint64_t measured = 0;
};

// Expands the stream fed in pieces of `piece` bytes, and measures it again without a sink.
Expanded expand(const std::string &stream, std::size_t piece) {
  Expanded result;
  // Returning true asks for more. The sink copies each block into result, so nothing relies on the
  // expander's buffer after the call.
  Expander expander([&](const std::uint8_t *p, std::size_t n) {
    EXPECT_LE(n, Expander::kOutputBlock);
    result.out.append(reinterpret_cast<const char *>(p), n);
    return true;
  });
  Expander measure;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    std::size_t n = std::min(piece, stream.size() - at);
    EXPECT_TRUE(expander.feed(as_bytes(stream) + at, n));
    measure.feed(as_bytes(stream) + at, n);
  }
  // The last, partly filled block reaches the sink only through flush, so result.out is complete
  // only after it. The measuring expander has nothing to deliver and is not flushed.
  EXPECT_TRUE(expander.flush());
  EXPECT_EQ(expander.ends_whole(), measure.ends_whole());
  EXPECT_EQ(expander.expanded(), result.out.size());
  result.whole = expander.ends_whole();
  result.measured = measure.expanded();
  return result;
}

} // namespace

TEST(ZeroRun, TheLayoutsVectorsBothWays) {
  for (const char *name : {"between", "tail-run", "zeros-10", "zeros-251", "zeros-252", "zeros-300",
                           "zeros-502", "non-zero", "single-zeros"}) {
    std::string data = fixture(std::string("zero-run/") + name + ".data");
    std::string stream = fixture(std::string("zero-run/") + name + ".stream");
    EXPECT_EQ(encode(data, 4096), stream) << name;
    // In pieces of 1 each 0x00 arrives without its count, so the expander has to remember between
    // feeds that a count is due. In pieces of 4096 a pair mostly arrives together.
    for (std::size_t piece : {1u, 2u, 3u, 4096u}) {
      Expanded back = expand(stream, piece);
      EXPECT_TRUE(back.whole) << name;
      EXPECT_EQ(back.out, data) << name << " in pieces of " << piece;
      EXPECT_EQ(back.measured, data.size()) << name;
    }
  }
}

TEST(ZeroRun, RoundTripsWhateverTheChunkBoundaries) {
  // The engine's sequence is fixed by the standard, so the lengths, 0 to 4999, are the same in
  // each run.
  std::mt19937 rng(7);
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::string data = testing_support::random_bytes(rng() % 5000, seed, 0.5);
    // A chunk one larger than the data puts it all in a single feed, and stays above 0 when the
    // data is empty.
    std::string whole = encode(data, data.size() + 1);
    for (std::size_t chunk : {1u, 2u, 7u, 251u, 252u, 1000u})
      ASSERT_EQ(encode(data, chunk), whole) << "seed " << seed << " chunk " << chunk;
    for (std::size_t piece : {1u, 5u, 4096u})
      ASSERT_EQ(expand(whole, piece).out, data) << "seed " << seed << " piece " << piece;
    // The writer never emits a count of 0 or above 251.
    for (std::size_t i = 0; i < whole.size(); ++i) {
      if (whole[i] == '\0') {
        ASSERT_LT(i + 1, whole.size());
        // Stepping i onto the count keeps it from being read as a literal: in 0, 3, 5 the pair
        // takes indexes 0 and 1 and the scan goes on at 2. The cast matters where char is signed,
        // as 251 would otherwise turn negative.
        unsigned n = static_cast<unsigned char>(whole[++i]);
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, 251u);
      }
    }
  }
}

// The expander is more lenient than the encoder: it takes a count of 0, which the encoder does not
// write. Only a 0x00 with no byte behind it makes a stream incomplete, and what came before it is
// still delivered: 0, 3, 0 gives three zeros and is not whole.
TEST(ZeroRun, AStreamEndingBetweenAZeroAndItsCountIsNotWhole) {
  struct Case {
    const char *what;
    std::string stream;
    bool whole;
    std::uint64_t expanded;
  } cases[] = {
      {"nothing", "", true, 0},
      {"a lone zero", bytes({0}), false, 0},
      {"a byte, then a zero", bytes({1, 0}), false, 1},
      {"a pair, then a zero", bytes({0, 3, 0}), false, 3},
      {"a count of zero stands for no zeros", bytes({0, 0, 9}), true, 1},
      {"a count byte that is itself 0x00 is a count", bytes({0, 0}), true, 0},
  };
  for (const auto &c : cases) {
    for (std::size_t piece : {1u, 64u}) {
      Expanded e = expand(c.stream, piece);
      EXPECT_EQ(e.whole, c.whole) << c.what;
      EXPECT_EQ(e.measured, c.expanded) << c.what;
      EXPECT_EQ(e.out.size(), c.expanded) << c.what;
    }
  }
}

TEST(ZeroRun, ExpansionKeepsToItsOwnBufferAndStopsWhenTheSinkSays) {
  // 2000 pairs of 251 zeros: half a megabyte out of 4000 bytes in.
  std::string stream;
  for (int i = 0; i < 2000; ++i)
    stream += bytes({0, 251});
  std::size_t calls = 0;
  Expander stopping([&](const std::uint8_t *, std::size_t n) {
    EXPECT_LE(n, Expander::kOutputBlock);
    // The first two calls return true and the third false, so a count that stays at 3 shows that
    // the sink is not called again once it has refused.
    return ++calls < 3;
  });
  EXPECT_FALSE(stopping.feed(as_bytes(stream), stream.size()));
  EXPECT_EQ(calls, 3u);

  Expanded e = expand(stream, stream.size());
  EXPECT_EQ(e.out, std::string(2000u * 251u, '\0'));
}

// The pulling reader gives the same bytes as the expander, however few it is asked for at a
// time and however small its block, and tells a cut stream and a failed read apart.
TEST(ZeroRun, ThePictureReaderPullsWhatTheExpanderPushes) {
  std::string data = testing_support::random_bytes(20000, 5, 0.7);
  std::string head = "\x03\x00\x04\x00";
  struct Case {
    const char *what;
    std::string stored;
    bool cut;
  };
  const Case cases[] = {
      {"encoded", head + encode(data, 333), false},
      {"counts to 255 and runs across pairs",
       head + bytes({7, 0, 200, 8, 0, 255, 9, 0, 255, 0, 1, 10, 0, 255, 0, 255, 11}), false},
      {"cut after a 0x00", head + bytes({7, 0, 3, 8, 0}), true},
  };
  for (const Case &c : cases) {
    // The first four stored bytes are expected back unchanged; only those behind them go through
    // the expander.
    std::string expected = c.stored.substr(0, 4) + expand(c.stored.substr(4), 64).out;
    formats::Source source = formats::memory_source(
        {reinterpret_cast<const std::uint8_t *>(c.stored.data()), c.stored.size()});
    for (std::size_t ask : {1u, 7u, 4096u})
      for (std::size_t block : {1u, 5u, 65536u}) {
        formats::picture::Reader reader(source, 0, c.stored.size(), true, block);
        std::string got;
        std::vector<std::uint8_t> buf(ask);
        // read returns 0 both at the end and on a fault, so the loop alone cannot tell them apart
        // and broken() is asked afterwards.
        while (std::size_t n = reader.read(buf.data(), buf.size()))
          got.append(reinterpret_cast<const char *>(buf.data()), n);
        EXPECT_EQ(got, expected) << c.what << ", " << ask << " at a time, block " << block;
        EXPECT_EQ(reader.broken().fault, c.cut ? formats::Fault::stream_cut : formats::Fault::none)
            << c.what;
      }
  }
  // A plain picture comes as it is stored; a source that fails says so.
  std::string plain = head + data;
  // The source states a size above 0 but fails each read, so the reader cannot take the failure
  // for an empty picture.
  formats::Source failing{[](std::uint64_t, std::uint8_t *, std::size_t) { return false; },
                          plain.size()};
  formats::picture::Reader reader(failing, 0, plain.size(), false);
  std::uint8_t byte = 0;
  EXPECT_EQ(reader.read(&byte, 1), 0u);
  EXPECT_EQ(reader.broken().fault, formats::Fault::read_failed);
}
