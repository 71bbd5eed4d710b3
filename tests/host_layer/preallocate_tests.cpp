#include "host/fd.hpp"
#include "host/preallocate.hpp"
#include "support/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

struct stat stat_of(int fd) {
  struct stat st {};
  EXPECT_EQ(::fstat(fd, &st), 0);
  return st;
}

} // namespace

// The blocks are there before the writes, the length is what was written, and bytes past it
// never show as zeros at the end of the file.
TEST(Preallocate, ReservesRoomButKeepsTheLength) {
  TempDir dir;
  host::Fd fd(::open((dir / "f").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
  ASSERT_TRUE(fd);
  constexpr std::uint64_t kSize = 1u << 20;
  ASSERT_TRUE(host::preallocate(fd.get(), kSize));
  struct stat st = stat_of(fd.get());
  EXPECT_EQ(st.st_size, 0);
  // A file system without reserving ahead (the test folder may be on one) reserves nothing.
  if (st.st_blocks > 0) {
    EXPECT_GE(static_cast<std::uint64_t>(st.st_blocks) * 512, kSize);
  }
  ASSERT_TRUE(host::write_all(fd.get(), "abc", 3));
  ASSERT_TRUE(fd.close());
  EXPECT_EQ(read_file(dir / "f"), "abc");
}

// A descriptor that cannot hold blocks is no failure: the writes go on as before.
TEST(Preallocate, PipeAndZeroSizeAreNoFailure) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  host::Fd reader(ends[0]), writer(ends[1]);
  EXPECT_TRUE(host::preallocate(writer.get(), 4096));
  TempDir dir;
  host::Fd fd(::open((dir / "f").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
  EXPECT_TRUE(host::preallocate(fd.get(), 0));
}
