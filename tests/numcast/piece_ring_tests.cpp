// The ring of blocks filled by several formatting threads, driven as the writing thread
// drives it: its blocks, put end to end, must be exactly the one-thread text.
#include "numcast/piece_ring.hpp"
#include "reference.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;
using numcast::Block;
using numcast::Ending;
using numcast::kOutBlockBytes;
using numcast::kPieceBytes;
using numcast::PieceRing;

namespace {

struct Result {
  std::string whole_blocks;
  std::string last;
  Ending ending = Ending::done;
  int error = 0;
  std::int64_t values = 0;
};

struct Run {
  int formatters = 2;
  std::size_t quit_after = ~std::size_t{0}; // whole blocks taken before the consumer quits
};

Result drive(int in, std::int64_t in_size, std::int16_t per_line, Run how) {
  auto ring = std::make_unique<PieceRing>();
  ring->start(in, in_size, per_line);
  std::vector<std::thread> threads;
  for (int buffer = 0; buffer < how.formatters; ++buffer)
    threads.emplace_back([&ring, buffer] { ring->format_pieces(buffer); });
  Result result;
  for (std::size_t taken = 0; const Block *block = ring->next(); ++taken) {
    if (taken == how.quit_after) {
      ring->quit();
      break;
    }
    EXPECT_EQ(block->size, kOutBlockBytes);
    result.whole_blocks.append(block->text.data(), block->size);
    ring->release();
  }
  for (std::thread &thread : threads)
    thread.join();
  result.ending = ring->ending();
  result.error = ring->error();
  result.values = ring->values();
  if (how.quit_after == ~std::size_t{0} && result.ending == Ending::done)
    result.last.assign(ring->last().text.data(), ring->last().size);
  return result;
}

// The input file's first in_size bytes, or as many as it holds, through the ring.
Result convert(const TempDir &dir, const std::string &input, std::int64_t in_size,
               std::int16_t per_line, Run how = {}) {
  write_file(dir / "in.bin", input);
  int in = open((dir / "in.bin").c_str(), O_RDONLY);
  EXPECT_GE(in, 0);
  Result result = drive(in, in_size, per_line, how);
  close(in);
  return result;
}

std::string whole_prefix(const std::string &text) {
  return text.substr(0, text.size() / kOutBlockBytes * kOutBlockBytes);
}

} // namespace

// Sizes around a piece and a block, per-line counts whose lines end on a piece's end and
// counts whose lines do not divide it (the 16-bit wrap of 0 and -3 among them).
TEST(PieceRing, TextIsTheOneThreadText) {
  TempDir dir;
  const std::size_t sizes[] = {
      0,     1, kPieceBytes - 1, kPieceBytes, kPieceBytes + 1, 3 * kPieceBytes + 5, kOutBlockBytes,
      700001};
  const std::int16_t counts[] = {16, 1, 7, 0, -3, 4464, 32767};
  for (int formatters : {1, 2}) {
    for (std::size_t size : sizes) {
      std::string input = random_bytes(size, static_cast<std::uint32_t>(size), 0.1);
      for (std::int16_t per_line : counts) {
        SCOPED_TRACE(testing::Message() << formatters << " formatters, " << size << " bytes, "
                                        << per_line << " a line");
        std::string expected = numcast_test::byte_list(input, per_line);
        Result r = convert(dir, input, static_cast<std::int64_t>(size), per_line,
                           {.formatters = formatters});
        EXPECT_EQ(r.ending, Ending::done);
        EXPECT_EQ(r.values, static_cast<std::int64_t>(size));
        EXPECT_TRUE(r.whole_blocks + r.last == expected);
        EXPECT_EQ(r.whole_blocks.size(), whole_prefix(expected).size());
      }
    }
  }
}

// The text ends exactly on a block's end: the last block is empty. Zeros 16 to a line make
// 34 bytes a line, one 10 among them one more; with the opening and the closing (7 bytes),
// 7709 lines and 15 values come to two blocks.
TEST(PieceRing, TextEndingOnABlockEndLeavesAnEmptyLastBlock) {
  TempDir dir;
  std::string input(16 * 7709 + 15, '\0');
  input[70000] = 10;
  std::string expected = numcast_test::byte_list(input, 16);
  ASSERT_EQ(expected.size(), 2 * kOutBlockBytes);
  Result r = convert(dir, input, static_cast<std::int64_t>(input.size()), 16);
  EXPECT_EQ(r.ending, Ending::done);
  EXPECT_TRUE(r.whole_blocks == expected);
  EXPECT_EQ(r.last, "");
}

// A file that holds fewer bytes than the size measured: the text of the bytes it held, in
// whole blocks only, and the stop.
TEST(PieceRing, InputShorterThanItsSizeStopsAfterItsLastByte) {
  TempDir dir;
  for (std::size_t held : {std::size_t{0}, std::size_t{1}, kPieceBytes, 500000 + std::size_t{3}}) {
    SCOPED_TRACE(held);
    std::string input = random_bytes(held, 7);
    Result r = convert(dir, input, static_cast<std::int64_t>(held) + 100000, 16);
    EXPECT_EQ(r.ending, Ending::input_ended);
    EXPECT_EQ(r.values, static_cast<std::int64_t>(held));
    std::string text = numcast_test::byte_list(input, 16);
    text.resize(text.size() - 3); // no closing after a stop
    EXPECT_TRUE(r.whole_blocks == whole_prefix(text));
  }
}

TEST(PieceRing, FailedReadStopsWithItsError) {
  TempDir dir;
  write_file(dir / "in.bin", std::string(1000000, 'x'));
  int in = open((dir / "in.bin").c_str(), O_WRONLY);
  ASSERT_GE(in, 0);
  Result r = drive(in, 1000000, 16, {});
  close(in);
  EXPECT_EQ(r.ending, Ending::read_failed);
  EXPECT_EQ(r.error, EBADF);
  EXPECT_EQ(r.whole_blocks, "");
}

// The writing thread gives up (its write failed) while the formatters are ahead of it and
// waiting for room: they end, and the blocks taken are still the text's start.
TEST(PieceRing, ConsumerThatQuitsEndsTheFormatters) {
  TempDir dir;
  std::string input = random_bytes(4000000, 9);
  std::string expected = numcast_test::byte_list(input, 16);
  for (std::size_t quit_after : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(quit_after);
    Result r = convert(dir, input, static_cast<std::int64_t>(input.size()), 16,
                       {.formatters = 2, .quit_after = quit_after});
    EXPECT_EQ(r.whole_blocks.size(), quit_after * kOutBlockBytes);
    EXPECT_TRUE(r.whole_blocks == expected.substr(0, r.whole_blocks.size()));
  }
}
