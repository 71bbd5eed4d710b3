// The host interface on whatever platform the tests are built for: file identity, reads and
// writes at offsets, sizes past 32 bits, the record lock and the replace of a held record.
#include "host/fd.hpp"
#include "host/record_update.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <string>

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Checks the host layer against real files in a temporary folder, first the plain descriptor calls
// and then the record lock with its replace and append transactions. A test lays down its starting
// files, acts through descriptors, and reads the bytes back by name where they matter. In the
// record tests a LockedRecord is held first and the transaction runs under it, so the state of the
// lock afterwards is part of the result. ASSERT guards steps that later ones depend on, EXPECT the
// results themselves.
TEST(HostFiles, TheSameFileIsKnownByEveryNameAndDescriptor) {
  TempDir dir;
  write_file(dir / "a.bin", "aaaa");
  // The bytes equal those of a.bin, so a comparison by content would take the two files for one.
  write_file(dir / "b.bin", "aaaa");
  host::Fd a = host::open_existing(dir / "a.bin", O_RDONLY);
  host::Fd again = host::open_existing(dir / "a.bin", O_RDWR);
  ASSERT_TRUE(a && again);
  host::FileId first, second;
  ASSERT_TRUE(host::file_id(a.get(), first) && host::file_id(again.get(), second));
  EXPECT_EQ(first, second);
  EXPECT_TRUE(host::names_same_file(a.get(), dir / "a.bin"));
  EXPECT_TRUE(host::names_same_file(a.get(), dir.path() + "/./a.bin"));
  EXPECT_FALSE(host::names_same_file(a.get(), dir / "b.bin"));
  EXPECT_FALSE(host::names_same_file(a.get(), dir / "missing.bin"));
}

TEST(HostFiles, ReadsAndWritesAtOffsetsLeaveThePosition) {
  TempDir dir;
  write_file(dir / "f.bin", "0123456789");
  host::Fd fd = host::open_existing(dir / "f.bin", O_RDWR);
  ASSERT_TRUE(fd);
  // Parked at 2 so that a read at 6 or a write at 8 that moved the position would show: the plain
  // read below must still get '2'.
  ASSERT_TRUE(host::seek_to(fd.get(), 2));
  char got[3] = {};
  ASSERT_TRUE(host::pread_exact(fd.get(), got, 3, 6));
  EXPECT_EQ(std::string(got, 3), "678");
  ASSERT_TRUE(host::pwrite_all(fd.get(), "xy", 2, 8));
  char next = 0;
  ASSERT_EQ(host::read_full(fd.get(), &next, 1), 1);
  EXPECT_EQ(next, '2');
  // From offset 9 only one of the three bytes exists, and a short read must not pass for success.
  EXPECT_FALSE(host::pread_exact(fd.get(), got, 3, 9)) << "a read past the end is an error";
  fd.reset();
  EXPECT_EQ(read_file(dir / "f.bin"), "01234567xy");
}

TEST(HostFiles, SizesPast32BitsAndTruncation) {
  TempDir dir;
  write_file(dir / "big.bin", "x");
  host::Fd fd = host::open_existing(dir / "big.bin", O_RDWR);
  ASSERT_TRUE(fd);
  // 3 << 30 is 3221225472, above the signed 32-bit limit of 2147483647, so an offset kept in such
  // a type would turn negative.
  constexpr std::uint64_t kBig = 3ull << 30;
  ASSERT_TRUE(host::truncate_file(fd.get(), kBig));
  EXPECT_EQ(host::file_size(fd.get()), static_cast<long long>(kBig));
  // Starting at kBig - 3, the three bytes end exactly at the file's length and do not extend it.
  ASSERT_TRUE(host::pwrite_all(fd.get(), "end", 3, kBig - 3));
  char got[3] = {};
  ASSERT_TRUE(host::pread_exact(fd.get(), got, 3, kBig - 3));
  EXPECT_EQ(std::string(got, 3), "end");
  ASSERT_TRUE(host::truncate_file(fd.get(), 1));
  EXPECT_EQ(host::file_size(fd.get()), 1);
}

TEST(HostFiles, CreateTruncatedEmptiesAndWritesBinary) {
  TempDir dir;
  write_file(dir / "out.txt", "old contents");
  host::Fd fd = host::create_truncated(dir / "out.txt");
  ASSERT_TRUE(fd);
  // A descriptor in text mode on Windows would write "\n" as "\r\n", and the file would no longer
  // hold these five bytes.
  ASSERT_TRUE(host::write_all(fd.get(), "a\nb\r\n", 5));
  ASSERT_TRUE(fd.close());
  EXPECT_EQ(read_file(dir / "out.txt"), "a\nb\r\n");
}

TEST(HostFiles, FoldersAreRefusedAsFolders) {
  TempDir dir;
  host::Input in = host::open_input(dir.path(), dir.path());
  EXPECT_FALSE(in.fd);
  EXPECT_EQ(host::input_refusal(in), "is a folder");
  host::LockedRecord rec;
  EXPECT_FALSE(rec.open(dir.path(), O_RDWR));
  EXPECT_EQ(host::refusal(rec), "is a folder");
}

TEST(HostRecords, AHeldRecordIsReplacedAndReleased) {
  TempDir dir;
  write_file(dir / "REC", "old");
  host::LockedRecord held;
  ASSERT_TRUE(held.open(dir / "REC", O_RDWR));
  // Taken before the commit, which gives up the held descriptor; afterwards the old file can no
  // longer be asked.
  host::FileId old_id = held.identity();
  host::ReplaceTxn txn;
  ASSERT_TRUE(txn.begin(dir / "REC"));
  ASSERT_TRUE(host::write_all(txn.fd(), "new!", 4));
  ASSERT_TRUE(txn.commit(&held)) << host::refusal(txn);
  EXPECT_LT(held.fd(), 0);
  EXPECT_EQ(read_file(dir / "REC"), "new!");
  host::LockedRecord again;
  ASSERT_TRUE(again.open(dir / "REC", O_RDONLY));
  // A different identity shows that another file took the name, rather than new bytes going into
  // the old one.
  EXPECT_NE(again.identity(), old_id);
}

TEST(HostRecords, AFailedAddIsCutBackToItsCountedEntries) {
  TempDir dir;
  write_file(dir / "REC", "HEAD0123left");
  host::LockedRecord rec;
  ASSERT_TRUE(rec.open(dir / "REC", O_RDWR));
  host::AppendPlan plan;
  // In "HEAD0123left" the counted part ends at 8, so "left" at 8 to 11 belongs to no entry. The
  // head byte to change is the '0' at offset 4.
  plan.counted_end = 8;
  plan.head_offset = 4;
  plan.old_head = {'0'};
  plan.new_head = {'9'};
  {
    host::AppendTxn txn;
    ASSERT_TRUE(txn.begin(rec, plan));
    EXPECT_EQ(host::file_size(rec.fd()), 8) << "what no counter covers goes first";
    ASSERT_TRUE(host::write_all(rec.fd(), "more", 4));
    // "more" had brought the length back to 12; the abort returns it to 8 and the byte at 4 still
    // reads '0', not '9'.
    ASSERT_TRUE(txn.abort());
  }
  rec.release();
  EXPECT_EQ(read_file(dir / "REC"), "HEAD0123");
  // One directory entry means that REC is alone: the transaction left no companion file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

#ifdef _WIN32
// A replace on Windows moves the old record aside before the new one takes the name; a run
// killed in between leaves the old file aside, and the next run puts it back.
TEST(HostRecords, AnOldRecordLeftAsideByAKilledReplaceIsPutBack) {
  TempDir dir;
  write_file(dir / "REC", "old record");
  // The rename stages the killed run: REC is gone and only the aside name exists, so open has to
  // restore it before it can lock it.
  std::filesystem::rename(dir / "REC", host::companion_name(dir / "REC", ".old-0123456789ab"));
  host::LockedRecord rec;
  ASSERT_TRUE(rec.open(dir / "REC", O_RDWR)) << host::refusal(rec);
  rec.release();
  EXPECT_EQ(read_file(dir / "REC"), "old record");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);

  host::LockedRecord missing;
  EXPECT_FALSE(missing.open(dir / "GONE", O_RDWR));
  EXPECT_EQ(host::refusal(missing), "file not found");
}
#endif

} // namespace
