// A hostile user's attacks on the record tools: one file under two names, notes planted or
// left stale, the user's own files under companion names, protected files, FIFOs and pipes,
// long names, another tool's record file. After each, no byte of any file in the folder may be
// lost: every file is as it was, except the record file, which holds the whole change.
#include "add_kinds.hpp"
#include "figures.hpp"
#include "host/fd.hpp"
#include "host/record_update.hpp"
#include "support/files.hpp"
#include "support/record_bytes.hpp"
#include "support/records.hpp"
#include "support/run.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

using namespace testing_support;
using reliability::add_kinds;
using reliability::AddKind;
using reliability::new_file_kinds;
using reliability::record_figure;

namespace {

using Snapshot = std::map<std::string, std::string>;

// The snapshot without the record file and what a run may leave on purpose.
Snapshot others(Snapshot files, const std::string &record) {
  files.erase(record);
  files.erase("VELMORAK.$$$");
  return files;
}

std::string note_of(const std::string &record) {
  struct stat st {};
  EXPECT_EQ(stat(record.c_str(), &st), 0) << record;
  return host::note_path_for(host::resolve_links(record), st);
}

RunResult run_tool(const AddKind &kind, const TempDir &dir, std::vector<std::string> args,
                   const std::string &record, int uid = -1) {
  args.back() = record;
  RunOptions o;
  o.cwd = dir.path();
  o.stdin_data = reliability::typed_for(kind);
  o.timeout_seconds = 20;
  o.run_as_uid = uid;
  return run(tool_path(kind.tool), args, o);
}

// A failure line: the tools' lines say "error", or, for the map tool's inputs, start with the
// input's kind.
bool is_failure_line(const std::string &line) {
  return line.find("error") != std::string::npos || line.rfind("MAP file ", 0) == 0 ||
         line.rfind("TILE file ", 0) == 0;
}

std::vector<std::string> lines_of(const std::string &out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  return lines;
}

// The failure lines of a run (the compressing add says first that the picture was compressed,
// the image tool prompts for the code name on the line that then fails).
int error_lines(const std::string &out) {
  auto lines = lines_of(out);
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), is_failure_line));
}

bool ends_with_error_line(const std::string &out) {
  auto lines = lines_of(out);
  return !out.empty() && out.back() == '\n' && is_failure_line(lines.back());
}

// An add that writes the record file anew cannot keep a second hard link whole.
bool replaces_record(const AddKind &kind) {
  return kind.makes_new_file || std::string(kind.name).find("in front") != std::string::npos;
}

// The record file as the add leaves it when nothing interferes.
std::string clean_result(const AddKind &kind, const TempDir &dir,
                         const std::vector<std::string> &args) {
  std::string before = read_file(dir / "REC");
  write_file(dir / "CLEAN", before);
  RunResult r = run_tool(kind, dir, args, "CLEAN");
  EXPECT_EQ(r.status, 0) << kind.name << r.out;
  std::string clean = read_file(dir / "CLEAN");
  std::filesystem::remove(dir / "CLEAN");
  return clean;
}

// Tallies an attack: runs, and runs after which some file had lost bytes.
struct Tally {
  const char *figure;
  int runs = 0, damaged = 0;
  void count(bool intact) {
    ++runs;
    damaged += intact ? 0 : 1;
  }
  ~Tally() {
    record_figure(std::string(figure) + "_runs", runs);
    record_figure(std::string(figure) + "_damaged_files", damaged);
  }
};

// A refused run: status 1, one line after the banner naming the record, and the folder as it
// was.
void expect_refused(Tally &tally, const RunResult &r, const Snapshot &before, const TempDir &dir,
                    const std::string &what) {
  Snapshot after = snapshot(dir.path());
  bool intact = others(after, "") == others(before, "");
  tally.count(intact);
  EXPECT_EQ(r.status, 1) << what << r.out;
  EXPECT_EQ(error_lines(r.out), 1) << what << r.out;
  EXPECT_TRUE(ends_with_error_line(r.out)) << what << r.out;
  EXPECT_TRUE(intact) << what << r.out;
}

} // namespace

// Adds through a name, a symlink and a hard link of one file at once: one lock, so all land.
TEST(Links, AddsThroughEveryNameOfOneFileAllLand) {
  Tally tally{"attack_links"};
  for (const AddKind &kind : add_kinds()) {
    TempDir dir;
    kind.prepare(dir);
    ASSERT_EQ(symlink("REC", (dir / "SYM").c_str()), 0);
    const bool hard = !replaces_record(kind);
    if (hard) {
      ASSERT_EQ(link((dir / "REC").c_str(), (dir / "HARD").c_str()), 0);
    }
    const std::size_t before = kind.entries(read_file(dir / "REC")).size();
    std::vector<std::string> expected;
    std::vector<pid_t> pids;
    const char *names[] = {"REC", "SYM", hard ? "HARD" : "REC"};
    std::vector<std::vector<std::string>> all;
    for (int i = 0; i < 9; ++i) {
      auto args = kind.make_add(dir, std::min<std::size_t>(200000 + 3000 * i, kind.max_input),
                                static_cast<std::uint32_t>(300 + i));
      args.back() = names[i % 3];
      expected.push_back(kind.expected_entry(dir, args));
      all.push_back(args);
    }
    for (const auto &args : all) {
      RunOptions o;
      o.cwd = dir.path();
      o.stdin_data = reliability::typed_for(kind);
      pids.push_back(spawn(tool_path(kind.tool), args, o));
    }
    for (pid_t pid : pids)
      EXPECT_EQ(wait_for(pid), 0) << kind.name;
    std::string now = read_file(dir / "REC");
    auto entries = kind.entries(now);
    bool whole = kind.consistent(now) && entries.size() == before + 9;
    for (const auto &e : expected)
      whole = whole && std::count(entries.begin(), entries.end(), e) == 1;
    tally.count(whole);
    EXPECT_TRUE(whole) << kind.name << ": " << entries.size() << " entries";
    if (hard) {
      EXPECT_EQ(read_file(dir / "HARD"), now) << kind.name;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "SYM")) << kind.name;
  }
}

// An add killed on one name is undone, or kept whole, by the next run on another name.
TEST(Links, AKilledAddIsUndoneWhicheverNameTheNextRunUses) {
  Tally tally{"attack_links_killed"};
  std::mt19937 rng(static_cast<std::uint32_t>(std::random_device{}()));
  for (const AddKind &kind : add_kinds()) {
    TempDir dir;
    kind.prepare(dir);
    ASSERT_EQ(symlink("REC", (dir / "SYM").c_str()), 0);
    const bool hard = !replaces_record(kind);
    if (hard) {
      ASSERT_EQ(link((dir / "REC").c_str(), (dir / "HARD").c_str()), 0);
    }
    auto args = kind.make_add(dir, std::min<std::size_t>(4u << 20, kind.max_input), 41);
    const std::string entry = kind.expected_entry(dir, args);
    for (int i = 0; i < 6; ++i) {
      std::string start = read_file(dir / "REC");
      std::size_t before = kind.entries(start).size();
      RunOptions o;
      o.cwd = dir.path();
      o.stdin_data = reliability::typed_for(kind);
      std::uniform_int_distribution<long> delay(0, 30000);
      pid_t pid = spawn(tool_path(kind.tool), args, o);
      usleep(static_cast<useconds_t>(delay(rng)));
      kill(pid, SIGKILL);
      wait_for(pid);
      RunResult next = run_tool(kind, dir, args, i % 2 || !hard ? "SYM" : "HARD");
      ASSERT_EQ(next.status, 0) << kind.name << next.out;
      std::string now = read_file(dir / "REC");
      auto entries = kind.entries(now);
      bool whole =
          kind.consistent(now) && (entries.size() == before + 1 || entries.size() == before + 2);
      whole = whole && std::all_of(entries.begin() + static_cast<long>(before), entries.end(),
                                   [&](const std::string &e) { return e == entry; });
      tally.count(whole);
      EXPECT_TRUE(whole) << kind.name << " round " << i;
    }
  }
}

// Whatever stands where earlier builds kept a rollback note (a note that says "old size 0",
// one that matches the tail, an empty file, a FIFO, a link) is no part of an add now: the add
// lands whole, and the planted file stays as it was.
TEST(PlantedNotes, FilesUnderTheOldNoteNameAreIgnored) {
  Tally tally{"attack_planted_notes"};
  for (const AddKind &kind : add_kinds()) {
    for (const char *plant : {"old size 0", "empty", "fifo", "symlink"}) {
      SCOPED_TRACE(std::string(kind.name) + ", " + plant);
      TempDir dir;
      kind.prepare(dir);
      auto args = kind.make_add(dir, 3000, 51);
      std::string rec = dir / "REC";
      std::string expected = clean_result(kind, dir, args);
      std::string note = note_of(rec);
      std::string plant_kind = plant;
      if (plant_kind == "old size 0") {
        write_file(note, std::string("VRB2") + std::string(48, '\0'));
      } else if (plant_kind == "empty") {
        write_file(note, "");
      } else if (plant_kind == "fifo") {
        ASSERT_EQ(mkfifo(note.c_str(), 0644), 0);
      } else {
        write_file(dir / "elsewhere", "bytes of another file");
        ASSERT_EQ(symlink("elsewhere", note.c_str()), 0);
      }
      Snapshot before = snapshot(dir.path());
      RunResult r = run_tool(kind, dir, args, "REC");
      EXPECT_EQ(r.status, 0) << r.out;
      Snapshot after = snapshot(dir.path());
      bool intact = others(after, "REC") == others(before, "REC") && read_file(rec) == expected;
      tally.count(intact);
      EXPECT_TRUE(intact) << r.out;
    }
  }
}

// A file that does not begin with an image record's signature is not added to, whatever its
// bytes 4378 and 4379 read as: a text file beside an old note, and a picture given in the
// record's place (the arguments swapped).
TEST(PlantedNotes, AFileThatIsNoImageRecordIsNeverAddedTo) {
  Tally tally{"attack_note_beside_any_file"};
  TempDir dir;
  std::string text = random_bytes(5000, 61);
  text[4378] = 0x01;
  text[4379] = 0x02;
  write_file(dir / "notes.txt", text);
  write_file(dir / "notes.txt.rollback", std::string("VRBK") + std::string(40, '\0'));
  write_file(dir / "pic", bytes({2, 0, 2, 0, 1, 2, 3, 4}));
  write_file(dir / "hero.pic", bytes({70, 0, 70, 0}) + random_bytes(4900, 62));
  ASSERT_EQ(run_tool_in(dir.path(), "picbind", {"-n", "pic", "IMAGES.REC"}, "N\n").status, 0);
  for (std::vector<std::string> args : {std::vector<std::string>{"-a", "pic", "notes.txt"},
                                        std::vector<std::string>{"-a", "IMAGES.REC", "hero.pic"}}) {
    Snapshot before = snapshot(dir.path());
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_data = "N\n";
    RunResult r = run(tool_path("picbind"), args, o);
    expect_refused(tally, r, before, dir, args.back());
    EXPECT_NE(r.out.find("does not begin with an image record's signature"), std::string::npos)
        << r.out;
  }
}

// for nothing and leaves every byte of them.
TEST(CompanionNames, UserFilesUnderCompanionNamesAreLeftAlone) {
  Tally tally{"attack_companion_names"};
  std::vector<AddKind> kinds = add_kinds();
  kinds.insert(kinds.end(), new_file_kinds().begin(), new_file_kinds().end());
  for (const AddKind &kind : kinds) {
    TempDir dir;
    kind.prepare(dir);
    auto args = kind.make_add(dir, 20000, 71);
    std::string expected = clean_result(kind, dir, args);
    for (const char *name :
         {"REC.lock", "REC.rollback", "REC.rollback.new", "REC.new-000000000000",
          "VELMORAK.$$$.new-000000000000", ".velmorak-0000000000000001-0000000000000002.part"})
      write_file(dir / name, std::string("user data of ") + name);
    Snapshot before = snapshot(dir.path());
    RunResult r = run_tool(kind, dir, args, "REC");
    ASSERT_EQ(r.status, 0) << kind.name << r.out;
    Snapshot after = snapshot(dir.path());
    bool intact =
        others(after, "REC") == others(before, "REC") && read_file(dir / "REC") == expected;
    tally.count(intact);
    EXPECT_TRUE(intact) << kind.name;
    if (std::string(kind.tool) == "picbind") {
      RunResult listed = run(tool_path("picbind"), {"-l", dir / "REC"});
      EXPECT_EQ(listed.status, 0);
      tally.count(snapshot(dir.path()) == after);
      EXPECT_EQ(snapshot(dir.path()), after) << "listing";
    }
  }
}

// A new file over a record: a symlink keeps pointing at the record, which is replaced; a record
// with two names, or one the user may not write, is refused.
TEST(Protected, NewFilesRespectLinksAndPermissions) {
  Tally tally{"attack_protected"};
  for (const AddKind &kind : new_file_kinds()) {
    SCOPED_TRACE(kind.name);
    {
      TempDir dir;
      kind.prepare(dir);
      auto args = kind.make_add(dir, 5000, 81);
      std::string expected = clean_result(kind, dir, args);
      ASSERT_EQ(symlink("REC", (dir / "SYM").c_str()), 0);
      Snapshot before = snapshot(dir.path());
      RunResult r = run_tool(kind, dir, args, "SYM");
      EXPECT_EQ(r.status, 0) << r.out;
      bool intact = others(snapshot(dir.path()), "REC") == others(before, "REC") &&
                    read_file(dir / "REC") == expected;
      tally.count(intact);
      EXPECT_TRUE(intact) << "through a symlink";
    }
    {
      TempDir dir;
      kind.prepare(dir);
      auto args = kind.make_add(dir, 5000, 82);
      ASSERT_EQ(link((dir / "REC").c_str(), (dir / "HARD").c_str()), 0);
      Snapshot before = snapshot(dir.path());
      RunResult r = run_tool(kind, dir, args, "REC");
      expect_refused(tally, r, before, dir, "two names");
      EXPECT_NE(r.out.find("more than one name"), std::string::npos) << r.out;
    }
    {
      TempDir dir;
      kind.prepare(dir);
      auto args = kind.make_add(dir, 5000, 83);
      chmod(dir.path().c_str(), 0777);
      if (geteuid() == 0)
        if (std::string why = cannot_run_as(65534, dir.path()); !why.empty())
          GTEST_SKIP() << "write-protected record: " << why;
      for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        chmod(e.path().c_str(), 0444);
      Snapshot before = snapshot(dir.path());
      RunResult r = run_tool(kind, dir, args, "REC", geteuid() == 0 ? 65534 : -1);
      expect_refused(tally, r, before, dir, "write-protected");
      EXPECT_NE(r.out.find("cannot be replaced (Permission denied)"), std::string::npos) << r.out;
    }
  }
}

// FIFOs and pipes: an input is read to its end and stored whole; a device or a folder as
// input is refused; a FIFO where the note goes is covered by PlantedNotes.
TEST(Fifos, PipedInputsAreStoredWholeAndDevicesRefused) {
  Tally tally{"attack_fifos"};
  for (const AddKind &kind : add_kinds()) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    kind.prepare(dir);
    auto args = kind.make_add(dir, 70000, 91);
    std::string expected = clean_result(kind, dir, args);
    // Every input becomes a FIFO fed by a writer of its own.
    std::vector<pid_t> writers;
    auto fed = args;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
      std::string bytes_in = read_file(dir / args[i]);
      std::string fifo = "fifo" + std::to_string(i);
      ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0644), 0);
      fed[i] = fifo;
      pid_t pid = fork();
      if (pid == 0) {
        int fd = open((dir / fifo).c_str(), O_WRONLY);
        _exit(host::write_all(fd, bytes_in.data(), bytes_in.size()) ? 0 : 1);
      }
      writers.push_back(pid);
    }
    Snapshot before = snapshot(dir.path());
    RunResult r = run_tool(kind, dir, fed, "REC");
    for (pid_t pid : writers) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(r.status, 0) << r.out;
    bool intact = others(snapshot(dir.path()), "REC") == others(before, "REC") &&
                  read_file(dir / "REC") == expected;
    tally.count(intact);
    EXPECT_TRUE(intact) << "from FIFOs";

    for (const char *bad : {"/dev/zero", "/dev/null", "."}) {
      auto refused = args;
      refused[1] = bad;
      Snapshot start = snapshot(dir.path());
      RunResult rr = run_tool(kind, dir, refused, "REC");
      expect_refused(tally, rr, start, dir, bad);
      EXPECT_NE(rr.out.find(std::string(bad) == "." ? "is a folder" : "is a device"),
                std::string::npos)
          << rr.out;
    }
  }
}

TEST(Fifos, StandardInputAsTheSoundIsStoredWhole) {
  Tally tally{"attack_stdin_input"};
  TempDir dir;
  write_file(dir / "m0", random_bytes(100, 1));
  RunOptions o;
  o.cwd = dir.path();
  ASSERT_EQ(run(tool_path("tunebind"), {"-n", "m0", "REC"}, o).status, 0);
  o.stdin_data = random_bytes(5000, 2);
  RunResult r = run(tool_path("tunebind"), {"-w", "/dev/stdin", "REC"}, o);
  EXPECT_EQ(r.status, 0) << r.out;
  SoundRecord rec = read_sound_record(read_file(dir / "REC"));
  bool whole = rec.consistent() && rec.wavs.size() == 1 && rec.wavs[0] == o.stdin_data;
  tally.count(whole);
  EXPECT_TRUE(whole);
}

// Record names up to the longest the system takes work for every step; a longer one is
// reported as too long.
TEST(LongNames, RecordNamesUpToTheLimitWorkAndLongerOnesAreNamedAsSuch) {
  Tally tally{"attack_long_names"};
  for (const AddKind &kind : add_kinds()) {
    for (std::size_t length : {239, 243, 247, 252, 255}) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(length));
      TempDir dir;
      kind.prepare(dir);
      auto args = kind.make_add(dir, 3000, 101);
      std::string expected = clean_result(kind, dir, args);
      std::string name(length, 'L');
      std::filesystem::rename(dir / "REC", dir / name);
      Snapshot before = snapshot(dir.path());
      RunResult r = run_tool(kind, dir, args, name);
      EXPECT_EQ(r.status, 0) << r.out;
      bool intact = others(snapshot(dir.path()), name) == others(before, name) &&
                    read_file(dir / name) == expected;
      tally.count(intact);
      EXPECT_TRUE(intact);
      if (std::string(kind.tool) == "picbind") {
        RunResult listed = run(tool_path("picbind"), {"-l", dir / name});
        EXPECT_EQ(listed.status, 0) << listed.out;
      }
    }
    TempDir dir;
    kind.prepare(dir);
    auto args = kind.make_add(dir, 3000, 102);
    Snapshot before = snapshot(dir.path());
    RunResult r = run_tool(kind, dir, args, std::string(256, 'L'));
    expect_refused(tally, r, before, dir, "256 bytes");
    EXPECT_NE(r.out.find("File name too long"), std::string::npos) << r.out;
  }
}

TEST(LongNames, NewFilesOfTheLongestNamesAreMade) {
  Tally tally{"attack_long_new_names"};
  for (const AddKind &kind : new_file_kinds()) {
    TempDir dir;
    kind.prepare(dir);
    auto args = kind.make_add(dir, 3000, 103);
    std::string expected = clean_result(kind, dir, args);
    for (std::size_t length : {239, 247, 255}) {
      std::string name(length, 'N');
      RunResult r = run_tool(kind, dir, args, name);
      EXPECT_EQ(r.status, 0) << kind.name << " " << length << r.out;
      bool made = read_file(dir / name) == expected;
      tally.count(made);
      EXPECT_TRUE(made) << kind.name << " " << length;
      std::filesystem::remove(dir / name);
    }
  }
}

// Another tool's record file given by mistake is refused whole, the listing included.
TEST(OtherKinds, RecordsOfAnotherToolAreRefused) {
  Tally tally{"attack_other_kinds"};
  TempDir dir;
  write_file(dir / "pic", bytes({2, 0, 2, 0, 1, 2, 3, 4}));
  write_file(dir / "m0", random_bytes(6000, 3));
  RunOptions o;
  o.cwd = dir.path();
  ASSERT_EQ(run(tool_path("tunebind"), {"-n", "m0", "SOUNDS"}, o).status, 0);
  write_file(dir / "MAPS", std::string("VELMORAK [MAP&TILE FILE]\x1A") + random_bytes(5000, 4));
  write_file(dir / "t", le16(16) + le16(16) + le16(1) + "\x7F" + random_bytes(256, 5));
  write_file(dir / "m", le16(2) + le16(2) + "abcd");
  o.stdin_data = "N\n";
  ASSERT_EQ(run(tool_path("picbind"), {"-n", "pic", "IMAGES"}, o).status, 0);
  struct Case {
    const char *tool;
    std::vector<std::string> args;
    const char *kind;
  } cases[] = {
      {"picbind", {"-a", "pic", "SOUNDS"}, "sound"},
      {"picbind", {"-ac", "pic", "MAPS"}, "map"},
      {"picbind", {"-l", "SOUNDS"}, "sound"},
      {"picbind", {"-l", "MAPS"}, "map"},
      {"mapbind", {"-a", "t", "m", "SOUNDS"}, "sound"},
      {"mapbind", {"-a", "t", "m", "IMAGES"}, "image"},
  };
  for (const Case &c : cases) {
    Snapshot before = snapshot(dir.path());
    RunResult r = run(tool_path(c.tool), c.args, o);
    Snapshot after = snapshot(dir.path());
    after.erase("VELMORAK.$$$");
    before.erase("VELMORAK.$$$");
    bool intact = after == before;
    tally.count(intact);
    EXPECT_TRUE(intact) << c.tool << " " << c.args.back();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(std::string("is a ") + c.kind + " record file"), std::string::npos)
        << r.out;
  }
}

TEST(Fifos, TheByteListOfAFifoIsTheByteListOfItsBytes) {
  Tally tally{"attack_fifo_byte_list"};
  TempDir dir;
  std::string sent = random_bytes(70000, 7);
  write_file(dir / "in", sent);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open((dir / "fifo").c_str(), O_WRONLY);
    _exit(host::write_all(fd, sent.data(), sent.size()) ? 0 : 1);
  }
  RunOptions o;
  o.cwd = dir.path();
  RunResult piped = run(tool_path("numcast"), {"fifo", "from-fifo", "16"}, o);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  RunResult plain = run(tool_path("numcast"), {"in", "from-file", "16"}, o);
  EXPECT_EQ(piped.status, 0) << piped.out;
  EXPECT_EQ(piped.out, plain.out);
  bool same = read_file(dir / "from-fifo") == read_file(dir / "from-file");
  tally.count(same);
  EXPECT_TRUE(same);
}

namespace {

const AddKind &kind_named(const std::string &name) {
  for (const AddKind &kind : add_kinds())
    if (name == kind.name)
      return kind;
  ADD_FAILURE() << "no add kind " << name;
  return add_kinds().front();
}

// An image record with one entry and a picture of zero runs, in the folder.
void image_record_and_picture(const TempDir &dir) {
  write_file(dir / "first.pic", bytes({4, 0, 2, 0}) + random_bytes(8, 1));
  write_file(dir / "pic", bytes({40, 0, 30, 0}) + random_bytes(1200, 2, 0.6));
  ASSERT_EQ(run_tool_in(dir.path(), "picbind", {"-n", "first.pic", "REC"}, "FIRST\n").status, 0);
}

// What picbind -ac of the picture makes of the record, where nothing interferes.
std::string compressed_add(const TempDir &dir) {
  TempDir clean;
  write_file(clean / "REC", read_file(dir / "REC"));
  write_file(clean / "pic", read_file(dir / "pic"));
  EXPECT_EQ(run_tool_in(clean.path(), "picbind", {"-ac", "pic", "REC"}, "ENTRY\n").status, 0);
  return read_file(clean / "REC");
}

} // namespace

// A record that is also one of the run's inputs (the same file under its own name, a link, or
// arguments given the other way round) is refused before anything is written.
TEST(SameFile, ARecordThatIsAlsoAnInputIsRefused) {
  Tally tally{"attack_record_is_input"};
  struct Case {
    const char *kind;
    std::function<std::vector<std::string>(const TempDir &, std::vector<std::string>)> args;
  } cases[] = {
      {"picbind plain",
       [](const TempDir &, auto a) {
         return std::vector<std::string>{a[0], "REC", "REC"};
       }},
      {"picbind compressed",
       [](const TempDir &d, auto a) {
         EXPECT_EQ(link((d / "REC").c_str(), (d / "LNK").c_str()), 0);
         return std::vector<std::string>{a[0], "LNK", "REC"};
       }},
      {"tunebind MOD",
       [](const TempDir &, auto a) {
         return std::vector<std::string>{a[0], "REC", "REC"};
       }},
      {"tunebind WAV",
       [](const TempDir &d, auto a) {
         EXPECT_EQ(symlink("REC", (d / "SYM").c_str()), 0);
         return std::vector<std::string>{a[0], "SYM", "REC"};
       }},
      {"mapbind",
       [](const TempDir &, auto a) {
         return std::vector<std::string>{a[0], a[1], "REC", "REC"};
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    const AddKind &kind = kind_named(c.kind);
    TempDir dir;
    kind.prepare(dir);
    std::vector<std::string> args = c.args(dir, kind.make_add(dir, 3000, 101));
    Snapshot before = snapshot(dir.path());
    RunResult r = run_tool(kind, dir, args, "REC");
    expect_refused(tally, r, before, dir, c.kind);
    EXPECT_NE(r.out.find("REC error :REC is also"), std::string::npos) << r.out;
  }
}

// The scratch file VELMORAK.$$$ is written in place only when it is a plain file of the running
// user and not the picture being added; else a fresh file takes the name. Where the folder
// keeps the name from being taken (another user's file in a sticky folder), the add is refused
// in one line and nothing is written.
TEST(Scratch, TheScratchFileIsNeverThePictureNorAnotherUsersFile) {
  Tally tally{"attack_scratch_file"};
  for (const char *how : {"the picture itself", "a symlink to it"}) {
    SCOPED_TRACE(how);
    TempDir dir;
    image_record_and_picture(dir);
    std::string expected = compressed_add(dir);
    std::filesystem::rename(dir / "pic", dir / "VELMORAK.$$$");
    std::string picture = "VELMORAK.$$$";
    if (std::string(how) != "the picture itself") {
      ASSERT_EQ(symlink("VELMORAK.$$$", (dir / "pic").c_str()), 0);
      picture = "pic";
    }
    RunResult r = run_tool_in(dir.path(), "picbind", {"-ac", picture, "REC"}, "ENTRY\n");
    EXPECT_EQ(r.status, 0) << r.out;
    bool whole = read_file(dir / "REC") == expected;
    tally.count(whole);
    EXPECT_TRUE(whole) << "the entry was read from the file being written";
  }
  if (geteuid() != 0)
    GTEST_SKIP() << "files of other users need root";
  {
    TempDir dir;
    image_record_and_picture(dir);
    std::string expected = compressed_add(dir);
    write_file(dir / "VELMORAK.$$$", "another user's file, mode 666");
    ASSERT_EQ(chown((dir / "VELMORAK.$$$").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((dir / "VELMORAK.$$$").c_str(), 0666), 0);
    RunResult r = run_tool_in(dir.path(), "picbind", {"-ac", "pic", "REC"}, "ENTRY\n");
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat st {};
    ASSERT_EQ(lstat((dir / "VELMORAK.$$$").c_str(), &st), 0);
    bool ours = st.st_uid == 0 && read_file(dir / "REC") == expected;
    tally.count(ours);
    EXPECT_TRUE(ours) << "another user's scratch file received the picture";
  }
  {
    TempDir dir;
    image_record_and_picture(dir);
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    if (std::string why = cannot_run_as(65534, dir.path()); !why.empty())
      GTEST_SKIP() << why;
    for (const char *name : {"REC", "pic"})
      ASSERT_EQ(chown((dir / name).c_str(), 65534, 65534), 0);
    write_file(dir / "VELMORAK.$$$", "a third user's file, mode 666");
    ASSERT_EQ(chown((dir / "VELMORAK.$$$").c_str(), 1, 1), 0);
    ASSERT_EQ(chmod((dir / "VELMORAK.$$$").c_str(), 0666), 0);
    Snapshot before = snapshot(dir.path());
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_data = "ENTRY\n";
    o.run_as_uid = 65534;
    RunResult r = run(tool_path("picbind"), {"-ac", "pic", "REC"}, o);
    expect_refused(tally, r, before, dir, "sticky folder");
    EXPECT_NE(r.out.find("TMP error :VELMORAK.$$$"), std::string::npos) << r.out;
  }
}

// A record replaced whole keeps its owner, group and mode; a run that cannot give them (a
// member of the record's group) is refused before anything is written.
TEST(Protected, AReplacedRecordKeepsItsOwnerOrIsRefused) {
  if (geteuid() != 0)
    GTEST_SKIP() << "files of other users need root";
  Tally tally{"attack_owner_kept"};
  std::vector<const AddKind *> kinds{&kind_named("tunebind MOD in front of WAVs")};
  for (const AddKind &kind : new_file_kinds())
    kinds.push_back(&kind);
  for (const AddKind *kind : kinds) {
    SCOPED_TRACE(kind->name);
    for (int uid : {0, 65534}) {
      TempDir dir;
      kind->prepare(dir);
      auto args = kind->make_add(dir, 3000, 111);
      std::string expected = clean_result(*kind, dir, args);
      ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
      if (uid != 0)
        if (std::string why = cannot_run_as(uid, dir.path()); !why.empty())
          GTEST_SKIP() << why;
      ASSERT_EQ(chown((dir / "REC").c_str(), 1, 65534), 0);
      ASSERT_EQ(chmod((dir / "REC").c_str(), 0664), 0);
      Snapshot before = snapshot(dir.path());
      RunResult r = run_tool(*kind, dir, args, "REC", uid == 0 ? -1 : uid);
      if (uid != 0) {
        expect_refused(tally, r, before, dir, "a member of the group");
        EXPECT_NE(r.out.find("cannot keep its owner and group"), std::string::npos) << r.out;
        continue;
      }
      EXPECT_EQ(r.status, 0) << r.out;
      struct stat st {};
      ASSERT_EQ(stat((dir / "REC").c_str(), &st), 0);
      bool kept = st.st_uid == 1 && st.st_gid == 65534 && (st.st_mode & 07777) == 0664 &&
                  read_file(dir / "REC") == expected;
      tally.count(kept);
      EXPECT_TRUE(kept) << st.st_uid << ":" << st.st_gid << " " << std::oct << st.st_mode;
    }
  }
}
