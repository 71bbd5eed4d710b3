#include "host/console.hpp"
#include "host/dos_error.hpp"
#include "host/le.hpp"
#include "host/record_update.hpp"
#include "support/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

using namespace testing_support;

TEST(LittleEndian, FieldsRoundTripWithSign) {
  std::uint8_t b[8] = {};
  host::put_u16(b, 0xFFFE);
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[1], 0xFF);
  EXPECT_EQ(host::get_i16(b), -2);
  host::put_u32(b, 0x80000001u);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[3], 0x80);
  EXPECT_EQ(host::get_i32(b), -2147483647);
  host::put_u64(b, 0x0102030405060708ull);
  EXPECT_EQ(host::get_u64(b), 0x0102030405060708ull);
}

TEST(Console, OwnTextGoesRawToAFile) {
  TempDir dir;
  std::string path = dir / "out";
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(host::put_own(f, host::record_banner(" T ")));
  std::fclose(f);
  std::string expected = std::string(77, '\xC4') + "\n" + std::string(12, '\xB0') +
                         std::string(10, '\xB1') + std::string(7, '\xB2') + " T " +
                         std::string(3, '\xFE') + "\n" + std::string(77, '\xC4') + "\n";
  EXPECT_EQ(read_file(path), expected);
}

TEST(Console, EachToolByteHasItsUtf8Form) {
  EXPECT_EQ(host::cp437_utf8(0xC4), "\u2500");
  EXPECT_EQ(host::cp437_utf8(0xB0), "\u2591");
  EXPECT_EQ(host::cp437_utf8(0xB1), "\u2592");
  EXPECT_EQ(host::cp437_utf8(0xB2), "\u2593");
  EXPECT_EQ(host::cp437_utf8(0xFE), "\u25A0");
  EXPECT_TRUE(host::cp437_utf8('A').empty());
}

TEST(DosError, HostErrnoMapsToDosNumbers) {
  struct Case {
    int err;
    host::DosOp op;
    int dos;
  } cases[] = {
      {ENOENT, host::DosOp::open_or_create, 3},
      {ENOTDIR, host::DosOp::open_or_create, 3},
      {EMFILE, host::DosOp::open_or_create, 4},
      {ENFILE, host::DosOp::open_or_create, 4},
      {EACCES, host::DosOp::open_or_create, 5},
      {EISDIR, host::DosOp::open_or_create, 5},
      {ENOSPC, host::DosOp::write, 101},
      {EFBIG, host::DosOp::write, 101},
      {EIO, host::DosOp::read, 161},
      {EIO, host::DosOp::write, 160},
      {EROFS, host::DosOp::open_or_create, 150},
  };
  for (const auto &c : cases)
    EXPECT_EQ(host::dos_error(c.err, c.op), c.dos) << "errno " << c.err;
}

namespace {

std::string head_and_tail(const std::string &path) {
  return read_file(path);
}

} // namespace

TEST(AppendTxn, AbortPutsLengthAndHeadBack) {
  TempDir dir;
  std::string rec = dir / "REC";
  write_file(rec, "HEAD0123");
  int fd = open(rec.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  {
    host::AppendTxn txn;
    ASSERT_TRUE(txn.begin(fd, rec, 8, 4, {'0', '1'}));
    EXPECT_TRUE(file_exists(host::rollback_path(rec)));
    ASSERT_TRUE(host::pwrite_all(fd, "entry", 5, 8));
    ASSERT_TRUE(host::pwrite_all(fd, "99", 2, 4));
    EXPECT_TRUE(txn.abort());
  }
  close(fd);
  EXPECT_EQ(head_and_tail(rec), "HEAD0123");
  EXPECT_FALSE(file_exists(host::rollback_path(rec)));
}

TEST(AppendTxn, CommitKeepsTheAddAndDropsTheNote) {
  TempDir dir;
  std::string rec = dir / "REC";
  write_file(rec, "HEAD0123");
  int fd = open(rec.c_str(), O_RDWR);
  {
    host::AppendTxn txn;
    ASSERT_TRUE(txn.begin(fd, rec, 8, 4, {'0', '1'}));
    ASSERT_TRUE(host::pwrite_all(fd, "entry", 5, 8));
    ASSERT_TRUE(host::pwrite_all(fd, "99", 2, 4));
    ASSERT_TRUE(txn.commit());
  }
  close(fd);
  EXPECT_EQ(read_file(rec), "HEAD9923entry");
  EXPECT_FALSE(file_exists(host::rollback_path(rec)));
}

TEST(AppendTxn, NoteLeftByAKilledRunIsUndoneByTheNext) {
  TempDir dir;
  std::string rec = dir / "REC";
  write_file(rec, "HEAD0123");
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(rec.c_str(), O_RDWR);
    auto *txn = new host::AppendTxn; // never destroyed: the run dies mid-add
    if (!txn->begin(fd, rec, 8, 4, {'0', '1'}))
      _exit(2);
    host::pwrite_all(fd, "half", 4, 8);
    host::pwrite_all(fd, "77", 2, 4);
    _exit(0);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  ASSERT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(read_file(rec), "HEAD7723half");
  ASSERT_TRUE(host::recover_record(rec));
  EXPECT_EQ(read_file(rec), "HEAD0123");
  EXPECT_FALSE(file_exists(host::rollback_path(rec)));
}

TEST(AppendTxn, ANoteThatDoesNotDecodeIsDroppedWithoutTouchingTheFile) {
  TempDir dir;
  std::string rec = dir / "REC";
  write_file(rec, "HEAD0123tail");
  write_file(host::rollback_path(rec), "garbage");
  ASSERT_TRUE(host::recover_record(rec));
  EXPECT_EQ(read_file(rec), "HEAD0123tail");
  EXPECT_FALSE(file_exists(host::rollback_path(rec)));
}

TEST(ReplaceTxn, TargetChangesOnlyOnCommit) {
  TempDir dir;
  std::string rec = dir / "REC";
  write_file(rec, "old");
  {
    host::ReplaceTxn txn;
    ASSERT_TRUE(txn.begin(rec));
    ASSERT_TRUE(host::write_all(txn.fd(), "new", 3));
  }
  EXPECT_EQ(read_file(rec), "old");
  {
    host::ReplaceTxn txn;
    ASSERT_TRUE(txn.begin(rec));
    ASSERT_TRUE(host::write_all(txn.fd(), "new", 3));
    ASSERT_TRUE(txn.commit());
  }
  EXPECT_EQ(read_file(rec), "new");
  int entries = 0;
  for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file may stay behind";
}

TEST(RecordLock, SecondHolderWaitsForTheFirst) {
  TempDir dir;
  std::string rec = dir / "REC";
  std::string log = dir / "log";
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    host::RecordLock lock;
    if (!lock.acquire(rec))
      _exit(2);
    char c = 1;
    if (write(pipefd[1], &c, 1) != 1)
      _exit(3);
    usleep(200 * 1000);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (write(fd, "A", 1) != 1)
      _exit(4);
    close(fd);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(pipefd[0], &c, 1), 1);
  {
    host::RecordLock lock;
    ASSERT_TRUE(lock.acquire(rec));
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_EQ(write(fd, "B", 1), 1);
    close(fd);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(read_file(log), "AB");
  EXPECT_FALSE(file_exists(host::lock_path(rec)));
}
