// The two-thread conversion gives the one-thread text, block for block, and stops as it does.
#include "numcast/convert.hpp"
#include "numcast/overlapped_list.hpp"
#include "reference.hpp"
#include "support/files.hpp"

#include "host/fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <vector>

using namespace testing_support;

namespace {

struct Outcome {
  std::optional<int> status;
  std::string written; // what reached the output
  std::string tail;    // the text left for the caller
};

Outcome Convert(const std::string &in_path, std::int64_t in_size, std::int16_t per_line,
                const std::string &out_path) {
  host::Fd in(::open(in_path.c_str(), O_RDONLY));
  host::Fd out(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  std::vector<char> tail(numcast::kOutBlockBytes + numcast::kMaxStepText);
  std::size_t tail_size = 0;
  numcast::Line_count count;
  count.per_line = per_line;
  Outcome o;
  o.status =
      numcast::Put_list_overlapped(in.get(), in_size, count, out.get(), tail.data(), tail_size);
  out.reset();
  if (out_path.rfind("/dev/", 0) != 0) // a device reads back endlessly
    o.written = read_file(out_path);
  o.tail.assign(tail.data(), tail_size);
  return o;
}

} // namespace

TEST(Overlapped, TextIsTheOneThreadText) {
  TempDir dir;
  for (std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{3'000'001}}) {
    for (std::int16_t per_line : {std::int16_t{16}, std::int16_t{1}, std::int16_t{0}}) {
      std::string input = random_bytes(size, static_cast<std::uint32_t>(size + per_line));
      write_file(dir / "in", input);
      Outcome o = Convert(dir / "in", static_cast<std::int64_t>(size), per_line, dir / "out");
      ASSERT_TRUE(o.status.has_value());
      EXPECT_EQ(*o.status, 0);
      EXPECT_EQ(o.written.size() % numcast::kOutBlockBytes, 0u);
      EXPECT_LT(o.tail.size(), numcast::kOutBlockBytes);
      EXPECT_EQ(o.written + o.tail, numcast_test::Byte_list(input, per_line))
          << size << " " << per_line;
    }
  }
}

// An input shorter than its measured size stops with 100 after every whole block of the bytes
// that were there; a full output stops with 101.
TEST(Overlapped, StopsAsTheOneThreadConversionDoes) {
  TempDir dir;
  std::string input = random_bytes(1'000'000, 3);
  write_file(dir / "in", input);
  Outcome short_input = Convert(dir / "in", 2'000'000, 16, dir / "out");
  ASSERT_TRUE(short_input.status.has_value());
  EXPECT_EQ(*short_input.status, 100);
  std::string text = numcast_test::Byte_list(input, 16);
  std::size_t whole = (text.size() - 3) / numcast::kOutBlockBytes * numcast::kOutBlockBytes;
  EXPECT_EQ(short_input.written, text.substr(0, whole));
  Outcome full = Convert(dir / "in", 1'000'000, 16, "/dev/full");
  ASSERT_TRUE(full.status.has_value());
  EXPECT_EQ(*full.status, 101);
}
