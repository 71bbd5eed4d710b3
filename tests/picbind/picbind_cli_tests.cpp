// The image record tool run as a user runs it, in a private folder, with its console compared
// byte for byte and its files read back by a reader of the file layout written here.
#include "support/console_texts.hpp"
#include "support/files.hpp"
#include "support/records.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <vector>

using namespace testing_support;

namespace {

// The three console texts are raw single-byte characters, as a run outside a terminal is expected
// to print them. The terminal test below spells out the UTF-8 forms itself and does not use these.
const std::string kRule = expected_rule();
const std::string kBanner = expected_banner(" SPR,DAT file converter  ");
// A hex escape in a literal runs on over each hex digit behind it: "\xFEOPTION" works because O is
// not one. Text that opens with A to F or a digit needs a split literal after the escape.
const std::string kUsage = " TUNEBIND   <Option>   <input>  <:output>\n"
                           "\t   " +
                           std::string(43, '\xC4') +
                           "\n"
                           "\t   \xFEOPTION\xFE\n"
                           " \t     -n        : NEW RECORD FILE,INPUT IMG DATA\n"
                           "\t\t\t and ADD HANGUL(8X10) font\n"
                           " \t     -a\t       : ADD RECORD FILE\n"
                           "\t     -c        : DATA compress\n"
                           " \t     -l        : LIST of IMAGE DATA\n" +
                           kRule;
// The ten bytes a new record file must open with. The tests below rely on this layout: font from
// offset 10, palette from 3610, a two-byte image count at 4378, entries from 4380.
const std::string kSignature = bytes({'V', 'e', 'l', 'V', 0xFE, 'I', 'm', '1', '1', 0x1A});

// Gives the ten bytes an entry stores for a code name: a longer name is cut, a shorter one filled
// with zeros. A name of exactly ten characters therefore has no zero behind it, so a reader must
// stop by length.
std::string name_field(const std::string &name) {
  std::string f = name.substr(0, 10);
  f.resize(10, '\0');
  return f;
}

// Fixture that runs the tool with a temporary folder as its current directory. A bare name in the
// arguments, such as "REC", and at("REC") in a check therefore mean the same file. GoogleTest
// builds a new fixture for each test, so record files do not carry over from one test to the next.
class Picbind : public ::testing::Test {
protected:
  TempDir dir;
  // typed becomes the tool's standard input, where the code name is read from. The default
  // fsize_limit of -1 stands for a run without a limit; the failure tests pass a byte count to
  // make writes fail part way.
  RunResult picbind(std::vector<std::string> args, const std::string &typed = "",
                    long long fsize_limit = -1) {
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_data = typed;
    o.file_size_limit = fsize_limit;
    return run(tool_path("picbind"), args, o);
  }
  std::string at(const std::string &name) const { return dir / name; }
  // A set, so that two snapshots compare equal whatever order the directory is read in. Comparing
  // one from before a run with one from after it shows any lock, note or scratch file left behind.
  std::set<std::string> folder_names() const {
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
      names.insert(e.path().filename().string());
    return names;
  }
  // A record file holding the given plain pictures.
  void make_record(const std::vector<std::string> &pictures) {
    // The first picture goes in with -n, which starts REC anew, and the others are added with -a,
    // so entry i is named P0, P1 and so on. The file "pic" is written over each time and stays in
    // the folder afterwards. A failed ASSERT here leaves this helper, not the test that called it.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      write_file(at("pic"), pictures[i]);
      auto r = picbind({i == 0 ? "-n" : "-a", "pic", "REC"}, "P" + std::to_string(i) + "\n");
      ASSERT_EQ(r.status, 0) << r.out;
    }
  }
};

TEST_F(Picbind, NewFileHasTheExactHeadAndOneEntry) {
  // Four size bytes and six bytes of data: 10 bytes in all, the length the sums below build on.
  std::string picture = bytes({3, 0, 2, 0}) + random_bytes(6, 1);
  write_file(at("pic"), picture);
  auto r = picbind({"-n", "pic", "REC"}, "LOGO\n");
  EXPECT_EQ(r.status, 0);
  // The prompt and the count share one line because the typed answer comes from standard input and
  // is not echoed into the output.
  EXPECT_EQ(r.out, kBanner + "Enter message for pic file(10):old Image(s)  :0 \n");
  std::string file = read_file(at("REC"));
  // The head takes 4380 bytes and the entry 15 more than its picture: four for the length, one for
  // the flag and ten for the name. Here that is 4380 + 15 + 10 = 4405.
  ASSERT_EQ(file.size(), 4380u + 15 + picture.size());
  EXPECT_EQ(file.substr(0, 10), kSignature);
  // The font block opens with the blank first glyph of initial set 1, then its ㄱ (###, then
  // ...# on three rows) and ㄲ (##.##, then .#..# on three rows), as drawn.
  EXPECT_EQ(file.substr(10, 30), std::string(10, '\0') +
                                     bytes({0xE0, 0x10, 0x10, 0x10, 0, 0, 0, 0, 0, 0}) +
                                     bytes({0xD8, 0x48, 0x48, 0x48, 0, 0, 0, 0, 0, 0}));
  // A few colours as the palette table gives them.
  EXPECT_EQ(file.substr(3610 + 3 * 11, 3), bytes({63, 0, 0}));
  EXPECT_EQ(file.substr(3610 + 3 * 88, 3), bytes({0, 0, 63}));
  EXPECT_EQ(file.substr(3610 + 3 * 162, 3), bytes({63, 59, 35}));
  EXPECT_EQ(file.substr(3610 + 3 * 255, 3), bytes({63, 63, 63}));
  ImageRecord rec = read_image_record(file);
  EXPECT_EQ(rec.count, 1);
  ASSERT_EQ(rec.entries.size(), 1u);
  EXPECT_TRUE(rec.consistent());
  // The stored length leaves out its own four bytes: flag 1, name 10 and picture 10 make 21. This
  // is why an entry takes length + 4 bytes in the file.
  EXPECT_EQ(rec.entries[0].length, static_cast<long long>(picture.size()) + 11);
  EXPECT_EQ(rec.entries[0].flag, 0);
  EXPECT_EQ(rec.entries[0].name_field, name_field("LOGO"));
  EXPECT_EQ(rec.entries[0].data, picture);
  // The scratch file belongs to compressing runs; a plain one must not make it.
  EXPECT_FALSE(file_exists(at("VELMORAK.$$$")));
}

// The image count is a signed 16-bit field: the add that would make it 32768 is refused.
TEST_F(Picbind, ImageCountStopsAt32767) {
  // One entry with five bytes of picture takes 20 bytes, small enough to repeat up to the limit
  // without running the tool thousands of times.
  make_record({bytes({1, 0, 1, 0, 9})});
  write_file(at("pic"), bytes({1, 0, 1, 0, 5}));
  std::string record = read_file(at("REC"));
  // 32766 whole entries: an add builds only on entries that the file holds.
  const std::string one_entry = record.substr(4380);
  record.reserve(4380 + 32766 * one_entry.size());
  // Starts at 1 because the record already holds its first entry. The result is 32766 entries, one
  // below the limit.
  for (int i = 1; i < 32766; ++i)
    record += one_entry;
  // The count has to agree with the copied entries, or the add would be refused as an add onto a
  // damaged record instead of reaching the limit.
  record.replace(4378, 2, le16(32766));
  write_file(at("REC"), record);
  // This add takes the last free place: the count goes from 32766 to 32767 and the file grows by
  // one entry of 15 + 5 bytes.
  RunResult last = picbind({"-a", "pic", "REC"}, "LAST\n");
  EXPECT_EQ(last.status, 0) << last.out;
  std::string full = read_file(at("REC"));
  EXPECT_EQ(full.substr(4378, 2), le16(32767));
  EXPECT_EQ(full.size(), record.size() + 15 + 5);

  // The refusal comes after the name is read and the old count is shown, yet before the file
  // changes. The checks below make sure that neither the record nor a rollback note shows a trace
  // of it.
  RunResult refused = picbind({"-a", "pic", "REC"}, "MORE\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, kBanner + "Enter message for pic file(10):old Image(s)  :32767 \n" +
                             "REC error :REC holds 32767 images, no more fit...\n");
  EXPECT_EQ(read_file(at("REC")), full);
  EXPECT_FALSE(file_exists(at("REC.rollback")));
}

// Also covers an option letter without its dash, and blanks around the typed name, which are not
// stored.
TEST_F(Picbind, PlainAddRaisesTheCountAndAppendsTheWholeFile) {
  make_record({bytes({1, 0, 1, 0, 9})});
  std::string before = read_file(at("REC"));
  std::string picture = random_bytes(1000, 2, 0.3);
  write_file(at("pic2"), picture);
  auto r = picbind({"a", "pic2", "REC"}, "  SECOND  \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Enter message for pic2 file(10):old Image(s)  :1 \n");
  std::string after = read_file(at("REC"));
  ASSERT_EQ(after.size(), before.size() + picture.size() + 15);
  // Compared from 4380 on, since the count just before that offset has to change. What the file
  // held behind its head must keep both its bytes and its place.
  EXPECT_EQ(after.substr(4380, before.size() - 4380), before.substr(4380));
  ImageRecord rec = read_image_record(after);
  EXPECT_EQ(rec.count, 2);
  ASSERT_EQ(rec.entries.size(), 2u);
  EXPECT_EQ(rec.entries[1].name_field, name_field("SECOND"));
  EXPECT_EQ(rec.entries[1].data, picture);
}

// In the stored stream a run of zeros becomes a zero and the run's length, while other bytes stay
// as they are. So 1 0 0 0 2 0 turns into 1, 0 3, 2, 0 1. A lone zero grows to two bytes, and 502
// zeros are split into two runs of 251 (0xFB).
TEST_F(Picbind, CompressedEntriesHoldTheSizesAndTheZeroRunStream) {
  struct Case {
    const char *what;
    std::string data; // behind the 4 size bytes
    std::string stored;
  } cases[] = {
      {"no data", "", ""},
      {"502 zeros", std::string(502, '\0'), bytes({0, 0xFB, 0, 0xFB})},
      {"runs", bytes({1, 0, 0, 0, 2, 0}), bytes({1, 0, 3, 2, 0, 1})},
      {"single zeros grow", bytes({1, 0, 2, 0, 3}), bytes({1, 0, 1, 2, 0, 1, 3})},
  };
  // The first four bytes of a picture are stored unpacked, in front of the stream. They hold a
  // zero on purpose: if they were packed too, that zero would turn into a pair and the comparison
  // would fail.
  const std::string sizes = bytes({0x40, 1, 0xC8, 0});
  for (const auto &c : cases) {
    write_file(at("pic"), sizes + c.data);
    // With n each case starts REC anew, so the entry to look at is entry 0 every time.
    auto r = picbind({"-nc", "pic", "REC"}, "PACKED\n");
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, kBanner + "Image compressed......\n"
                               "Enter message for pic file(10):old Image(s)  :0 \n")
        << c.what;
    ImageRecord rec = read_image_record(read_file(at("REC")));
    ASSERT_EQ(rec.entries.size(), 1u) << c.what;
    EXPECT_EQ(rec.entries[0].flag, 1) << c.what;
    // The length counts what is stored, not the picture's own size. For "runs" that is 4 + 6 + 11
    // = 21.
    EXPECT_EQ(rec.entries[0].length, static_cast<long long>(4 + c.stored.size() + 11)) << c.what;
    EXPECT_EQ(rec.entries[0].data, sizes + c.stored) << c.what;
    // The scratch file stays in the folder after a successful run and holds the same bytes as the
    // entry, size bytes included.
    EXPECT_EQ(read_file(at("VELMORAK.$$$")), rec.entries[0].data) << c.what;
  }
}

TEST_F(Picbind, LargeCompressedPictureRoundTrips) {
  std::string picture = bytes({0, 4, 0, 3}) + random_bytes(3'000'000, 9, 0.5);
  write_file(at("big"), picture);
  ASSERT_EQ(picbind({"-cn", "big", "REC"}, "BIG\n").status, 0);
  ImageRecord rec = read_image_record(read_file(at("REC")));
  ASSERT_EQ(rec.entries.size(), 1u);
  const std::string &stored = rec.entries[0].data;
  // A plain comparison in EXPECT_TRUE keeps a failure from printing megabytes of binary data. The
  // picture field is what the test's own reader unpacks from the stored stream, so the tool's
  // packing is not checked against itself.
  EXPECT_TRUE(rec.entries[0].picture == picture);
  EXPECT_LT(stored.size(), picture.size());
}

// Blanks, tabs and line ends before the name are skipped, the name ends at the next blank, and
// characters past the tenth are dropped. The last case also ends its input without a line end,
// which must still give a name.
TEST_F(Picbind, CodeNamesAreOneWordOfAtMostTenCharacters) {
  struct Case {
    std::string typed;
    std::string field;
    std::string listed;
  } cases[] = {
      {"ABCDEFGHIJ\n", "ABCDEFGHIJ", "ABCDEFGHIJ"},
      {"ABCDEFGHIJKLMN\n", "ABCDEFGHIJ", "ABCDEFGHIJ"},
      {"TWO WORDS\n", name_field("TWO"), "TWO"},
      {"\n\t  X", name_field("X"), "X"},
  };
  for (const auto &c : cases) {
    write_file(at("pic"), "abcd");
    ASSERT_EQ(picbind({"-n", "pic", "REC"}, c.typed).status, 0) << c.typed;
    ImageRecord rec = read_image_record(read_file(at("REC")));
    ASSERT_EQ(rec.entries.size(), 1u);
    EXPECT_EQ(rec.entries[0].name_field, c.field) << c.typed;
    // A name of ten characters fills its field with no zero to end it, so the listing has to stop
    // at the field's end or it would print picture bytes behind the name.
    auto listed = picbind({"-l", "REC"});
    EXPECT_EQ(listed.out, kBanner + "RECORD N:1   /CODE NAME:" + c.listed + "\n") << c.typed;
  }
}

TEST_F(Picbind, NameOptionTakesTheCodeNameWithoutThePrompt) {
  // The option may stand before, between or behind the other arguments, with its value as the next
  // argument or after an equals sign. Unlike a typed name, the value keeps its blanks: "TWO WORDS"
  // is stored whole.
  write_file(at("pic"), "abcd");
  struct Case {
    std::vector<std::string> args;
    std::string field;
  } cases[] = {
      {{"--name", "HERO", "-n", "pic", "REC"}, name_field("HERO")},
      {{"-n", "pic", "REC", "--name=TWO WORDS"}, name_field("TWO WORDS")},
      {{"-n", "pic", "--name", "ABCDEFGHIJKLMN", "REC"}, "ABCDEFGHIJ"},
  };
  for (const Case &c : cases) {
    // Input is supplied although it should not be used. If the tool still read it, the stored name
    // would be TYPED.
    RunResult r = picbind(c.args, "TYPED\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, kBanner + "old Image(s)  :0 \n");
    ImageRecord rec = read_image_record(read_file(at("REC")));
    ASSERT_EQ(rec.entries.size(), 1u);
    EXPECT_EQ(rec.entries[0].name_field, c.field);
  }
  // A --name with nothing behind it and a --name= with an empty value are both errors. The run
  // must not fall back to the prompt, where TYPED is waiting, and must leave the record alone.
  std::string before = read_file(at("REC"));
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-a", "pic", "REC", "--name"},
        std::vector<std::string>{"-a", "pic", "REC", "--name="}}) {
    RunResult r = picbind(args, "TYPED\n");
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_EQ(read_file(at("REC")), before);
  }
  EXPECT_EQ(picbind({"-a", "pic", "REC", "--name"}).out,
            kBanner + "OPTION error :--name takes a code name...\n" + kUsage);
}

// Each run reads its name and the rest of that line, one byte at a time, and leaves the lines
// behind for the loop that feeds it.
TEST_F(Picbind, APromptedNameTakesOneLineOfAListReadByALoop) {
  write_file(at("a.pic"), "abcd");
  write_file(at("b.pic"), "efgh");
  // The list alternates picture names, read by the shell, with code names, read by the tool from
  // the same open file. The word "two" has to be consumed with its line, or the shell would take
  // it for the next picture. SECOND also has blanks before it and a CR behind it, and neither may
  // be stored.
  write_file(at("list"), "a.pic\nFIRST two\nb.pic\n  SECOND\r\na.pic\nTHIRD\n");
  ASSERT_EQ(picbind({"-n", "a.pic", "REC"}, "ZERO\n").status, 0);
  RunOptions o;
  o.cwd = dir.path();
  // With sh -c the argument behind the script becomes $0, which hands over the tool's path without
  // quoting it into the script. A failing run ends the loop with status 1, so the status check
  // below covers each pass.
  RunResult r = run(
      "/bin/sh",
      {"-c", "while read f; do \"$0\" -a \"$f\" REC || exit 1; done < list", tool_path("picbind")},
      o);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ImageRecord rec = read_image_record(read_file(at("REC")));
  // ZERO from the first run and one entry for each pair of lines in the list.
  ASSERT_EQ(rec.entries.size(), 4u);
  EXPECT_EQ(rec.entries[1].name_field, name_field("FIRST"));
  EXPECT_EQ(rec.entries[2].name_field, name_field("SECOND"));
  EXPECT_EQ(rec.entries[3].name_field, name_field("THIRD"));
}

// Letters count in lower case only, and unknown ones are passed over: xn acts as n. When l meets a
// or n, the listing gives way. The letter c only modifies another option and does nothing alone.
TEST_F(Picbind, OptionLettersSelectByPrecedence) {
  make_record({"first"});
  write_file(at("other"), "other picture");
  struct Case {
    std::string option;
    int added;  // entries the run adds
    bool fresh; // the run makes the file anew
    bool listing;
  } cases[] = {
      {"-N", 0, false, false},  {"-A", 0, false, false}, {"-L", 0, false, false},
      {"-C", 0, false, false},  {"-c", 0, false, false}, {"-x", 0, false, false},
      {"-la", 1, false, false}, {"al", 1, false, false}, {"-lc", 0, false, true},
      {"-nl", 1, true, false},  {"xn", 1, true, false},  {"/a", 1, false, false},
  };
  // The cases share one REC and depend on their order. The listing case expects P0 as record 1, so
  // it must come before the n cases, which replace that entry with one called NAME.
  for (const auto &c : cases) {
    std::string before = read_file(at("REC"));
    ImageRecord old = read_image_record(before);
    // A listing takes its file from the first name, so REC goes there; the second name is left
    // over and has no effect.
    std::vector<std::string> args = {c.option, c.listing ? "REC" : "other", "REC"};
    auto r = picbind(args, "NAME\n");
    // A run whose letters select nothing prints the banner, changes nothing and ends with status
    // 1.
    bool does_nothing = c.added == 0 && !c.fresh && !c.listing;
    EXPECT_EQ(r.status, does_nothing ? 1 : 0) << c.option;
    ImageRecord now = read_image_record(read_file(at("REC")));
    if (c.listing) {
      // Searched for rather than compared whole, because the entries added by earlier cases are
      // listed too.
      EXPECT_NE(r.out.find("RECORD N:1   /CODE NAME:P0\n"), std::string::npos) << c.option;
    } else if (c.added == 0) {
      EXPECT_EQ(r.out, kBanner) << c.option;
    }
    // A fresh file holds one entry whatever was there before; otherwise the number read before the
    // run goes up by what the case adds. The entries found and the stored count must both agree
    // with it.
    std::size_t expected = c.fresh ? 1 : old.entries.size() + static_cast<std::size_t>(c.added);
    EXPECT_EQ(now.entries.size(), expected) << c.option;
    EXPECT_EQ(now.count, static_cast<int>(expected)) << c.option;
    if (c.added == 0 && !c.fresh) {
      EXPECT_EQ(read_file(at("REC")), before) << c.option;
    }
  }
}

// The same text is printed in both situations and the status tells them apart: 0 when no arguments
// are given, 1 when an option lacks a file name.
TEST_F(Picbind, UsageWithoutArgumentsAndWhenAFileNameIsMissing) {
  auto bare = picbind({});
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.out, kBanner + kUsage);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-n"}, {"-a", "pic"}, {"-nc", "pic"}, {"-l"}}) {
    auto r = picbind(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, kBanner + kUsage) << args[0];
  }
  // Naming a picture that does not exist must not create it, even when the command is incomplete.
  EXPECT_FALSE(file_exists(at("pic")));
}

TEST_F(Picbind, ConsoleGetsLineCharactersInUtf8OnAUtf8Terminal) {
  // A terminal turns "\n" into CR LF on output.
  const std::string rule = "\u2500";
  RunOptions utf8;
  utf8.env = {"LC_ALL=C.UTF-8"};
  // The option -x selects nothing, so the output is the banner alone and can be compared whole.
  auto r = run_on_terminal(tool_path("picbind"), {"-x"}, utf8);
  EXPECT_EQ(r.status, 1);
  std::string line;
  for (int i = 0; i < 77; ++i)
    line += rule;
  // The title bar as single characters: 12 light, 10 medium and 7 dark shades, the title, then
  // three squares. In UTF-8 each of these marks takes three bytes, so lengths here are not column
  // counts.
  std::string title;
  for (int i = 0; i < 12; ++i)
    title += "\u2591";
  for (int i = 0; i < 10; ++i)
    title += "\u2592";
  for (int i = 0; i < 7; ++i)
    title += "\u2593";
  title += " SPR,DAT file converter  \u25A0\u25A0\u25A0";
  // Rule, title and rule again, each ended by the terminal's CR LF.
  EXPECT_EQ(r.out, line + "\r\n" + title + "\r\n" + line + "\r\n");

  // Without a UTF-8 locale the same terminal must get the bytes unconverted. The 78 bytes compared
  // are the 77 of the rule and the CR that the terminal puts before the line feed.
  RunOptions plain;
  plain.env = {"LC_ALL=C"};
  auto raw = run_on_terminal(tool_path("picbind"), {"-x"}, plain);
  EXPECT_EQ(raw.out.substr(0, 78), std::string(77, '\xC4') + "\r");

  // A code name and a file name pass unchanged even on a UTF-8 terminal.
  write_file(at("pic\xC4"), "abcd");
  // Files are involved from here on, so this run needs the test's folder. The record is missing,
  // which is reported without asking for a code name, so empty input is enough.
  utf8.cwd = dir.path();
  utf8.stdin_data = "";
  auto named = run_on_terminal(tool_path("picbind"), {"-a", "pic\xC4", "NO\xC4REC"}, utf8);
  // The byte 0xC4 in the name is the same one that is turned into a line character in the rule.
  // Converting the finished message as a whole would spoil the name.
  EXPECT_NE(named.out.find("REC error :NO\xC4REC file not found...\r\n"), std::string::npos);
}

TEST_F(Picbind, ListingShowsEachRecordAndMarksCompressedOnes) {
  // The same picture goes in plain and then compressed, so the two records differ in the listing
  // by their names and by the mark on a line of its own.
  write_file(at("pic"), bytes({1, 0, 1, 0, 0, 0, 5}));
  ASSERT_EQ(picbind({"-n", "pic", "REC"}, "LOGO\n").status, 0);
  ASSERT_EQ(picbind({"-ac", "pic", "REC"}, "PACKED\n").status, 0);
  auto r = picbind({"-l", "REC"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "RECORD N:1   /CODE NAME:LOGO\n"
                             "RECORD N:2   /CODE NAME:PACKED\n**DATA COMPRESS**\n");
  auto missing = picbind({"-l", "NOSUCH"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, kBanner + "REC error :NOSUCH file not found...\n");
}

// An empty picture makes an entry of length 11, the least a whole entry can be: the listing
// must walk past it, whether it is the last entry or not.
TEST_F(Picbind, ListingWalksPastAnEmptyPicture) {
  write_file(at("empty"), "");
  write_file(at("pic"), bytes({1, 0, 1, 0, 7}));
  ASSERT_EQ(picbind({"-n", "empty", "REC"}, "EMPTY\n").status, 0);
  // The whole entry is 15 bytes: the length 11, a flag of 0 and the ten name bytes. The length is
  // not 0 even without picture data, as it covers the flag and the name.
  ASSERT_EQ(read_file(at("REC")).substr(4380), le32(11) + bytes({0}) + name_field("EMPTY"));
  auto alone = picbind({"-l", "REC"});
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.out, kBanner + "RECORD N:1   /CODE NAME:EMPTY\n");
  // With an entry behind it, the empty one must be stepped over by exactly 15 bytes for AFTER to
  // be found.
  ASSERT_EQ(picbind({"-a", "pic", "REC"}, "AFTER\n").status, 0);
  auto both = picbind({"-l", "REC"});
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.out, kBanner + "RECORD N:1   /CODE NAME:EMPTY\nRECORD N:2   /CODE NAME:AFTER\n");
}

TEST_F(Picbind, ListingStopsWhereAFileEndsEarly) {
  // Each picture has ten bytes, so an entry takes 25 and the second begins at 4405. Cutting three
  // bytes off the file leaves the first entry whole and the second not.
  make_record({"0123456789", "abcdefghij"});
  std::string whole = read_file(at("REC"));
  // The damaged lengths sit on either side of zero: 10 is one less than flag and name need, and F0
  // FF FF FF reads as -16 when signed. Neither may be used as a step to the next entry.
  struct Case {
    const char *what;
    std::string file;
    std::string out;
  } cases[] = {
      {"cut inside the second entry", whole.substr(0, whole.size() - 3),
       "RECORD N:1   /CODE NAME:P0\nREC error :REC ends before record 2 is whole...\n"},
      {"count beyond the entries", whole.substr(0, 4378) + bytes({5, 0}) + whole.substr(4380),
       "RECORD N:1   /CODE NAME:P0\nRECORD N:2   /CODE NAME:P1\n"
       "REC error :REC ends before record 3 is whole...\n"},
      {"entry length below 11", whole.substr(0, 4380) + bytes({10, 0, 0, 0}) + whole.substr(4384),
       "REC error :REC ends before record 1 is whole...\n"},
      {"negative entry length",
       whole.substr(0, 4380) + bytes({0xF0, 0xFF, 0xFF, 0xFF}) + whole.substr(4384),
       "REC error :REC ends before record 1 is whole...\n"},
      {"head cut short", whole.substr(0, 4379), "REC error :REC is shorter than 4380 bytes...\n"},
  };
  for (const auto &c : cases) {
    write_file(at("REC"), c.file);
    auto r = picbind({"-l", "REC"});
    // Records that are whole are still printed before the error, but the status tells a script
    // that the listing is incomplete.
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, kBanner + c.out) << c.what;
    EXPECT_EQ(read_file(at("REC")), c.file) << c.what;
  }
}

TEST_F(Picbind, FailedRunsLeaveTheRecordFileAsItWas) {
  // REC is 4380 + 15 + 16 = 4411 bytes long. Under the limit of 4480 an add of 5015 bytes has room
  // for 69 of them, so that failure can come after part of the entry is in the file and must be
  // undone.
  make_record({"existing picture"});
  const std::string before = read_file(at("REC"));
  write_file(at("pic"), random_bytes(5000, 3));
  write_file(at("tiny"), "abc");
  // One byte less than a full head, the longest file that must still be refused as too short.
  write_file(at("SHORT"), std::string(4379, 'x'));
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string typed;
    long long fsize_limit;
    std::string last_line;
  } cases[] = {
      {"n with a missing picture",
       {"-n", "nopic", "REC"},
       "X\n",
       -1,
       "IMG error :nopic file not found...\n"},
      {"a with a missing picture",
       {"-a", "nopic", "REC"},
       "X\n",
       -1,
       "IMG error :nopic file not found...\n"},
      {"no code name typed",
       {"-a", "pic", "REC"},
       "",
       -1,
       "Enter message for pic file(10):REC error :REC not changed, no code name was typed...\n"},
      {"n and no code name typed",
       {"-n", "pic", "REC"},
       "  \n",
       -1,
       "Enter message for pic file(10):REC error :REC not changed, no code name was typed...\n"},
      {"compressing a picture under 4 bytes",
       {"-ac", "tiny", "REC"},
       "X\n",
       -1,
       "IMG error :tiny is shorter than 4 bytes, cannot compress...\n"},
      {"disk full during a plain add",
       {"-a", "pic", "REC"},
       "X\n",
       4380 + 100,
       "REC error :REC write failed (File too large), left as it was...\n"},
      {"disk full during n",
       {"-n", "pic", "REC"},
       "X\n",
       4380 + 100,
       "REC error :REC write failed (File too large), left as it was...\n"},
      // Nothing was written, so the undo writes nothing and leaves no note behind.
      {"file size limit below the record's size",
       {"-a", "pic", "REC"},
       "X\n",
       4000,
       "REC error :REC write failed (File too large), left as it was...\n"},
  };
  // Taken after the setup, so the input files count as present and any name beyond them is
  // something a run left behind.
  const auto files_before = folder_names();
  for (const auto &c : cases) {
    // The cases that depend on a file size limit are left out when the programs run under Wine.
    if (c.fsize_limit >= 0 && programs_under_wine())
      continue;
    auto r = picbind(c.args, c.typed, c.fsize_limit);
    EXPECT_EQ(r.status, 1) << c.what;
    ASSERT_GE(r.out.size(), c.last_line.size()) << c.what;
    // Compares the end of the output, since what comes before the error differs by case: a missing
    // picture is reported without the prompt, a failed write after the prompt and the old count.
    EXPECT_EQ(r.out.substr(r.out.size() - c.last_line.size()), c.last_line) << c.what << r.out;
    EXPECT_EQ(read_file(at("REC")), before) << c.what;
    EXPECT_EQ(folder_names(), files_before) << c.what << ": no note, lock or temporary file";
  }
  // The next run finds nothing to undo.
  EXPECT_EQ(picbind({"-l", "REC"}).status, 0);
  // Run after the loop because it names another record file. The name is asked for first, then the
  // head is found too short.
  auto short_file = picbind({"-a", "pic", "SHORT"}, "X\n");
  EXPECT_EQ(short_file.status, 1);
  EXPECT_EQ(short_file.out, kBanner + "Enter message for pic file(10):"
                                      "REC error :SHORT is shorter than 4380 bytes...\n");
  EXPECT_EQ(read_file(at("SHORT")), std::string(4379, 'x'));
  // Nothing but the files made above stands in the folder.
  for (const char *name : {"nopic", "REC.lock", "REC.rollback", "VELMORAK.$$$"})
    EXPECT_FALSE(file_exists(at(name))) << name;
}

// Swapped arguments and damaged records: refused in one line before anything is written, the
// scratch file of a compressing run included.
TEST_F(Picbind, NoRunReplacesAnotherFileOrAddsOntoADamagedRecord) {
  std::vector<std::string> pictures;
  // Each entry takes 15 + 1004 = 1019 bytes, so a cut of 500 bytes stays inside the seventh and
  // leaves six whole ones. A separate seed for each picture makes their data differ.
  for (int i = 0; i < 7; ++i)
    pictures.push_back(bytes({40, 0, 25, 0}) + random_bytes(1000, 70 + i));
  make_record(pictures);
  const std::string whole = read_file(at("REC"));
  const std::string cut = whole.substr(0, whole.size() - 500); // inside the 7th entry
  const std::string hero = bytes({2, 0, 2, 0, 1, 2, 3, 4});
  const std::string damaged =
      "REC error :CUT.REC is damaged at record 7, not changed (rectool check CUT.REC tells "
      "more)...\n";
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string file; // the file named as the record
    std::string line; // the run's last line
  } cases[] = {
      {"n with the picture named as the record",
       {"-n", "REC", "swap.pic"},
       hero,
       "REC error :swap.pic is not an image record file, not replaced...\n"},
      {"nc with the picture named as the record",
       {"-nc", "REC", "swap.pic"},
       hero,
       "REC error :swap.pic is not an image record file, not replaced...\n"},
      {"n over a sound record",
       {"-n", "hero.pic", "swap.pic"},
       std::string("VELMORAK\xC4SOFT\x1A", 14) + bytes({0, 0, 20, 0, 0, 0}),
       "REC error :swap.pic is not an image record file, not replaced...\n"},
      {"an add onto a cut record", {"-a", "hero.pic", "CUT.REC"}, cut, damaged},
      {"a compressing add onto a cut record", {"-ac", "hero.pic", "CUT.REC"}, cut, damaged},
      {"a count above the entries",
       {"-a", "hero.pic", "CUT.REC"},
       whole.substr(0, 4378) + le16(8) + whole.substr(4380),
       "REC error :CUT.REC is damaged at record 8, not changed (rectool check CUT.REC tells "
       "more)...\n"},
  };
  write_file(at("hero.pic"), hero);
  for (const auto &c : cases) {
    // The third argument is the record in each of these cases. In the swapped ones REC stands in
    // the picture's place, which is why it is compared with its old content as well.
    const std::string target = c.args[2];
    write_file(at(target), c.file);
    // Taken after the target is written, so that it counts as present.
    const auto names = folder_names();
    auto r = picbind(c.args, "HERO\n");
    EXPECT_EQ(r.status, 1) << c.what;
    // The banner is followed directly by the refusal: no name was asked for and no compression was
    // announced, which shows that the check comes before both.
    EXPECT_EQ(r.out, kBanner + c.line) << c.what;
    EXPECT_EQ(read_file(at(target)), c.file) << c.what;
    EXPECT_EQ(read_file(at("REC")), whole) << c.what;
    EXPECT_EQ(folder_names(), names) << c.what << ": nothing written, no scratch file";
    // Removed so that the next case starts with the same folder and does not meet this one's
    // target.
    std::filesystem::remove(at(target));
  }
  // What n may replace: an empty file, and an image record, whole or not.
  for (const std::string &old : {std::string(), cut}) {
    // The cut file still opens with the record signature, and n does not need its entries to be
    // whole, unlike a. The outcome is a new record with the one picture, and nothing of the old
    // entries remains.
    write_file(at("NEW.REC"), old);
    auto r = picbind({"-n", "hero.pic", "NEW.REC"}, "HERO\n");
    EXPECT_EQ(r.status, 0) << r.out;
    ImageRecord rec = read_image_record(read_file(at("NEW.REC")));
    EXPECT_TRUE(rec.consistent());
    ASSERT_EQ(rec.entries.size(), 1u);
    EXPECT_EQ(rec.entries[0].data, hero);
  }
}

// The count is a signed int: 0xFFFF is shown as -1, as the game and the listing read it.
TEST_F(Picbind, ANegativeImageCountIsShownAsItIsRead) {
  make_record({"existing picture"});
  std::string rec = read_file(at("REC"));
  // Only the count is changed; the one real entry stays whole. Read without a sign the field would
  // be 65535.
  rec.replace(4378, 2, bytes({0xFF, 0xFF}));
  write_file(at("REC"), rec);
  auto r = picbind({"-a", "pic", "REC"}, "X\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Enter message for pic file(10):old Image(s)  :-1 \n"
                             "REC error :REC holds -1 images, no more fit...\n");
  EXPECT_EQ(read_file(at("REC")), rec);
}

TEST_F(Picbind, MissingRecordFileIsNeitherCreatedNorDamaged) {
  // Three zeros between a picture's size bytes and its last byte, so the packed form ends in 0 3
  // 7.
  write_file(at("pic"), bytes({1, 0, 1, 0, 0, 0, 0, 7}));
  auto plain = picbind({"-a", "pic", "REC"}, "X\n");
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, kBanner + "REC error :REC file not found...\n");
  // A compressing add packs the picture before it looks for the record, so the error follows the
  // compression message and the scratch file is left in the folder. The plain add stops without a
  // scratch file.
  auto packed = picbind({"-ac", "pic", "REC"}, "X\n");
  EXPECT_EQ(packed.status, 1);
  EXPECT_EQ(packed.out, kBanner + "Image compressed......\nREC error :REC file not found...\n");
  EXPECT_FALSE(file_exists(at("REC")));
  EXPECT_EQ(read_file(at("VELMORAK.$$$")), bytes({1, 0, 1, 0, 0, 3, 7}));
  // The picture has to be found before n creates its record, or a mistyped picture name would
  // leave a new file behind.
  auto both = picbind({"-n", "nopic", "NEW"}, "X\n");
  EXPECT_EQ(both.out, kBanner + "IMG error :nopic file not found...\n");
  EXPECT_FALSE(file_exists(at("NEW")));
}

TEST_F(Picbind, PlantedLinkAtTheTemporaryNameIsReplacedNotFollowed) {
  write_file(at("victim"), "keep me");
  // A relative link at the scratch name. Opening that name for writing in the usual way would
  // follow the link and overwrite victim.
  ASSERT_EQ(symlink("victim", at("VELMORAK.$$$").c_str()), 0);
  write_file(at("pic"), bytes({1, 0, 1, 0, 0, 0, 9}));
  ASSERT_EQ(picbind({"-nc", "pic", "REC"}, "X\n").status, 0);
  EXPECT_EQ(read_file(at("victim")), "keep me");
  // The stored data can be read at the scratch name while victim keeps its text, so the name must
  // now lead to a different file.
  EXPECT_EQ(read_file(at("VELMORAK.$$$")), bytes({1, 0, 1, 0, 0, 2, 9}));
}

// The file left by the last run is written over and cut to the new data's length; anything but
// a plain file of one name at the temporary name is replaced and left as it was.
TEST_F(Picbind, TemporaryFileIsReusedOnlyWhenItIsAPlainFileOfOneName) {
  // Two zeros before the 9 become the pair 0 2. The stored form is thus as long as the picture, 7
  // bytes, but not equal to it.
  const std::string picture = bytes({1, 0, 1, 0, 0, 0, 9});
  const std::string stored = bytes({1, 0, 1, 0, 0, 2, 9});
  const std::string temp = at("VELMORAK.$$$");
  // A second hard link would pass the data on to the other name if it were written in place. A
  // named pipe could hold the run up, since opening one for writing normally waits for a reader.
  struct Case {
    const char *what;
    std::function<void()> plant;
    bool same_file; // the file at the name afterwards is the one planted
    bool linux_only = false;
  } cases[] = {
      {"longer file of the last run", [&] { write_file(temp, random_bytes(300000, 4)); }, true},
      {"second name of another file",
       [&] {
         write_file(at("other"), "other's data");
         ASSERT_EQ(link(at("other").c_str(), temp.c_str()), 0);
       },
       false},
      {"named pipe", [&] { ASSERT_EQ(mkfifo(temp.c_str(), 0644), 0); }, false, true},
  };
  write_file(at("pic"), picture);
  for (const auto &c : cases) {
    if (c.linux_only && programs_under_wine())
      continue;
    // Each case needs the scratch name free, because the run before it left a file there and link
    // and mkfifo fail on a name that exists.
    std::filesystem::remove(temp);
    c.plant();
    struct stat planted {};
    // lstat looks at the name itself and does not open it, so it works on the pipe without
    // waiting.
    ASSERT_EQ(lstat(temp.c_str(), &planted), 0) << c.what;
    auto r = picbind({"-nc", "pic", "REC"}, "X\n");
    EXPECT_EQ(r.status, 0) << c.what << r.out;
    EXPECT_EQ(read_file(temp), stored) << c.what;
    struct stat now {};
    ASSERT_EQ(lstat(temp.c_str(), &now), 0) << c.what;
    // The inode number tells a file written over in place from a new one put at the same name; the
    // content check above would pass for both.
    EXPECT_EQ(now.st_ino == planted.st_ino, c.same_file) << c.what;
    EXPECT_TRUE(S_ISREG(now.st_mode)) << c.what;
  }
  // Checked after the loop: the file that shared the scratch name keeps its data through the later
  // runs too.
  EXPECT_EQ(read_file(at("other")), "other's data");
}

// A compression that fails half way leaves the temporary file holding only what it wrote, not
// the end of the last run's data behind it.
TEST_F(Picbind, FailedCompressionLeavesNoOldDataInTheTemporaryFile) {
  // The old file is twice as long as the limit set below. If it were written over without being
  // cut first, a tail of the letter o would remain behind the new bytes.
  write_file(at("VELMORAK.$$$"), std::string(200000, 'o'));
  write_file(at("pic"), bytes({1, 0, 1, 0}) + random_bytes(400000, 6));
  auto r = picbind({"-ac", "pic", "REC"}, "X\n", 100000);
  EXPECT_EQ(r.status, 1);
  std::string left = read_file(at("VELMORAK.$$$"));
  EXPECT_LE(left.size(), 100000u);
  ASSERT_EQ(picbind({"-nc", "pic", "REC"}, "X\n").status, 0);
  std::string whole = read_file(at("VELMORAK.$$$"));
  // A complete run gives the reference: what the failed run left must be the start of that output.
  // Any old data behind the new bytes would break the match, wherever the failed write stopped.
  EXPECT_EQ(whole.substr(0, left.size()), left);
}

} // namespace
