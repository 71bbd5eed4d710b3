// rectool extract: the round trip through the record tools for every kind, hostile code names,
// files that already exist, links, broken files and full disks.
#include "rectool_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

using namespace testing_support;
using namespace rectool_tests;
using Json = nlohmann::json;

namespace {

RunResult tool(const std::string &name, const std::vector<std::string> &args,
               const std::string &cwd, const std::string &input = "") {
  RunOptions options;
  options.cwd = cwd;
  options.stdin_data = input;
  options.stdin_closed = input.empty();
  return run(tool_path(name), args, options);
}

Json manifest_of(const std::string &folder) {
  return Json::parse(read_file(folder + "/manifest.json"));
}

// Builds the record again from the manifest alone, with the record tools, in the folder.
void rebuild(const std::string &folder, const std::string &record) {
  Json manifest = manifest_of(folder);
  bool first = true;
  const Json &files = manifest["files"];
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Json &f = files[i];
    std::string kind = f["kind"];
    std::string file = f["file"];
    RunResult r;
    if (kind == "picture") {
      std::string option = first ? "-n" : f["compressed"] ? "-ac" : "-a";
      if (first && f["compressed"])
        option = "-nc";
      std::string name = f["code_name"]["text"];
      r = tool("picbind", {option, file, record}, folder, name + "\n");
    } else if (kind == "melody" || kind == "sound") {
      std::string option = kind == "sound" ? "-w" : first ? "-n" : "-a";
      r = tool("tunebind", {option, file, record}, folder);
    } else if (kind == "map") {
      std::string tile = files[++i]["file"];
      r = tool("mapbind", {first ? "-n" : "-a", tile, file, record}, folder);
    }
    ASSERT_EQ(r.status, 0) << file << r.out << r.err;
    first = false;
  }
}

TEST(ExtractRoundTrip, EveryKindBuiltAgainFromTheManifestGivesTheSameBytes) {
  TempDir dir;
  // Images: plain and zero-run, runs longer than 251 zeros, a picture of its head alone.
  write_file(dir / "a.pic", le16(40) + le16(30) + random_bytes(1200, 1, 0.6));
  write_file(dir / "b.pic", le16(8) + le16(8) + std::string(700, '\0') + "xy");
  write_file(dir / "c.pic", le16(1) + le16(1));
  ASSERT_EQ(tool("picbind", {"-nc", "a.pic", "IMG.REC"}, dir.path(), "HERO\n").status, 0);
  ASSERT_EQ(tool("picbind", {"-a", "b.pic", "IMG.REC"}, dir.path(), "TOWN\n").status, 0);
  ASSERT_EQ(tool("picbind", {"-ac", "b.pic", "IMG.REC"}, dir.path(), "TOWN2\n").status, 0);
  ASSERT_EQ(tool("picbind", {"-ac", "c.pic", "IMG.REC"}, dir.path(), "DOT\n").status, 0);
  // Sounds: two melodies (one empty), two sounds.
  write_file(dir / "m1.mod", random_bytes(3000, 2));
  write_file(dir / "m2.mod", "");
  write_file(dir / "w1.wav", random_bytes(500, 3));
  write_file(dir / "w2.wav", random_bytes(70, 4));
  ASSERT_EQ(tool("tunebind", {"-n", "m1.mod", "SND.REC"}, dir.path()).status, 0);
  ASSERT_EQ(tool("tunebind", {"-a", "m2.mod", "SND.REC"}, dir.path()).status, 0);
  ASSERT_EQ(tool("tunebind", {"-w", "w1.wav", "SND.REC"}, dir.path()).status, 0);
  ASSERT_EQ(tool("tunebind", {"-w", "w2.wav", "SND.REC"}, dir.path()).status, 0);
  // Maps: the worked example, then a map of no places with no tiles.
  write_file(dir / "m.map", fixture("map-example.map"));
  write_file(dir / "m.til", fixture("map-example.til"));
  write_file(dir / "e.map", le16(0) + le16(9));
  write_file(dir / "e.til", le16(2) + le16(3) + le16(0) + bytes({0x77}));
  ASSERT_EQ(tool("mapbind", {"-n", "m.til", "m.map", "MAP.REC"}, dir.path()).status, 0);
  ASSERT_EQ(tool("mapbind", {"-a", "e.til", "e.map", "MAP.REC"}, dir.path()).status, 0);

  for (const char *record : {"IMG.REC", "SND.REC", "MAP.REC"}) {
    std::string folder = dir / (std::string(record) + ".d");
    RunResult r = rectool({"extract", record}, dir.path());
    ASSERT_EQ(r.status, 0) << record << r.err;
    rebuild(folder, "AGAIN.REC");
    EXPECT_EQ(read_file(folder + "/AGAIN.REC"), read_file(dir / record)) << record;
  }
  EXPECT_EQ(read_file(dir / "IMG.REC.d/001-HERO.pic"), read_file(dir / "a.pic"));
  EXPECT_EQ(read_file(dir / "IMG.REC.d/003-TOWN2.pic"), read_file(dir / "b.pic"));
  EXPECT_EQ(read_file(dir / "SND.REC.d/melody-002.mod"), "");
  EXPECT_EQ(read_file(dir / "SND.REC.d/sound-002.wav"), read_file(dir / "w2.wav"));
  EXPECT_EQ(read_file(dir / "MAP.REC.d/map-001.tile"),
            fixture("map-example.til").replace(6, 1, std::string(1, '\0')));
}

TEST(ExtractNames, HostileCodeNamesNeverLeaveTheFolder) {
  TempDir dir;
  std::string record = image_record({{"../../x", "1111"},
                                     {".hidden", "2222"},
                                     {std::string("a\x01\x1b[2J\xff", 7), "3333"},
                                     {"", "4444"},
                                     {"/etc/pw", "5555"}});
  write_file(dir / "R", record);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  RunResult r = rectool({"extract", "../R", "-o", "out"}, dir / "sub");
  EXPECT_EQ(r.status, 0) << r.err;
  auto files = snapshot(dir.path());
  std::vector<std::string> names;
  for (const auto &[name, content] : files)
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"R", "sub", "sub/out", "sub/out/001-_._.._x.pic",
                                             "sub/out/002-_hidden.pic", "sub/out/003-a__[2J_.pic",
                                             "sub/out/004.pic", "sub/out/005-_etc_pw.pic",
                                             "sub/out/manifest.json"}));
  Json manifest = manifest_of(dir / "sub/out");
  EXPECT_EQ(manifest["files"][0]["code_name"]["text"], "../../x");
  EXPECT_EQ(manifest["files"][2]["code_name"]["bytes"], "61011b5b324aff");
}

// Names that NTFS refuses or reads otherwise (a wildcard, "A:B" as the stream B of a file A,
// a trailing dot dropped) are made safe the same way on both systems, so that Linux and
// Windows extract the same files and the same manifest.
TEST(ExtractNames, NamesNtfsRefusesAreTheSameSafeNamesOnBothSystems) {
  TempDir dir;
  write_file(dir / "R", image_head(5) + image_entry("a*b?c\"d", false, "1") +
                            image_entry("<e>|f", false, "2") + image_entry("A:B", false, "3") +
                            image_entry("end..", false, "4") + image_entry("x", false, "5"));
  RunResult r = rectool({"extract", "R", "-o", "out"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const auto &[name, content] : snapshot(dir / "out"))
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"001-a_b_c_d.pic", "002-_e__f.pic", "003-A_B.pic",
                                             "004-end__.pic", "005-x.pic", "manifest.json"}));
  Json manifest = manifest_of(dir / "out");
  ASSERT_EQ(manifest["files"].size(), 5u);
  EXPECT_EQ(manifest["files"][2]["file"], "003-A_B.pic");
  EXPECT_EQ(manifest["files"][2]["code_name"]["text"], "A:B");
}

// Windows drops a blank or a dot from the end of a name ("o2 " is made as "o2", and the files
// then meant for "o2 " fail): such an output name is refused, the same on both systems.
TEST(ExtractNames, AnOutputNameEndingInABlankOrADotIsRefusedOnBothSystems) {
  TempDir dir;
  const std::string record = image_head(1) + image_entry("A", false, bytes({1, 0, 1, 0, 9}));
  write_file(dir / "R", record);
  const std::string why = "ends in a blank or a dot, which Windows drops from a name; ";
  for (std::string folder : {"o2 ", "o2.", "o2 /", "sub/o2."}) {
    SCOPED_TRACE(folder);
    RunResult r = rectool({"extract", "R", "-o", folder}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rectool: " + folder + ": " + why + "not made\n");
  }
  for (std::string file : {"p.png ", "p.png."}) {
    SCOPED_TRACE(file);
    RunResult r = rectool({"png", "R", "1", "-o", file}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rectool: " + file + ": " + why + "not written\n");
  }
  auto files = snapshot(dir.path());
  ASSERT_EQ(files.size(), 1u) << "nothing beside the record";
  EXPECT_EQ(files.begin()->second, record);
  RunResult dots = rectool({"extract", "R", "-o", "."}, dir.path());
  EXPECT_EQ(dots.status, 0) << "\".\" is a name of its own: " << dots.err;
}

TEST(ExtractExisting, ATakenNameIsSkippedWithALineTheRestExtractedStatus1) {
  TempDir dir;
  write_file(dir / "S", fixture("sound-178.rec"));
  ASSERT_EQ(mkdir((dir / "S.d").c_str(), 0755), 0);
  write_file(dir / "S.d/melody-001.mod", "mine");
  RunResult r = rectool({"extract", "S", "-o", "S.d"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectool: S.d/melody-001.mod: exists; not replaced without --force\n");
  EXPECT_EQ(read_file(dir / "S.d/melody-001.mod"), "mine");
  EXPECT_EQ(read_file(dir / "S.d/sound-001.wav"), fixture("sound-example.wav"));
  EXPECT_EQ(manifest_of(dir / "S.d")["files"][0]["written"], false);
  RunResult again = rectool({"extract", "S"}, dir.path());
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("manifest.json: exists"), std::string::npos);
}

// The folder that extract picks by itself is one it made or a new one: a link under its name
// (to a folder elsewhere, with a manifest.json there for --force to replace) is never
// followed, and a folder of the user's is not written into unless named with -o.
TEST(ExtractExisting, TheDefaultFolderIsNeverALinkNorAFolderItDidNotMake) {
  const std::string made_elsewhere =
      "rectool: S.d: stands already and was not made by rectool extract (it holds no "
      "manifest.json); name it with -o to write there\n";
  const std::string link = "rectool: S.d: is a link; the default folder is never followed (name "
                           "a folder with -o)\n";
  struct Case {
    const char *what;
    std::function<void(const TempDir &)> plant;
    std::string err;
  } cases[] = {
      {"a link to a folder with a manifest",
       [](const TempDir &d) {
         ASSERT_EQ(mkdir((d / "elsewhere").c_str(), 0755), 0);
         write_file(d / "elsewhere/manifest.json", "the user's");
         ASSERT_EQ(symlink("elsewhere", (d / "S.d").c_str()), 0);
       },
       link},
      {"a dangling link",
       [](const TempDir &d) { ASSERT_EQ(symlink("/nonexistent/x", (d / "S.d").c_str()), 0); },
       link},
      {"the user's empty folder",
       [](const TempDir &d) { ASSERT_EQ(mkdir((d / "S.d").c_str(), 0755), 0); }, made_elsewhere},
      {"the user's folder with a link named manifest.json",
       [](const TempDir &d) {
         ASSERT_EQ(mkdir((d / "S.d").c_str(), 0755), 0);
         write_file(d / "theirs.json", "the user's");
         ASSERT_EQ(symlink("../theirs.json", (d / "S.d/manifest.json").c_str()), 0);
       },
       made_elsewhere},
  };
  for (const Case &c : cases) {
    // Windows programs meet a link as the file or folder it leads to.
    if (std::string(c.what).find("link") != std::string::npos && programs_under_wine())
      continue;
    TempDir dir;
    write_file(dir / "S", fixture("sound-178.rec"));
    c.plant(dir);
    auto before = snapshot(dir.path());
    for (const char *force : {"", "--force"}) {
      std::vector<std::string> args{"extract", "S"};
      if (*force)
        args.push_back(force);
      RunResult r = rectool(args, dir.path());
      EXPECT_EQ(r.status, 1) << c.what << force;
      EXPECT_EQ(r.err, c.err) << c.what << force;
      EXPECT_EQ(snapshot(dir.path()), before) << c.what << force;
    }
  }
  // A folder an earlier extract made is taken again, as ever.
  TempDir dir;
  write_file(dir / "S", fixture("sound-178.rec"));
  ASSERT_EQ(rectool({"extract", "S"}, dir.path()).status, 0);
  RunResult again = rectool({"extract", "S", "--force"}, dir.path());
  EXPECT_EQ(again.status, 0) << again.err;
}

TEST(ExtractExisting, WithForceALinkInTheFolderIsReplacedNeverWrittenThrough) {
  TempDir dir;
  write_file(dir / "M", fixture("map-example.rec"));
  write_file(dir / "precious", "keep me");
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../precious", (dir / "out/map-001.map").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/dangling", (dir / "out/map-001.tile").c_str()), 0);
  RunResult refused = rectool({"extract", "M", "-o", "out"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  RunResult r = rectool({"extract", "--force", "M", "-o", "out"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "precious"), "keep me");
  struct stat st {};
  ASSERT_EQ(lstat((dir / "out/map-001.map").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(dir / "out/map-001.map"), fixture("map-example.map"));
}

TEST(ExtractExisting, TheRecordFileItselfIsNeverReplaced) {
  TempDir dir;
  std::string record = image_head(1) + image_entry("A", false, "data");
  write_file(dir / "001-A.pic", record);
  RunResult r =
      rectool({"extract", "001-A.pic", "--kind", "image", "-o", ".", "--force"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectool: ./001-A.pic: is an input of this run; not replaced\n");
  EXPECT_EQ(read_file(dir / "001-A.pic"), record);
}

TEST(ExtractBroken, WhatIsWholeComesOutAndTheBrokenEntryLeavesNoFile) {
  TempDir dir;
  write_file(dir / "I", image_head(3) + image_entry("GOOD", true, bytes({1, 0, 1, 0, 0, 5})) +
                            image_entry("CUT", true, bytes({1, 0, 1, 0, 7, 0})) +
                            image_entry("LAST", false, "zz"));
  RunResult r = rectool({"extract", "I"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectool: I: entry 2 at offset 4401: its zero-run stream ends between a 0x00 "
                   "and its count (offset 4421)\n");
  auto files = snapshot(dir / "I.d");
  std::vector<std::string> names;
  for (const auto &[name, content] : files)
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"001-GOOD.pic", "003-LAST.pic", "manifest.json"}));
  EXPECT_EQ(files["001-GOOD.pic"], bytes({1, 0, 1, 0, 0, 0, 0, 0, 0}));

  TempDir cut;
  write_file(cut / "S", fixture("sound-178.rec").substr(0, 150));
  RunResult s = rectool({"extract", "S"}, cut.path());
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, "rectool: S: sound 1 at offset 124: length 50, but 22 bytes are left\n");
  EXPECT_TRUE(file_exists(cut / "S.d/melody-001.mod"));
  EXPECT_FALSE(file_exists(cut / "S.d/sound-001.wav"));
}

TEST(ExtractBroken, AFullDiskLeavesNoPartFileAndSaysSo) {
  TempDir dir;
  write_file(dir / "S", fixture("sound-178.rec"));
  RunResult r = rectool({"extract", "S"}, dir.path(), 60);
  EXPECT_EQ(r.status, 1);
  // Under wine the file size limit reaches the program as a failed write of another name.
  if (programs_under_wine())
    EXPECT_EQ(r.err.rfind("rectool: S.d/melody-001.mod: cannot be written (", 0), 0u) << r.err;
  else
    EXPECT_EQ(r.err, "rectool: S.d/melody-001.mod: cannot be written (File too large)\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  auto files = snapshot(dir / "S.d");
  EXPECT_TRUE(files.empty()) << files.begin()->first;
}

TEST(ExtractSelect, NumbersSectionsAndCodeNamesPickEntries) {
  // The output folders are named apart from the records even where names ignore case.
  TempDir dir;
  write_file(dir / "I", fixture("image-two.rec"));
  write_file(dir / "S", fixture("sound-178.rec"));
  RunResult r = rectool({"extract", "I", "PACKED", "-o", "picked"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(file_exists(dir / "picked/001-PLAIN.pic"));
  EXPECT_EQ(read_file(dir / "picked/002-PACKED.pic"), fixture("image-picture.pic"));
  // An entry the record does not hold fails the run, and a failed run writes nothing: no
  // folder, no manifest, not the entries that are there.
  RunResult s = rectool({"extract", "S", "sound-1", "-o", "sounds", "7"}, dir.path());
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, "rectool: S: holds no entry \"7\"\n");
  EXPECT_FALSE(file_exists(dir / "sounds"));
  RunResult nope = rectool({"extract", "I", "NOPE", "-o", "x"}, dir.path());
  EXPECT_EQ(nope.status, 1);
  EXPECT_EQ(nope.err, "rectool: I: holds no entry \"NOPE\"\n");
  EXPECT_FALSE(file_exists(dir / "x"));
  RunResult by_name = rectool({"extract", "I", "name:PACKED", "-o", "named"}, dir.path());
  EXPECT_EQ(by_name.status, 0) << by_name.err;
  EXPECT_EQ(read_file(dir / "named/002-PACKED.pic"), fixture("image-picture.pic"));
  RunResult n = rectool({"extract", "S", "2", "-o", "by-number"}, dir.path());
  EXPECT_EQ(n.status, 0);
  EXPECT_TRUE(file_exists(dir / "by-number/sound-001.wav"));
}

TEST(ExtractUsage, LooseInputsAndMissingFolders) {
  TempDir dir;
  write_file(dir / "p", fixture("image-picture.pic"));
  write_file(dir / "I", fixture("image-two.rec"));
  write_file(dir / "afile", "x");
  RunResult loose = rectool({"extract", "p", "--kind", "picture"}, dir.path());
  EXPECT_EQ(loose.status, 1);
  EXPECT_EQ(loose.err, "rectool: p: is a picture file, which holds no entries to extract\n");
  RunResult not_folder = rectool({"extract", "I", "-o", "afile"}, dir.path());
  EXPECT_EQ(not_folder.status, 1);
  EXPECT_EQ(not_folder.err, "rectool: afile: cannot be opened as a folder (Not a directory)\n");
}

} // namespace

namespace {

// A picture of 94 x 114 whose zero-run stream holds runs of 200, 255, 256 and 10,000 zeros:
// counts up to 255 and runs that take more than one pair, as picbind never writes them.
struct LongRuns {
  std::string picture; // the picture file the entry stands for
  std::string stored;  // the entry's stored data
};

LongRuns long_runs() {
  LongRuns runs;
  std::string pixels, stream;
  for (auto [mark, zeros] : {std::pair{'A', 200}, {'B', 255}, {'C', 256}, {'D', 10000}}) {
    pixels += mark + std::string(static_cast<std::size_t>(zeros), '\0');
    stream += mark;
    for (int left = zeros; left > 0; left -= 255)
      stream += bytes({0, std::min(left, 255)});
  }
  pixels += 'E';
  stream += 'E';
  std::string head = le16(94) + le16(114);
  EXPECT_EQ(pixels.size(), 94u * 114u);
  runs.picture = head + pixels;
  runs.stored = head + stream;
  return runs;
}

// Writes the record with a plain entry of `gap` bytes (a hole in the file) before the
// compressed one, so that a gap past 2 GiB puts the second entry beyond any 32-bit offset.
void write_record_with_gap(const std::string &path, long long gap, const std::string &stored) {
  std::string first = le32(11 + gap) + bytes({0}) + std::string("GAP\0\0\0\0\0\0\0", 10);
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::string head = image_head(2) + first;
  ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), f), head.size());
  ASSERT_EQ(::fseeko(f, static_cast<off_t>(head.size() + gap), SEEK_SET), 0);
  std::string second = image_entry("RUNS", true, stored);
  ASSERT_EQ(std::fwrite(second.data(), 1, second.size(), f), second.size());
  ASSERT_EQ(std::fclose(f), 0);
}

} // namespace

TEST(ExtractLongRuns, RunsOfAnyCountAndEntriesPast2GiBDrawAndExtractWhole) {
  LongRuns runs = long_runs();
  struct Case {
    const char *what;
    long long gap;
  };
  for (Case c : {Case{"next to the head", 16}, Case{"past 2 GiB", 0x7FFFFFF0LL - 11}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_record_with_gap(dir / "R.REC", c.gap, runs.stored);
    RunResult extracted = rectool({"extract", "R.REC", "2", "-o", "out"}, dir.path());
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(read_file(dir / "out/002-RUNS.pic"), runs.picture);
    // Drawn and read back through the same palette, the picture keeps every index.
    RunResult png = rectool({"png", "R.REC", "RUNS", "-o", "runs.png"}, dir.path());
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png.out, "runs.png: 94 x 114 pixels\n");
    RunResult back = rectool({"import", "runs.png", "back.pic"}, dir.path());
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(read_file(dir / "back.pic"), runs.picture);
  }
}
