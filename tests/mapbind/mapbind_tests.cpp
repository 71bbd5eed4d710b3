// MAPBIND run as a user runs it, in a folder of its own, with the record file's bytes compared
// before and after.
#include "host/record_update.hpp"
#include "support/console_texts.hpp"
#include "support/files.hpp"
#include "support/record_bytes.hpp"
#include "support/records.hpp"
#include "support/run.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

const std::string kRule = expected_rule();
const std::string kBanner = expected_banner(" MAP,TILE(KTZ Editor) file converter  ");
const std::string kUsage = " MAPBIND   <Option>   <TILE , MAP file:input>  <RECORD file:output>\n"
                           "\t   " +
                           std::string(43, '\xC4') + "\n" + "\t   " + "\xFE" + "OPTION" + "\xFE" +
                           "\n" +
                           " \t     -n        : NEW RECORD FILE,INPUT DATA\n"
                           " \t     -a\t       : ADD RECORD FILE\n" +
                           kRule;
// The signature is 25 bytes: 24 characters of text and a closing 0x1A. The sizes and offsets
// worked out in the tests below start from that number.
const std::string kSignature = std::string("VELMORAK [MAP&TILE FILE]") + "\x1A";

// One entry as the game reads it back.
struct Entry {
  // The numbers are held as int, while bytes() writes each as two bytes, so a test can state -1 or
  // 32767 plainly and leave the narrowing to le16.
  int map_x = 0, map_y = 0;
  std::string map_data;
  int tile_x = 0, tile_y = 0, count = 0;
  std::string tile_data;
  // Compares all seven fields, which lets a test hold a whole vector of walked entries against the
  // ones it put in.
  bool operator==(const Entry &) const = default;

  // Builds the expected entry: 4 bytes of map size, the map block, 6 bytes of tile numbers, the
  // tile block. A 3 x 2 map with one tile gives 4 + 6 + 6 + 256 = 272 bytes. Neither the dropped
  // byte nor the tails of Pair are known here, so a tool that copied them would fail the
  // comparison.
  std::string bytes() const {
    return le16(map_x) + le16(map_y) + map_data + le16(tile_x) + le16(tile_y) + le16(count) +
           tile_data;
  }
};

// An entry whose inputs are these bytes; the inputs themselves carry the dropped byte.
struct Pair {
  Entry entry;
  // The TILE header is 7 bytes, but an entry keeps only the 6 of x, y and count. This is the value
  // of the one left out.
  int dropped = 0;
  // Bytes put behind the data that the header announces. They belong to the input files only and
  // must not reach the record.
  std::string map_tail, tile_tail;

  std::string map() const { return map_file(entry.map_x, entry.map_y, entry.map_data) + map_tail; }
  std::string tile() const {
    return tile_file(entry.tile_x, entry.tile_y, entry.count, dropped, entry.tile_data) + tile_tail;
  }
};

// The entries of a record file as the formats library walks them; empty when the file is not
// well formed (signature included).
std::optional<std::vector<Entry>> walk_entries(const std::string &file) {
  MapRecord record = read_map_record(file);
  // A malformed file gives nullopt and not an empty vector, so a caller can tell it from a sound
  // record that holds no entries.
  if (!record.consistent())
    return std::nullopt;
  std::vector<Entry> entries;
  // The values are matched to Entry by position. Most are plain int, so a changed field order in
  // Entry would still compile and silently swap them here.
  for (const MapEntry &e : record.entries)
    entries.push_back({e.map_x, e.map_y, e.map, e.tile_x, e.tile_y, e.tile_count, e.tiles});
  return entries;
}

// The worked example: a 3 x 2 map and one tile, a 272-byte entry.
Pair example() {
  Pair p;
  // Tests call example() again to get the expected bytes, so random_bytes has to return the same
  // bytes for the same arguments.
  p.entry = {3, 2, bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}), 5, 7, 1, random_bytes(256, 7)};
  // A value other than zero, so that it would show if it slipped into the entry between the count
  // and the tile data.
  p.dropped = 0xA5;
  return p;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own empty
// folder. By convention "t" is the TILE input, "m" the MAP input and "r" the record file.
class MapBind : public ::testing::Test {
protected:
  TempDir dir;

  void put(const std::string &name, const std::string &data) { write_file(dir / name, data); }
  std::string get(const std::string &name) { return read_file(dir / name); }
  // Overwrites both inputs and leaves "r" alone, so a loop can change the inputs between runs that
  // build on the same record.
  void put_inputs(const Pair &p) {
    put("t", p.tile());
    put("m", p.map());
  }

  // The working folder is set here whatever the caller passed, because the tests give bare names
  // such as "t" that must resolve inside dir.
  RunResult mapbind(const std::vector<std::string> &args, RunOptions options = {}) {
    options.cwd = dir.path();
    return run(tool_path("mapbind"), args, options);
  }

  // Every file in the folder with its bytes.
  std::map<std::string, std::string> snapshot() { return testing_support::snapshot(dir.path()); }

  // Runs the tool and expects it to fail with this line, changing no file.
  void expect_refused(const std::vector<std::string> &args, const std::string &line,
                      RunOptions options = {}) {
    // Taken before the run, so the last comparison catches a changed record as well as a lock or
    // temporary file left behind. The checks are EXPECT and not ASSERT, so one refusal reports its
    // status, text and file changes together.
    auto before = snapshot();
    RunResult r = mapbind(args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + line);
    EXPECT_EQ(snapshot(), before);
  }
};

TEST_F(MapBind, NoArgumentPrintsTheUsageText) {
  RunResult r = mapbind({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + kUsage);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(snapshot().empty());
}

// The letter counts wherever it stands in the option, and only in lower case. An n wins over an a
// in either order, so "-an" and "-na" both create; "x/a" has no n and adds.
TEST_F(MapBind, OptionLettersAndTheirPrecedence) {
  enum Does { creates, adds, nothing };
  struct Case {
    std::string option;
    Does does;
  } cases[] = {
      {"-n", creates},  {"n", creates},  {"/n", creates}, {"-xn", creates}, {"-an", creates},
      {"-na", creates}, {"-a", adds},    {"a", adds},     {"x/a", adds},    {"-N", nothing},
      {"-A", nothing},  {"-x", nothing}, {"", nothing},
  };
  const Pair p = example();
  // This content begins with the signature, so both n and a accept it. The seven bytes behind it
  // are no whole entry, which shows that an add keeps what it finds and appends without walking
  // the old entries.
  const std::string old = kSignature + "earlier";
  for (const auto &c : cases) {
    SCOPED_TRACE("option '" + c.option + "'");
    // Inputs and record are written anew for each option, since the case before may have replaced
    // or extended "r".
    put_inputs(p);
    put("r", old);
    RunResult r = mapbind({c.option, "t", "m", "r"});
    // An option with neither letter is a failure without any message: status 1, the banner alone
    // and an untouched record.
    EXPECT_EQ(r.status, c.does == nothing ? 1 : 0);
    EXPECT_EQ(r.out, kBanner);
    std::string expected = c.does == creates ? kSignature + p.entry.bytes()
                           : c.does == adds  ? old + p.entry.bytes()
                                             : old;
    EXPECT_EQ(get("r"), expected);
    EXPECT_EQ(snapshot().size(), 3u) << "nothing but the inputs and the record file";
  }
}

TEST_F(MapBind, AMissingFileNamePrintsTheUsageAndFails) {
  put_inputs(example());
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{"-n"}, kBanner + kUsage, 1},
      {{"-n", "t"}, kBanner + kUsage, 1},
      {{"-a", "t", "m"}, kBanner + kUsage, 1},
      {{"-na", "t", "m"}, kBanner + kUsage, 1},
      // Without a known letter the run ends silently, file names or not, with status 1.
      {{"-x"}, kBanner, 1},
      {{"-N", "t", "m"}, kBanner, 1},
  };
  // One snapshot serves the whole loop, because no case may change a file. An add or a create
  // needs three names after the option, so even "t" and "m" together are one short.
  auto before = snapshot();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.size());
    RunResult r = mapbind(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(MapBind, CreatesTheExampleRecordFile) {
  put_inputs(example());
  RunResult r = mapbind({"-n", "t", "m", "r"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner);
  // Spelled out byte by byte and not taken from Entry::bytes(), so the layout is pinned
  // independently of that helper: low byte first, 3 becoming 3, 0.
  std::string expected = kSignature + bytes({3, 0, 2, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}) +
                         bytes({5, 0, 7, 0, 1, 0}) + example().entry.tile_data;
  // 25 for the signature, 4 + 6 for the map block and 6 + 256 for the tile block make 297. A wrong
  // expectation stops the test before it is compared with the tool's output.
  ASSERT_EQ(expected.size(), 297u);
  EXPECT_EQ(get("r"), expected);
  EXPECT_EQ(snapshot().size(), 3u) << "no lock, note or temporary file stays behind";
}

TEST_F(MapBind, EntryHoldsItsSevenFieldsAndNothingElse) {
  auto pair = [](Entry e, int dropped = 0, std::string map_tail = "", std::string tile_tail = "") {
    return Pair{std::move(e), dropped, std::move(map_tail), std::move(tile_tail)};
  };
  const std::string tile = random_bytes(256, 3);
  struct Case {
    const char *name;
    Pair p;
    // Stated by hand for each case. The largest is 255 * 257 = 65535 map bytes and 255 * 256 =
    // 65280 tile bytes, which with the 10 bytes of numbers make 130825.
    std::size_t entry_size;
  } cases[] = {
      {"map x is 0", pair({0, 5, "", 5, 7, 1, tile}), 4 + 262},
      {"map y is 0", pair({7, 0, "", 5, 7, 1, tile}), 4 + 262},
      {"no tiles", pair({3, 2, "abcdef", 5, 7, 0, ""}), 10 + 6},
      {"both blocks empty", pair({0, 0, "", 0, 0, 0, ""}), 10},
      {"tile x and y negative", pair({3, 2, "abcdef", -1, -32768, 1, tile}), 272},
      {"tile x and y large", pair({3, 2, "abcdef", 32767, 300, 1, tile}), 272},
      {"dropped byte is 0x1A", pair({3, 2, "abcdef", 5, 7, 1, tile}, 0x1A), 272},
      {"dropped byte is 0xFF", pair({3, 2, "abcdef", 5, 7, 1, tile}, 0xFF), 272},
      {"bytes behind the data", pair({3, 2, "abcdef", 5, 7, 1, tile}, 9, "MAPTAIL", "TILETAIL"),
       272},
      {"largest blocks",
       pair({255, 257, random_bytes(65535, 4), 1, 2, 255, random_bytes(65280, 5)}), 130825},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    put_inputs(c.p);
    // Checks the test data itself, so a slip in a case is not mistaken for a fault of the tool.
    ASSERT_EQ(c.p.entry.bytes().size(), c.entry_size);
    // From the second case on, "r" still holds the record of the case before, and n must replace
    // it whole. The add that follows then has to give exactly two equal entries, with nothing
    // between or behind them.
    EXPECT_EQ(mapbind({"-n", "t", "m", "r"}).status, 0);
    EXPECT_EQ(get("r"), kSignature + c.p.entry.bytes());
    EXPECT_EQ(mapbind({"-a", "t", "m", "r"}).status, 0);
    EXPECT_EQ(get("r"), kSignature + c.p.entry.bytes() + c.p.entry.bytes());
  }
}

// An add builds only on a map record: an empty file, a text or a MAP or TILE input named as the
// record (the arguments swapped) is kept as it was.
TEST_F(MapBind, AddRefusesAFileWithoutTheMapSignature) {
  const Pair p = example();
  put_inputs(p);
  std::string signature = "VELMORAK [MAP&TILE FILE]\x1a";
  // The near misses sit at the edge of the signature: its first 24 bytes without the 0x1A, and all
  // 24 with "!" in the place of the 25th. The list, get("m") included, is built once before the
  // loop starts.
  for (const std::string &old :
       {std::string(), std::string("not a record file at all"), signature.substr(0, 24),
        "VELMORAK [MAP&TILE FILE]!" + p.entry.bytes(), get("m")}) {
    put("r", old);
    RunResult r = mapbind({"-a", "t", "m", "r"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "REC error :r does not begin with the map record signature, "
                               "nothing added...\n");
    EXPECT_EQ(get("r"), old);
  }
  // The signature alone is a valid record with no entries, so the add succeeds and writes the
  // first one.
  put("r", signature);
  EXPECT_EQ(mapbind({"-a", "t", "m", "r"}).status, 0);
  EXPECT_EQ(get("r"), signature + p.entry.bytes());
}

TEST_F(MapBind, AReaderWalksEveryEntryAdded) {
  const Entry entries[] = {
      example().entry,
      {0, 0, "", 1, 1, 0, ""},
      {16, 12, random_bytes(192, 8), 16, 16, 4, random_bytes(1024, 9)},
  };
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    // The dropped byte and the tails are set on purpose: if one of them were copied, the walk
    // would lose its place at the next entry.
    put_inputs(Pair{entries[i], 0x42, "tail", "tail"});
    EXPECT_EQ(mapbind({i == 0 ? "-n" : "-a", "t", "m", "r"}).status, 0);
  }
  auto walked = walk_entries(get("r"));
  // An ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(walked.has_value());
  EXPECT_EQ(*walked, std::vector<Entry>(std::begin(entries), std::end(entries)));
  // The third entry has 16 * 12 = 192 map bytes and 4 * 256 = 1024 tile bytes, so the file is 25 +
  // 272 + 10 + 1226 = 1533 bytes.
  EXPECT_EQ(size_of(dir / "r"), 25 + 272 + 10 + (10 + 192 + 1024));
}

TEST_F(MapBind, AnInputThatCannotBeOpenedNamesTheMapFileFirst) {
  const Pair p = example();
  struct Case {
    const char *name;
    // A folder in the place of the MAP file gets its own message only when the TILE file is there.
    // With the TILE file missing too, the general line naming both files comes out instead.
    bool map_there, tile_there, map_is_folder;
    const char *line;
  } cases[] = {
      {"no TILE file", true, false, false, "MAP file error [ m, t ]\n"},
      {"no MAP file", false, true, false, "MAP file error [ m, t ]\n"},
      {"neither", false, false, false, "MAP file error [ m, t ]\n"},
      {"MAP file is a folder", false, true, true, "MAP file m: is a folder\n"},
      {"MAP file is a folder, no TILE file", false, false, true, "MAP file error [ m, t ]\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all takes away a folder as well as a file and accepts a missing name, so whatever the
    // case before left is cleared.
    std::filesystem::remove_all(dir / "m");
    std::filesystem::remove_all(dir / "t");
    std::filesystem::remove_all(dir / "r");
    if (c.map_there)
      put("m", p.map());
    if (c.map_is_folder)
      std::filesystem::create_directory(dir / "m");
    if (c.tile_there)
      put("t", p.tile());
    const std::string line = c.line;
    expect_refused({"-n", "t", "m", "r"}, line);
    // A record that both options would accept, so the refusals below can only come from the
    // inputs.
    put("r", kSignature + "earlier");
    expect_refused({"-n", "t", "m", "r"}, line);
    expect_refused({"-a", "t", "m", "r"}, line);
  }
}

TEST_F(MapBind, InputsThatBreakTheLayoutAreRefused) {
  const Pair good = example();
  const std::string six = "abcdef", tile = random_bytes(256, 2);
  struct Case {
    // Each case breaks one rule. 256 * 256 = 65536 is one above the limit for map bytes; 6 bytes
    // are one short of the TILE header; tile.substr(1) leaves 255 of the 256 tile bytes. Apart
    // from the last case, the other input is good, so the line must name the broken one.
    std::string map, tile, line;
  } cases[] = {
      {"", good.tile(), "MAP file m: ends before its 4-byte header\n"},
      {bytes({3, 0, 2}), good.tile(), "MAP file m: ends before its 4-byte header\n"},
      {map_file(3, 2, "abcde"), good.tile(), "MAP file m: ends before its 6 map bytes\n"},
      {map_file(-1, 2, six), good.tile(), "MAP file m: x -1 or y 2 below 0\n"},
      {map_file(3, -32768, six), good.tile(), "MAP file m: x 3 or y -32768 below 0\n"},
      {map_file(256, 256, ""), good.tile(), "MAP file m: x * y is 65536, above 65535\n"},
      {map_file(32767, 32767, ""), good.tile(), "MAP file m: x * y is 1073676289, above 65535\n"},
      {good.map(), tile_file(5, 7, 1, 0, "").substr(0, 6),
       "TILE file t: ends before its 7-byte header\n"},
      {good.map(), tile_file(5, 7, 1, 0, tile.substr(1)),
       "TILE file t: ends before its 256 tile bytes\n"},
      {good.map(), tile_file(5, 7, -1, 0, tile), "TILE file t: tile count -1, not 0 to 255\n"},
      {good.map(), tile_file(5, 7, 256, 0, tile), "TILE file t: tile count 256, not 0 to 255\n"},
      // The MAP file is judged first.
      {map_file(-1, -1, ""), tile_file(5, 7, 256, 0, ""), "MAP file m: x -1 or y -1 below 0\n"},
  };
  // Each is tried as a first run of n, as n over an earlier file, and as a.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove(dir / "r");
    put("m", c.map);
    put("t", c.tile);
    expect_refused({"-n", "t", "m", "r"}, c.line);
    put("r", kSignature + "earlier");
    expect_refused({"-n", "t", "m", "r"}, c.line);
    expect_refused({"-a", "t", "m", "r"}, c.line);
  }
}

TEST_F(MapBind, AddToARecordFileThatIsNotThereCreatesNothing) {
  put_inputs(example());
  // An add does not fall back to creating the record. A missing folder in the path gives the same
  // message as a missing file.
  expect_refused({"-a", "t", "m", "r"}, "REC error :r file not found...\n");
  expect_refused({"-a", "t", "m", "no/r"}, "REC error :no/r file not found...\n");
}

TEST_F(MapBind, ARecordFileThatCannotBeWrittenIsNamed) {
  put_inputs(example());
  std::filesystem::create_directory(dir / "d");
  // Creating is where a missing folder shows, so here the system's own error text is part of the
  // line, unlike the add in the test above.
  expect_refused({"-n", "t", "m", "no/r"},
                 "REC error :no/r cannot be created (No such file or directory)...\n");
  expect_refused({"-n", "t", "m", "d"}, "REC error :d is a folder, not replaced...\n");
  expect_refused({"-a", "t", "m", "d"}, "REC error :d is a folder...\n");
}

// A slip of the hand names another file as the record: n replaces only a map record or an
// empty file.
TEST_F(MapBind, NewReplacesOnlyAMapRecordOrAnEmptyFile) {
  put_inputs(example());
  put("town.map", example().map());
  expect_refused({"-n", "t", "m", "town.map"},
                 "REC error :town.map is not a map record file, not replaced...\n");
  // The length 10 counts the bytes of the literal; the escape \xFE ends before the I, which is no
  // hexadecimal digit. The file is not empty and lacks the signature, so n must leave it.
  put("img", std::string("VelV\xFEIm11\x1A", 10) + std::string(4370, '\0'));
  expect_refused({"-n", "t", "m", "img"},
                 "REC error :img is not a map record file, not replaced...\n");
  // The signature alone decides. A record whose entry is cut short may be replaced, and nothing of
  // the old content stays.
  for (const std::string &old : {std::string(), kSignature + "half an entry"}) {
    put("r", old);
    RunResult r = mapbind({"-n", "t", "m", "r"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(get("r"), kSignature + example().entry.bytes());
  }
}

TEST_F(MapBind, AFullDiskLeavesTheRecordFileAsItWas) {
  put_inputs(example());
  // The system's text for a write beyond the file size limit, which stands in for a full disk
  // here.
  const std::string too_large = "File too large";
  auto limit = [](long long bytes) {
    RunOptions options;
    options.file_size_limit = bytes;
    return options;
  };
  // No room for a new file's entry: neither an earlier file nor a missing one changes.
  expect_refused({"-n", "t", "m", "r"}, "REC error :r cannot be written (" + too_large + ")...\n",
                 limit(100));
  // The old record is 25 + 7 = 32 bytes. With a limit of 132 an add has room for 100 more: the 10
  // bytes of the map block and 90 of the 262 bytes behind it. The write fails part way, and the
  // file must still end up as its first 32 bytes.
  put("r", kSignature + "earlier");
  expect_refused({"-n", "t", "m", "r"}, "REC error :r cannot be written (" + too_large + ")...\n",
                 limit(100));
  // Room for the map block and part of the tile block only.
  expect_refused({"-a", "t", "m", "r"}, "REC error :r cannot be written (" + too_large + ")...\n",
                 limit(32 + 100));
}

// True once the process sleeps in the kernel's wait for a file lock.
bool waits_on_a_lock(pid_t pid) {
  // Looks up to 500 times with 10 ms between, so it gives up after about five seconds and a tool
  // that takes no lock cannot hang the test.
  for (int tries = 0; tries < 500; ++tries) {
    if (read_file("/proc/" + std::to_string(pid) + "/wchan").find("lock") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// An add that waited for the lock while another run put a new file under the record's name
// (as n does, by rename) appends to that new file, not to the one it opened before it waited.
TEST_F(MapBind, AnAddThatWaitedForTheLockAppendsToTheFileNowUnderTheName) {
  Pair p = example();
  put_inputs(p);
  put("r", kSignature);
  // A second name for the same file. After the rename takes "r" away from it, "first" is the only
  // way to see whether the add wrote to the old file.
  std::filesystem::create_hard_link(dir / "r", dir / "first");
  Entry other{1, 1, bytes({0x42}), 0, 0, 0, ""};
  const std::string replacement = kSignature + other.bytes();
  pid_t pid = -1;
  {
    // The inner block bounds the life of the lock. It has to end before wait_for below, or the
    // child would wait for the lock while the test waits for the child.
    host::LockedRecord held;
    ASSERT_TRUE(held.open(dir / "r", O_RDWR));
    RunOptions in_dir;
    in_dir.cwd = dir.path();
    // Started without waiting for its end, since it cannot finish while this process holds the
    // lock.
    pid = spawn(tool_path("mapbind"), {"-a", "t", "m", "r"}, in_dir);
    // The rename may only come once the child is waiting. Done earlier, the child could open the
    // new file at once and the test would pass without trying the case it is for.
    if (!waits_on_a_lock(pid)) {
      // FAIL leaves the function, so the child is ended and collected first.
      kill(pid, SIGKILL);
      wait_for(pid);
      FAIL() << "the add never waited for the lock";
    }
    // Written in full under another name and then renamed, so "r" goes from the old file to the
    // complete new one in a single step.
    put("r.next", replacement);
    std::filesystem::rename(dir / "r.next", dir / "r");
  }
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_EQ(get("r"), replacement + p.entry.bytes());
  EXPECT_EQ(get("first"), kSignature);
}

} // namespace
