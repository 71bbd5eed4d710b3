/*
 * Checks the conversion of bytes to decimal text directly, without running the program. A count
 * text becomes a signed 16-bit number of values per line; LineCount carries that number with the
 * position on the line and the running total, and put_values advances it as it writes. The other
 * helpers predict what put_values would do, so they are compared with its real output. Much of the
 * data sits where 16-bit counting wraps.
 */
#include "numcast/byte_list.hpp"
#include "numcast/convert.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string text_of(numcast::LineCount &count, const std::vector<std::uint8_t> &in) {
  // put_values writes through a bare pointer, so the buffer is first sized for the longest text
  // each value can need and then cut to the length returned. The caller's count moves on with the
  // call.
  std::string out(in.size() * numcast::kMaxStepText, '\0');
  out.resize(numcast::put_values(count, in.data(), in.size(), out.data()));
  return out;
}

} // namespace

// Accepted numbers keep their low 16 bits as a signed value: 70000 - 65536 = 4464, and 65535
// becomes -1. Decimal text beyond the signed 32-bit range gives 0, as 99999999999 shows, whose low
// bits are not zero. Hexadecimal may fill all 32 bits, so $FFFFFFFF is -1 but $100000000 is 0. A
// sign goes before the $, and a stray character or blank makes the whole text 0.
TEST(ReadPerLine, CountTexts) {
  struct Case {
    const char *text;
    int per_line;
  } cases[] = {
      {"16", 16},         {"+16", 16},
      {"-3", -3},         {"0", 0},
      {"007", 7},         {"32767", 32767},
      {"32768", -32768},  {"65535", -1},
      {"65536", 0},       {"70000", 4464},
      {"-70000", -4464},  {"2147483647", -1},
      {"2147483648", 0},  {"99999999999", 0},
      {"-2147483648", 0}, {"$10", 16},
      {"$ff", 255},       {"$FFFF", -1},
      {"-$10", -16},      {"+$7fFf", 32767},
      {"$FFFFFFFF", -1},  {"$0000000010", 16},
      {"$100000000", 0},  {"$", 0},
      {"-$", 0},          {"12ab", 0},
      {"abc", 0},         {"", 0},
      {"-", 0},           {"+", 0},
      {"1 2", 0},         {" 12", 0},
      {"12 ", 0},         {"0x10", 0},
      {"$1g", 0},         {"--1", 0},
      {"+-1", 0},         {"1.5", 0},
      {"$-1", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(numcast::read_per_line(c.text), c.per_line) << '"' << c.text << '"';
}

TEST(PutValues, EveryByteIsItsDecimalNumberAndAComma) {
  std::vector<std::uint8_t> all;
  std::string expected;
  for (int v = 0; v < 256; ++v) {
    all.push_back(static_cast<std::uint8_t>(v));
    expected += std::to_string(v) + ",";
  }
  numcast::LineCount count; // per_line 0: no line end before 65536 values
  EXPECT_EQ(text_of(count, all), expected);
  EXPECT_EQ(count.total, 256);
  EXPECT_EQ(count.on_line, 256);
}

// The third value leaves one value on an open line, so the first value of the second call
// completes that line. A position reset between calls would put the line end after 13 instead.
TEST(PutValues, LineEndsCarryOverFromOneCallToTheNext) {
  numcast::LineCount count;
  count.per_line = 2;
  EXPECT_EQ(text_of(count, {0, 65, 255}), "0,65,\r\n255,");
  EXPECT_EQ(text_of(count, {10, 13}), "10,\r\n13,");
  EXPECT_EQ(count.total, 5);
  EXPECT_EQ(count.on_line, 1);
}

// The size measured without writing, and the line position after any number of values, are
// those of the text itself, from any place on a line.
TEST(TextSize, IsTheSizeOfTheTextPutValuesWrites) {
  std::vector<std::uint8_t> in;
  for (int i = 0; i < 1000; ++i)
    in.push_back(static_cast<std::uint8_t>(i * 37 + i / 7));
  const std::int16_t counts[] = {1, 2, 16, 33, 0, -3, -32768};
  for (std::int16_t per_line : counts)
    for (std::int64_t before : {0, 1, 15, 32, 65535, 65536, 70001})
      for (std::size_t n : {0, 1, 31, 32, 33, 1000}) {
        // The position is computed in one step here and reached value by value in stepped. With 0
        // a line and 70001 values before, one line of 65536 is complete and 4465 values stand on
        // the next.
        numcast::LineCount count = numcast::line_count_after(per_line, before);
        numcast::LineCount stepped{per_line, 0, 0};
        std::vector<std::uint8_t> lead(static_cast<std::size_t>(before), 200);
        text_of(stepped, lead);
        SCOPED_TRACE(testing::Message() << per_line << " a line, " << before << " before, " << n);
        EXPECT_EQ(count.on_line, stepped.on_line);
        EXPECT_EQ(count.total, before);
        std::vector<std::uint8_t> part(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
        // Measured before text_of runs, because text_of advances count and both must start from
        // the same place on the line.
        std::size_t size = numcast::text_size(count, part.data(), n);
        EXPECT_EQ(size, text_of(count, part).size());
      }
}

// The answer is per_line - on_line taken modulo 65536, with 0 read as a full 65536. So -3 from
// position 0 leaves 65533 values, and from position -4 just 1.
TEST(ValuesToLineEnd, SixteenBitEqualityRule) {
  struct Case {
    std::int16_t per_line, on_line;
    // Wider than the counts, because 65536 itself does not fit in 16 bits.
    std::uint32_t left;
  } cases[] = {
      {3, 0, 3},      {3, 2, 1},   {1, 0, 1},          {0, 0, 65536},     {0, 1, 65535},
      {-3, 0, 65533}, {-3, -4, 1}, {-32768, 0, 32768}, {32767, 32766, 1},
  };
  for (const Case &c : cases) {
    numcast::LineCount count;
    count.per_line = c.per_line;
    count.on_line = c.on_line;
    EXPECT_EQ(numcast::values_to_line_end(count), c.left)
        << "per_line " << c.per_line << " on_line " << c.on_line;
  }
}

TEST(SummaryLines, CountsWiderThanSixteenAndThirtyTwoBits) {
  // 3000000000 is above the signed 32-bit limit of 2147483647; held in such a type it would print
  // as -1294967296.
  auto lines = numcast::summary_lines(-3, 3000000000LL, 3000000000LL);
  EXPECT_EQ(lines[0], "**FILE CUT S:-3");
  EXPECT_EQ(lines[1], "**FILE  SIZE:3000000000");
  EXPECT_EQ(lines[2], "**TOTAL BYTE:3000000000");
}
