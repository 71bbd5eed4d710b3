// The byte copy under every entry: exact bytes at odd offsets across its windows, and an
// input that ends early reported, never padded.
#include "host/file_copy.hpp"
#include "support/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace testing_support;

namespace {

struct Copied {
  host::Copy result;
  std::string out;
  off_t in_pos;
};

// Copies n bytes of in, from in_at, behind out_at bytes already in the output.
Copied copy_from(int in, off_t in_at, std::size_t out_at, std::uint64_t n, const TempDir &dir) {
  std::string out_path = dir / "out";
  write_file(out_path, std::string(out_at, 'o'));
  int out = ::open(out_path.c_str(), O_WRONLY);
  EXPECT_GE(out, 0);
  ::lseek(out, static_cast<off_t>(out_at), SEEK_SET);
  ::lseek(in, in_at, SEEK_SET);
  host::Copy result = host::copy_bytes(in, out, n);
  off_t pos = ::lseek(in, 0, SEEK_CUR);
  ::close(out);
  return {result, read_file(out_path).substr(out_at), pos};
}

} // namespace

TEST(CopyBytes, ExactBytesFromAnyOffset) {
  TempDir dir;
  // Larger than two windows of the mapped copy, so that every window boundary is crossed.
  const std::string data = random_bytes(9 * 1024 * 1024 + 77, 5, 0.3);
  write_file(dir / "in", data);
  struct Case {
    off_t in_at;
    std::size_t out_at;
    std::uint64_t n;
  } cases[] = {{0, 0, data.size()}, {123, 7, data.size() - 123}, {4096, 1, 5000}, {50, 3, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in_at);
    int in = ::open((dir / "in").c_str(), O_RDONLY);
    Copied got = copy_from(in, c.in_at, c.out_at, c.n, dir);
    ::close(in);
    EXPECT_EQ(got.result, host::Copy::ok);
    EXPECT_TRUE(got.out == data.substr(static_cast<std::size_t>(c.in_at), c.n));
    EXPECT_EQ(got.in_pos, c.in_at + static_cast<off_t>(c.n));
  }
}

TEST(CopyBytes, InputShorterThanAskedIsReported) {
  TempDir dir;
  write_file(dir / "in", random_bytes(100, 6));
  int in = ::open((dir / "in").c_str(), O_RDONLY);
  EXPECT_EQ(copy_from(in, 0, 0, 150, dir).result, host::Copy::input_ended);
  ::close(in);
}

TEST(CopyBytes, PipeIsCopiedWhole) {
  TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "sound", 5), 5);
  ::close(fds[1]);
  Copied got = copy_from(fds[0], 0, 2, 5, dir);
  EXPECT_EQ(got.result, host::Copy::ok);
  EXPECT_EQ(got.out, "sound");
  ::close(fds[0]);
}
