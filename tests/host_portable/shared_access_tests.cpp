// The pieces that record readers and the compressing add share, on whatever platform the tests
// are built for: the reader's shared hold, the look at a rollback note, preallocation, the
// temporary file overwritten in place, and the words of a failure.
#include "host/fd.hpp"
#include "host/preallocate.hpp"
#include "host/record_read_lock.hpp"
#include "host/record_update.hpp"
#include "host/scratch_file.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Plays both sides of each lock within one process: shared holds against an exclusive open, and
// one scratch file against another. A lock lasts until its holder is emptied, released or reset,
// so the order in which the tests let go is itself under test. Where one side has to wait, it runs
// in a second thread, because the thread that lets go cannot also be the one that waits. id_of
// gives the identity that tells a file written over from a file replaced.
host::FileId id_of(int fd) {
  host::FileId id;
  EXPECT_TRUE(host::file_id(fd, id));
  return id;
}

TEST(HostReadHold, ReadersShareTheLockAndAnAddKeepsThemWaiting) {
  TempDir dir;
  write_file(dir / "REC", "record");
  host::ReadHold first = host::hold_record_shared(dir / "REC", 0);
  host::ReadHold second = host::hold_record_shared(dir / "REC", 0);
  ASSERT_EQ(first.state, host::ReadHold::State::held);
  ASSERT_EQ(second.state, host::ReadHold::State::held);
  EXPECT_TRUE(host::names_same_file(first.fd.get(), dir / "REC"));
  // Both holds must go before the exclusive open below, which would otherwise wait for readers
  // that this same thread keeps.
  first = {};
  second = {};

  host::LockedRecord add;
  ASSERT_TRUE(add.open(dir / "REC", O_RDWR)) << host::refusal(add);
  EXPECT_EQ(host::hold_record_shared(dir / "REC", 30).state, host::ReadHold::State::timed_out);
  add.release();
  // The returned hold is a temporary, so it lets go again at the end of the statement.
  EXPECT_EQ(host::hold_record_shared(dir / "REC", 30).state, host::ReadHold::State::held);
}

TEST(HostReadHold, WhatIsNoRecordFileIsNotHeld) {
  TempDir dir;
  EXPECT_EQ(host::hold_record_shared(dir / "missing", 0).state, host::ReadHold::State::unusable);
  EXPECT_EQ(host::hold_record_shared(dir.path(), 0).state, host::ReadHold::State::unusable);
}

// An add that waits for readers goes on once they let go.
TEST(HostReadHold, AnAddWaitsForTheReader) {
  TempDir dir;
  write_file(dir / "REC", "record");
  host::ReadHold reader = host::hold_record_shared(dir / "REC", 0);
  ASSERT_EQ(reader.state, host::ReadHold::State::held);
  std::atomic<bool> added{false};
  // From here to the join only EXPECT is used: a failing ASSERT would return at once, and
  // destroying a thread that is still joinable ends the whole process.
  std::thread add([&] {
    host::LockedRecord rec;
    added = rec.open(dir / "REC", O_RDWR);
  });
  // Gives the add time to reach the lock. If the thread starts late, added is still false and the
  // check below holds all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(added) << "the add took the lock from under a reader";
  // Has to come before the join, or this thread would wait for an add that is waiting for its
  // hold.
  reader = {};
  add.join();
  EXPECT_TRUE(added);
}

TEST(HostNotes, AnOldNoteIsOnlyLookedAt) {
  TempDir dir;
  write_file(dir / "REC", "HEAD0123");
  host::Fd reader = host::open_existing(dir / "REC", O_RDONLY);
  ASSERT_TRUE(reader);
  EXPECT_EQ(host::inspect_note(dir / "REC", reader.get()), host::NoteFinding::none);
  std::string note = host::rollback_note_of(dir / "REC");
  write_file(note, "not applied");
  EXPECT_EQ(host::inspect_note(dir / "REC", reader.get()), host::NoteFinding::old);
  EXPECT_EQ(read_file(note), "not applied") << "a look changes nothing";
}

TEST(HostPreallocate, RoomIsReservedButTheLengthIsWhatIsWritten) {
  TempDir dir;
  host::Fd fd = host::create_truncated(dir / "f");
  ASSERT_TRUE(fd);
  // The size must stay 0 after a megabyte is reserved; had the length grown, "abc" would be
  // followed by filler.
  ASSERT_TRUE(host::preallocate(fd.get(), 1u << 20));
  EXPECT_EQ(host::file_size(fd.get()), 0);
  EXPECT_TRUE(host::preallocate(fd.get(), 0));
  ASSERT_TRUE(host::write_all(fd.get(), "abc", 3));
  ASSERT_TRUE(fd.close());
  EXPECT_EQ(read_file(dir / "f"), "abc");
}

TEST(HostScratch, TheFileAtTheNameIsOverwrittenAndCut) {
  TempDir dir;
  const std::string name = dir / "VELMORAK.$$$";
  // Far longer than the five bytes written later, so a missed cut would show as trailing 'o's.
  write_file(name, std::string(50000, 'o'));
  host::FileId before;
  {
    // The scope closes this descriptor before the scratch file opens the same name.
    host::Fd old = host::open_existing(name, O_RDONLY);
    before = id_of(old.get());
  }
  host::ScratchFile temp;
  ASSERT_TRUE(temp.open(name.c_str()));
  ASSERT_TRUE(host::write_all(temp.fd(), "coded", 5));
  EXPECT_EQ(host::file_position(temp.fd()), 5);
  // The position was 5 after writing, yet the read below starts at the first byte, so finish hands
  // back a descriptor placed at the start.
  host::Fd coded = temp.finish(5);
  ASSERT_TRUE(coded);
  EXPECT_EQ(id_of(coded.get()), before) << "the same file, written over";
  char got[8] = {};
  // Eight bytes are asked for and five come, which shows that the old 50000 were cut to the coded
  // length.
  EXPECT_EQ(host::read_full(coded.get(), got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), "coded");
  coded.reset();
  EXPECT_EQ(read_file(name), "coded");
}

TEST(HostScratch, AnUnfinishedFileHoldsOnlyWhatThisRunWrote) {
  TempDir dir;
  const std::string name = dir / "VELMORAK.$$$";
  write_file(name, std::string(50000, 'o'));
  {
    // Goes out of scope without finish, as in a run that gives up; the old bytes must be gone even
    // then.
    host::ScratchFile temp;
    ASSERT_TRUE(temp.open(name.c_str()));
    ASSERT_TRUE(host::write_all(temp.fd(), "half", 4));
  }
  EXPECT_EQ(read_file(name), "half");
}

TEST(HostScratch, ASecondNameOfAnotherFileIsReplacedNotWrittenThrough) {
  TempDir dir;
  const std::string name = dir / "VELMORAK.$$$";
  write_file(dir / "other", "other's data");
  // A hard link makes both names one file, so writing in place would destroy "other". Here the
  // name has to get a file of its own.
  std::filesystem::create_hard_link(dir / "other", name);
  host::ScratchFile temp;
  ASSERT_TRUE(temp.open(name.c_str()));
  ASSERT_TRUE(host::write_all(temp.fd(), "coded", 5));
  host::Fd coded = temp.finish(5);
  ASSERT_TRUE(coded);
  coded.reset();
  EXPECT_EQ(read_file(name), "coded");
  EXPECT_EQ(read_file(dir / "other"), "other's data");
}

// Two compressing adds in one folder take turns: the second waits while the first still reads
// its coded data back.
TEST(HostScratch, TwoRunsTakeTurns) {
  TempDir dir;
  const std::string name = dir / "VELMORAK.$$$";
  host::ScratchFile first;
  ASSERT_TRUE(first.open(name.c_str()));
  ASSERT_TRUE(host::write_all(first.fd(), "first", 5));
  // The turn passes to the returned descriptor: first is still in scope at the end, but it is the
  // reset of reading that lets the second run in.
  host::Fd reading = first.finish(5);
  ASSERT_TRUE(reading);
  std::atomic<bool> opened{false};
  std::thread second([&] {
    host::ScratchFile temp;
    opened = temp.open(name.c_str());
    if (opened) {
      (void)host::write_all(temp.fd(), "2nd", 3);
      (void)temp.finish(3);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(opened) << "the second run wrote while the first read";
  char got[8] = {};
  EXPECT_EQ(host::read_full(reading.get(), got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), "first");
  reading.reset();
  second.join();
  EXPECT_TRUE(opened);
  // "2nd" is shorter than "first", so a file that was not cut would read "2ndst".
  EXPECT_EQ(read_file(name), "2nd");
}

TEST(HostWords, AFailureReadsTheSameOnEveryPlatform) {
  EXPECT_EQ(host::reason(ENOSPC), "No space left on device");
  EXPECT_EQ(host::reason(ENAMETOOLONG), "File name too long");
  EXPECT_EQ(host::reason(EACCES), "Permission denied");
  TempDir dir;
  // 256 characters is one more than the 255 that common file systems allow in a name.
  host::Fd fd = host::open_existing(dir / std::string(256, 'L'), O_RDONLY);
  EXPECT_FALSE(fd);
  // Uses the errno of the failed open above, so no call that could change it may come in between.
  EXPECT_EQ(host::open_refusal(errno), "cannot be opened (File name too long)");
  EXPECT_EQ(host::open_refusal(ENOENT), "file not found");
}

} // namespace
