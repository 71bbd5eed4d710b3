/*
 * Checks the support code under the record tools: byte order, console text, error numbers, record
 * updates, locking and the opening of inputs. An add opens a LockedRecord, begins an AppendTxn on
 * it, writes the entry through the locked descriptor and then commits or aborts. A ReplaceTxn
 * instead takes the new content through a descriptor of its own and touches the target at commit.
 * Killed runs and rival processes are played by forked children that leave through _exit, so their
 * destructors do not run. Directory listings afterwards show whether anything was left behind.
 */
#include "formats/le.hpp"
#include "host/console.hpp"
#include "host/dos_error.hpp"
#include "host/fd.hpp"
#include "host/record_update.hpp"
#include "support/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace testing_support;

TEST(LittleEndian, FieldsRoundTripWithSign) {
  std::uint8_t b[8] = {};
  formats::put_u16(b, 0xFFFE);
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[1], 0xFF);
  // The same two bytes read as signed: 65534 - 65536 = -2. Below, 0x80000001 likewise becomes 1 -
  // 2^31 = -2147483647.
  EXPECT_EQ(formats::get_i16(b), -2);
  formats::put_u32(b, 0x80000001u);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[3], 0x80);
  EXPECT_EQ(formats::get_i32(b), -2147483647);
  formats::put_u64(b, 0x0102030405060708ull);
  EXPECT_EQ(formats::get_u64(b), 0x0102030405060708ull);
}

TEST(Console, OwnTextGoesRawToAFile) {
  TempDir dir;
  std::string path = dir / "out";
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(host::put_own(f, host::record_banner(" T ")));
  // Closing flushes the stdio buffer; before that the bytes may not be in the file yet.
  std::fclose(f);
  // The middle line is not padded to the 77 of the rules: 12 + 10 + 7 marks, the text, then 3
  // marks.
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
  // An empty result means the byte has no special form.
  EXPECT_TRUE(host::cp437_utf8('A').empty());
}

// The operation counts as well as the errno: EIO gives 161 for a read but 160 for a write.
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

// A plan for an add to "HEAD0123": the counted entries end at 8, bytes 4 and 5 go from "01"
// to "99" as the commit.
host::AppendPlan small_plan() {
  // Old and new head bytes have the same length, so the commit overwrites in place and moves
  // nothing: "HEAD0123" becomes "HEAD9923".
  host::AppendPlan plan;
  plan.counted_end = 8;
  plan.head_offset = 4;
  plan.old_head = {'0', '1'};
  plan.new_head = {'9', '9'};
  return plan;
}

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // directory_iterator promises no order, so the names are sorted before they are compared with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Runs body in a child process that then dies without cleaning up, as a killed run does.
void in_killed_child(const std::function<bool()> &body) {
  // The child works on a copy of the memory, so only its files and its exit status reach the
  // parent. That is why body reports through its return value and not through test assertions.
  pid_t pid = fork();
  if (pid == 0)
    _exit(body() ? 0 : 2);
  int raw = 0;
  waitpid(pid, &raw, 0);
  ASSERT_EQ(WEXITSTATUS(raw), 0);
}

// One add through the transaction: the entry at the descriptor's position, then the commit
// (without it, the run is to die in the middle: nothing is undone on the way out).
bool add(const std::string &rec, const std::string &entry, bool commit = true) {
  host::LockedRecord locked;
  // Held by a plain pointer so that its destructor can be skipped: without a commit it is left
  // undeleted on purpose. With one it is deleted while locked still has the file open.
  auto *txn = new host::AppendTxn;
  // The order is fixed: begin needs the lock and leaves the descriptor at the end of the counted
  // entries, so the write lands there. The chain stops at the first failure.
  bool ok = locked.open(rec, O_RDWR) && txn->begin(locked, small_plan()) &&
            host::write_all(locked.fd(), entry.data(), entry.size()) && (!commit || txn->commit());
  if (commit)
    delete txn;
  return ok;
}

} // namespace

TEST(AppendTxn, TheCountersCommitAndWhatNoCounterCoversIsCutFirst) {
  TempDir dir;
  std::string rec = dir / "REC";
  // Behind the counted entries: what a cut add left, of any length.
  for (const char *tail : {"", "e", "half-written entry"}) {
    write_file(rec, std::string("HEAD0123") + tail);
    ASSERT_TRUE(add(rec, "entry")) << std::strerror(errno);
    // With the tail "e", begin cuts "HEAD0123e" back to 8 bytes, the entry goes in at offset 8,
    // and the commit turns 01 into 99.
    EXPECT_EQ(read_file(rec), "HEAD9923entry") << tail;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"REC"}) << tail;
  }
}

TEST(AppendTxn, AbortCutsTheEntryOffAndTheCountersStay) {
  TempDir dir;
  std::string rec = dir / "REC";
  write_file(rec, "HEAD0123");
  {
    host::LockedRecord locked;
    ASSERT_TRUE(locked.open(rec, O_RDWR));
    // Declared after locked and so destroyed before it, while the descriptor is still open.
    host::AppendTxn txn;
    ASSERT_TRUE(txn.begin(locked, small_plan()));
    ASSERT_TRUE(host::write_all(locked.fd(), "entry", 5));
    EXPECT_TRUE(txn.abort());
  }
  EXPECT_EQ(read_file(rec), "HEAD0123");
}

// A write that fails under a file size limit is cut back at once; cutting writes nothing.
TEST(AppendTxn, AFailedWriteIsCutBack) {
  TempDir dir;
  std::string rec = dir / "REC";
  write_file(rec, "HEAD0123");
  in_killed_child([&] {
    // By default the signal for exceeding the limit ends the process; ignored, it lets the write
    // fail with an error instead.
    host::ignore_file_size_signal();
    host::LockedRecord locked;
    host::AppendTxn txn;
    if (!locked.open(rec, O_RDWR) || !txn.begin(locked, small_plan()))
      return false;
    // The file has 8 bytes, so a limit of 10 leaves room for only 2 of the entry's 5. Cutting back
    // to 8 stays within the limit. The limit lasts as long as the process, which is why this runs
    // in a child.
    rlimit lim{10, 10};
    setrlimit(RLIMIT_FSIZE, &lim);
    bool refused = !host::write_all(locked.fd(), "entry", 5);
    return refused && txn.abort();
  });
  EXPECT_EQ(read_file(rec), "HEAD0123");
}

// Nothing is kept beside the file: a kill before the commit leaves the old record with bytes
// behind it that no counter covers, the same through every name, and the next add through any
// name cuts them. A rollback note of an earlier build stands beside it untouched.
TEST(AppendTxn, AKilledAddIsCutByTheNextAddThroughAnyNameAndOldNotesAreLeftAlone) {
  for (const char *via : {"REC", "SYM", "HARD"}) {
    TempDir dir;
    std::string rec = dir / "REC";
    write_file(rec, "HEAD0123");
    std::filesystem::create_directory(dir / "other");
    ASSERT_EQ(symlink("REC", (dir / "SYM").c_str()), 0);
    // The hard link lies in another folder, so anything looked up beside the name in use would
    // miss what stands beside REC.
    ASSERT_EQ(link(rec.c_str(), (dir / "other/HARD").c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat(rec.c_str(), &st), 0);
    std::string note = host::note_path_for(rec, st);
    write_file(note, "old size 0");
    in_killed_child([&] { return add(rec, "half", false); });
    // The entry's bytes are there but the counter still says 01, so a reader going by the counters
    // sees the old record.
    ASSERT_EQ(read_file(rec), "HEAD0123half");
    std::string name = std::string(via) == "HARD" ? dir / "other/HARD" : dir / via;
    ASSERT_TRUE(add(name, "entry")) << via;
    EXPECT_EQ(read_file(rec), "HEAD9923entry") << via;
    EXPECT_EQ(read_file(note), "old size 0") << via;
    int fd = open(rec.c_str(), O_RDONLY);
    EXPECT_EQ(host::inspect_note(rec, fd), host::NoteFinding::old) << via;
    close(fd);
  }
}

TEST(ReplaceTxn, TargetChangesOnlyOnCommit) {
  TempDir dir;
  std::string rec = dir / "REC";
  write_file(rec, "old");
  {
    host::ReplaceTxn txn;
    ASSERT_TRUE(txn.begin(rec));
    ASSERT_TRUE(host::write_all(txn.fd(), "new", 3));
    // Until it is whole the new file has no name, so a run stopped now (Ctrl-C at the code
    // name prompt, a kill) leaves nothing behind.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"REC"});
  }
  // The transaction went out of scope without a commit, and what was written to it is gone.
  EXPECT_EQ(read_file(rec), "old");
  {
    host::ReplaceTxn txn;
    ASSERT_TRUE(txn.begin(rec));
    ASSERT_TRUE(host::write_all(txn.fd(), "new", 3));
    ASSERT_TRUE(txn.commit());
  }
  EXPECT_EQ(read_file(rec), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"REC"})
      << "no temporary file may stay behind";
}

TEST(ReplaceTxn, ASymlinkStaysALinkAndItsTargetIsReplaced) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  write_file(dir / "sub/REC", "old");
  // A relative link target is resolved from the link's own folder, so this leads to sub/REC.
  // Renaming a new file over LNK itself would replace the link and leave sub/REC old.
  ASSERT_EQ(symlink("sub/REC", (dir / "LNK").c_str()), 0);
  host::ReplaceTxn txn;
  ASSERT_TRUE(txn.begin(dir / "LNK"));
  ASSERT_TRUE(host::write_all(txn.fd(), "new", 3));
  ASSERT_TRUE(txn.commit());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "LNK"));
  EXPECT_EQ(read_file(dir / "sub/REC"), "new");
  EXPECT_EQ(names_in(dir / "sub"), std::vector<std::string>{"REC"});
}

TEST(ReplaceTxn, AFileWithTwoNamesIsNotSplit) {
  TempDir dir;
  write_file(dir / "REC", "old");
  ASSERT_EQ(link((dir / "REC").c_str(), (dir / "HARD").c_str()), 0);
  host::ReplaceTxn txn;
  // Renaming a new file over REC would leave HARD with the old content, so begin refuses before
  // anything is written.
  EXPECT_FALSE(txn.begin(dir / "REC"));
  EXPECT_EQ(txn.fault(), host::ReplaceFault::hard_links);
  EXPECT_EQ(read_file(dir / "REC"), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"HARD", "REC"}));
}

TEST(ReplaceTxn, LongNamesAreReplacedWithoutALeftover) {
  // File systems commonly allow 255 bytes in a name, so at the upper end there is no room to
  // append a suffix for a temporary name.
  for (std::size_t length : {200, 239, 247, 255}) {
    TempDir dir;
    std::string rec = dir / std::string(length, 'n');
    write_file(rec, "old");
    host::ReplaceTxn txn;
    ASSERT_TRUE(txn.begin(rec)) << length << ": " << host::refusal(txn);
    ASSERT_TRUE(host::write_all(txn.fd(), "new", 3));
    ASSERT_TRUE(txn.commit()) << length << ": " << host::refusal(txn);
    EXPECT_EQ(read_file(rec), "new") << length;
    EXPECT_EQ(names_in(dir.path()).size(), 1u) << length;
  }
}

TEST(CompanionName, AlwaysFitsAndStaysApartForDifferentNames) {
  std::string a = "/tmp/" + std::string(250, 'a');
  // The two names differ only in their last character. With the 17-byte suffix they would come to
  // 267 bytes, so they must be shortened, and simply cutting off the end would make them equal.
  std::string b = "/tmp/" + std::string(249, 'a') + "b";
  std::string na = host::companion_name(a, ".new-123456789abc");
  std::string nb = host::companion_name(b, ".new-123456789abc");
  // Takes off the 5 characters of "/tmp/", as the limit applies to the file name alone.
  EXPECT_LE(na.size() - 5, 255u);
  EXPECT_NE(na, nb);
  EXPECT_EQ(host::companion_name("/tmp/REC", ".x"), "/tmp/REC.x");
}

TEST(RecordLock, SecondHolderWaitsForTheFirstWhateverNameEachUses) {
  for (const char *second : {"REC", "SYM", "HARD"}) {
    TempDir dir;
    std::string rec = dir / "REC";
    write_file(rec, "R");
    ASSERT_EQ(symlink("REC", (dir / "SYM").c_str()), 0);
    ASSERT_EQ(link(rec.c_str(), (dir / "HARD").c_str()), 0);
    std::string log = dir / "log";
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    if (pid == 0) {
      host::LockedRecord lock;
      if (!lock.open(rec, O_RDONLY))
        _exit(2);
      char c = 1;
      // Sent only once the lock is held, so the parent cannot try for it first.
      if (write(pipefd[1], &c, 1) != 1)
        _exit(3);
      // Gives the parent time to reach its own open. If the lock did not hold it back, B would be
      // logged before A.
      usleep(200 * 1000);
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (write(fd, "A", 1) != 1)
        _exit(4);
      close(fd);
      // The kernel closes the descriptors when the process ends, which releases the lock; A is
      // already in the log by then.
      _exit(0);
    }
    char c;
    ASSERT_EQ(read(pipefd[0], &c, 1), 1);
    close(pipefd[0]);
    close(pipefd[1]);
    {
      host::LockedRecord lock;
      // Waits here until the child is gone. All three names lead to one file, so the lock has to
      // belong to the file and not to its path.
      ASSERT_TRUE(lock.open(dir / second, O_RDONLY));
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ASSERT_EQ(write(fd, "B", 1), 1);
      close(fd);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    EXPECT_EQ(read_file(log), "AB") << second;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"HARD", "REC", "SYM", "log"}));
  }
}

TEST(OpenInput, APipeIsReadToItsEndAndFoldersAndDevicesAreRefused) {
  TempDir dir;
  std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // More than a Linux pipe holds by default, so the writer can finish only while the other side is
  // reading.
  std::string sent = random_bytes(300000, 5);
  // Opening a FIFO blocks until the other end is opened too, so writer and reader have to be
  // separate processes.
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(fifo.c_str(), O_WRONLY);
    _exit(host::write_all(fd, sent.data(), sent.size()) ? 0 : 1);
  }
  host::Input in = host::open_input(fifo, dir.path());
  int raw = 0;
  // Must come after open_input: waiting first would hang, with the child blocked on a FIFO that
  // nobody reads.
  waitpid(pid, &raw, 0);
  ASSERT_TRUE(in.fd) << host::input_refusal(in);
  // A pipe has no size and cannot be read at an offset, so the descriptor has to be a regular file
  // holding what was read. The listing below shows that this file leaves no name in the folder.
  ASSERT_EQ(host::file_size(in.fd.get()), static_cast<long long>(sent.size()));
  std::string got(sent.size(), '\0');
  ASSERT_TRUE(host::pread_exact(in.fd.get(), got.data(), got.size(), 0));
  EXPECT_EQ(got, sent);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fifo"});

  struct Case {
    std::string path;
    host::InputFault fault;
    const char *words;
  } cases[] = {
      {dir.path(), host::InputFault::folder, "is a folder"},
      {"/dev/zero", host::InputFault::device, "is a device, not a file"},
      {dir / "missing", host::InputFault::open, "file not found"},
  };
  for (const Case &c : cases) {
    host::Input refused = host::open_input(c.path, dir.path());
    // A refused input has no descriptor but keeps its fault, from which input_refusal makes the
    // words.
    EXPECT_FALSE(refused.fd) << c.path;
    EXPECT_EQ(refused.fault, c.fault) << c.path;
    EXPECT_EQ(host::input_refusal(refused), c.words) << c.path;
  }
}
