// rectool build: records extracted and built again, manifests against scripted runs of the
// record tools, PNG sources against import and picbind by hand, every refusal, --dry-run, and
// the manifests that extract writes against the schema shipped with the package.
#include "rectool_run.hpp"
#include "rectool_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using namespace testing_support;
using namespace rectool_tests;
using Json = nlohmann::json;

namespace {

// Runs one of the package's programs in cwd. With typed empty, standard input is closed, so a
// program that asks for a name gets nothing to read; otherwise typed is what it reads.
RunResult tool(const std::string &name, const std::vector<std::string> &args,
               const std::string &cwd, const std::string &typed = "") {
  RunOptions options;
  options.cwd = cwd;
  options.stdin_data = typed;
  options.stdin_closed = typed.empty();
  return run(tool_path(name), args, options);
}

// Runs each line, "TOOL ARG ... [< TYPED]", in the folder; the record tools' script of a record.
void script(const std::string &cwd, const std::vector<std::string> &lines) {
  // A failed ASSERT in here ends this helper but not the test that called it, which goes on with
  // whatever records exist by then.
  for (const std::string &line : lines) {
    std::vector<std::string> words;
    std::string typed;
    // "picbind -nc a.pic IMG.REC < HERO" gives the command up to the mark and types "HERO" with a
    // newline. Without the mark, lt is npos and substr takes the whole line.
    std::size_t lt = line.find(" < ");
    std::string command = line.substr(0, lt);
    if (lt != std::string::npos)
      typed = line.substr(lt + 3) + "\n";
    // Splits on single spaces with no quoting, so file names in a script must hold no space, and
    // two spaces in a row would pass an empty argument. After the last word, at is one past the
    // end, which stops the loop.
    for (std::size_t at = 0; at < command.size();) {
      std::size_t space = command.find(' ', at);
      if (space == std::string::npos)
        space = command.size();
      words.push_back(command.substr(at, space - at));
      at = space + 1;
    }
    std::string program = words.front();
    words.erase(words.begin());
    RunResult r = tool(program, words, cwd, typed);
    ASSERT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
  }
}

// The sources every test builds from.
void write_sources(const TempDir &dir) {
  // The pictures differ in how body and size agree: a.pic has the 40 * 30 = 1200 bytes its head
  // promises, b.pic says 8 by 8 but carries 702, and c.pic is a bare 4-byte head, the shortest
  // file that may be compressed. Other tests count on these lengths, so a change here changes the
  // sizes they expect.
  write_file(dir / "a.pic", le16(40) + le16(30) + random_bytes(1200, 1, 0.6));
  write_file(dir / "b.pic", le16(8) + le16(8) + std::string(700, '\0') + "xy");
  write_file(dir / "c.pic", le16(1) + le16(1));
  write_file(dir / "m1.mod", random_bytes(3000, 2));
  // An empty source, so records with an entry of length 0 are covered as a melody and as a sound.
  write_file(dir / "m2.mod", "");
  write_file(dir / "w1.wav", random_bytes(500, 3));
  write_file(dir / "m.map", fixture("map-example.map"));
  write_file(dir / "m.til", fixture("map-example.til"));
  // The degenerate pair: a map of 0 by 9 has no cells, and the tile file has a tile count of 0
  // with one byte behind it.
  write_file(dir / "e.map", le16(0) + le16(9));
  write_file(dir / "e.til", le16(2) + le16(3) + le16(0) + bytes({0x77}));
}

// The order matters: the -n line starts the record and the -a lines add to it. Together they cover
// plain and compressed entries, one source used twice, a bare head, and a name of 10 bytes that
// fills its field to the end.
const std::vector<std::string> kImageScript = {
    "picbind -nc a.pic IMG.REC < HERO", "picbind -a b.pic IMG.REC < TOWN",
    "picbind -ac b.pic IMG.REC < TOWN2", "picbind -ac c.pic IMG.REC < DOT",
    "picbind -a a.pic IMG.REC < ABCDEFGHIJ"};
// Both kinds appear with data and empty, the melodies ahead of the sounds.
const std::vector<std::string> kSoundScript = {
    "tunebind -n m1.mod SND.REC", "tunebind -a m2.mod SND.REC", "tunebind -w w1.wav SND.REC",
    "tunebind -w m2.mod SND.REC"};
// mapbind takes the tile file before the map file, the reverse of the row order in a manifest. The
// empty pair sits between two full ones, so an offset that goes wrong on it would shift the last
// pair.
const std::vector<std::string> kMapScript = {"mapbind -n m.til m.map MAP.REC",
                                             "mapbind -a e.til e.map MAP.REC",
                                             "mapbind -a m.til m.map MAP.REC"};

// An RGBA PNG whose pixel at x, y is colour(x, y).
template <typename Colour> std::string rgba_png(int width, int height, Colour colour) {
  // Colour type 6 is RGB with alpha, so colour has to return four samples for each pixel. The
  // loops go row by row, the order in which PNG stores them.
  png_files::PngPlan plan;
  plan.width = width;
  plan.height = height;
  plan.colour_type = 6;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (std::uint8_t v : colour(x, y))
        plan.samples.push_back(v);
  return png_files::encode(plan);
}

using Rgba = std::array<std::uint8_t, 4>;

// True when python3 starts and finds the module. A missing python3 also gives a non-zero status
// from the shell, so both cases lead to a skipped test and not a failed one.
bool validator_present() {
  return std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") == 0;
}

std::string schema_path() {
  return std::string(SOURCE_DIR) + "/share/manifest.schema.json";
}

// Validates the manifests against the shipped schema; the validator's words when one fails.
RunResult validate(const std::vector<std::string> &manifests) {
  // With -c, sys.argv[0] is "-c" itself, so the schema is argv[1] and the manifests start at
  // argv[2]. The schema is checked before it is used, and either kind of failure raises an
  // exception, which gives a non-zero status and its text on standard error.
  std::vector<std::string> args = {"python3", "-c",
                                   "import json, sys, jsonschema\n"
                                   "schema = json.load(open(sys.argv[1]))\n"
                                   "jsonschema.Draft202012Validator.check_schema(schema)\n"
                                   "for path in sys.argv[2:]:\n"
                                   "    jsonschema.validate(json.load(open(path)), schema,\n"
                                   "        cls=jsonschema.Draft202012Validator)\n",
                                   schema_path()};
  args.insert(args.end(), manifests.begin(), manifests.end());
  return run("/usr/bin/env", args);
}

// Makes one record of each kind with the record tools, extracts it, builds it again from the
// manifest and compares the bytes, so extract and build have to lose nothing between them.
TEST(BuildRoundTrip, EveryKindExtractedAndBuiltAgainGivesTheToolsBytes) {
  TempDir dir;
  write_sources(dir);
  script(dir.path(), kImageScript);
  script(dir.path(), kSoundScript);
  script(dir.path(), kMapScript);
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0755), 0);
  for (const char *record : {"IMG.REC", "SND.REC", "MAP.REC"}) {
    RunResult x = rectool({"extract", record}, dir.path());
    ASSERT_EQ(x.status, 0) << x.err;
    // From another folder: the manifest's paths are its folder's.
    std::string manifest = std::string("../") + record + ".d/manifest.json";
    // Without -o the name comes from the manifest and lands in the current folder, so the new
    // record does not touch the original it is compared with.
    RunResult b = rectool({"build", manifest}, dir / "elsewhere");
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(read_file(dir / "elsewhere/" + record), read_file(dir / record)) << record;
    EXPECT_EQ(rectool({"check", record}, dir / "elsewhere").status, 0);
    // Built again over it, the same bytes (the record of its kind is replaced without --force).
    ASSERT_EQ(rectool({"build", manifest}, dir / "elsewhere").status, 0);
    EXPECT_EQ(read_file(dir / "elsewhere/" + record), read_file(dir / record)) << record;
  }
  EXPECT_TRUE(leftovers(dir / "elsewhere").empty());
}

// Every manifest that extract writes is one the schema takes; a typo in a key is one it does
// not, so the schema checks something.
TEST(BuildSchema, EveryManifestExtractWritesMeetsTheShippedSchema) {
  if (!validator_present())
    GTEST_SKIP() << "no JSON Schema validator (python3 with jsonschema) on this machine";
  TempDir dir;
  write_sources(dir);
  script(dir.path(), kImageScript);
  script(dir.path(), kSoundScript);
  script(dir.path(), kMapScript);
  // A head made with 3 and a single entry behind it: extract has to write a manifest for a damaged
  // record as well.
  write_file(dir / "BROKEN.REC", image_head(3) + image_entry("ONE", false, "abcd"));
  // The output folder stands ready with the second entry's file name already taken, so extract
  // meets a file it did not write and the manifest has to describe that too.
  ASSERT_EQ(mkdir((dir / "BLOCK.REC.d").c_str(), 0755), 0);
  write_file(dir / "BLOCK.REC.d/002-TOWN.pic", "taken");
  script(dir.path(), {"picbind -n a.pic BLOCK.REC < HERO", "picbind -a b.pic BLOCK.REC < TOWN"});
  std::vector<std::string> manifests;
  for (const char *record : {"IMG.REC", "SND.REC", "MAP.REC", "BROKEN.REC", "BLOCK.REC"}) {
    // The status is left unchecked because two of these records are meant to give trouble; what
    // counts is that a manifest exists afterwards.
    rectool({"extract", record, "-o", std::string(record) + ".d"}, dir.path());
    manifests.push_back(dir / (std::string(record) + ".d/manifest.json"));
    ASSERT_TRUE(file_exists(manifests.back())) << record;
  }
  RunResult v = validate(manifests);
  EXPECT_EQ(v.status, 0) << v.err;
  // The misspelt key is added to a manifest that has just passed, so nothing else in it can be the
  // cause of the refusal.
  Json typo = Json::parse(read_file(dir / "IMG.REC.d/manifest.json"));
  typo["files"][0]["compresed"] = true;
  write_file(dir / "typo.json", typo.dump());
  EXPECT_NE(validate({dir / "typo.json"}).status, 0);
}

// Two recipes for one record: the manifest rows go through rectool build, the script through the
// record tools, and both results must match byte for byte.
struct ScriptCase {
  std::string name;
  std::string manifest; // the files array
  std::string kind;
  std::vector<std::string> script; // building R.REC
};

// Manifests written by hand against the record tools run by hand: reordered, renamed, a file
// used twice, a melody listed behind a sound (which the sound tool puts ahead of the sounds).
TEST(BuildAgainstTools, AManifestGivesTheRecordTheToolsMakeOfTheSameSteps) {
  // In the picture case the hex bytes 41425f4344 spell AB_CD, the name typed in the script, and a
  // row without "compressed" matches a line without c. In the sound case the manifest order is
  // sound, melody, sound, melody, while the record has to hold m1 and m2 as melodies and then w1
  // and m2 as sounds. In the map case "entry" is given for the second pair and left out for the
  // first, so both forms are covered.
  const ScriptCase cases[] = {
      {"pictures",
       R"([{"file": "b.pic", "kind": "picture", "code_name": "ONE", "compressed": true},
           {"file": "a.pic", "kind": "picture", "code_name": {"text": "TWO"}},
           {"file": "b.pic", "kind": "picture", "code_name": {"bytes": "41425f4344"}},
           {"file": "c.pic", "kind": "picture", "code_name": "0123456789", "compressed": true}])",
       "image",
       {"picbind -nc b.pic R.REC < ONE", "picbind -a a.pic R.REC < TWO",
        "picbind -a b.pic R.REC < AB_CD", "picbind -ac c.pic R.REC < 0123456789"}},
      {"sounds",
       R"([{"file": "w1.wav", "kind": "sound"}, {"file": "m1.mod", "kind": "melody"},
           {"file": "m2.mod", "kind": "sound"}, {"file": "m2.mod", "kind": "melody"}])",
       "sound",
       {"tunebind -n m1.mod R.REC", "tunebind -w w1.wav R.REC", "tunebind -a m2.mod R.REC",
        "tunebind -w m2.mod R.REC"}},
      {"maps",
       R"([{"file": "e.map", "kind": "map"}, {"file": "e.til", "kind": "tile"},
           {"file": "m.map", "kind": "map", "entry": 2}, {"file": "m.til", "kind": "tile",
            "entry": 2}])",
       "map",
       {"mapbind -n e.til e.map R.REC", "mapbind -a m.til m.map R.REC"}},
  };
  for (const ScriptCase &c : cases) {
    TempDir dir;
    write_sources(dir);
    script(dir.path(), c.script);
    // No "record" key is written, so the target comes from -o alone.
    write_file(dir / "manifest.json",
               R"({"kind": ")" + c.kind + R"(", "files": )" + c.manifest + "}");
    RunResult r = rectool({"build", "manifest.json", "-o", "B.REC"}, dir.path());
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_EQ(read_file(dir / "B.REC"), read_file(dir / "R.REC")) << c.name;
  }
}

// A PNG entry is the picture rectool import makes of it with the same options, added by
// picbind: the same record as by hand.
TEST(BuildPng, APngSourcedManifestBuildsWhatImportAndPicbindMakeByHand) {
  TempDir dir;
  // The products stay within a byte: x * 36 reaches 216 and y * 50 reaches 200. Column 0 has alpha
  // 0 and the rest 255, so the transparent option has pixels to act on.
  write_file(dir / "photo.png", rgba_png(7, 5, [](int x, int y) {
               return Rgba{static_cast<std::uint8_t>(x * 36), static_cast<std::uint8_t>(y * 50), 90,
                           static_cast<std::uint8_t>(x == 0 ? 0 : 255)};
             }));
  // The picture's content does not matter here; it is needed to get a record whose palette can be
  // overwritten.
  write_file(dir / "a.pic", le16(2) + le16(2) + "abcd");
  script(dir.path(), {"picbind -n a.pic PAL.REC < P"});
  std::string pal = read_file(dir / "PAL.REC");
  // Gives the record a palette of its own, with each value kept within 0 to 63: i = 10 gives 70 %
  // 64 = 6. A build that ignored the "palette" key would then have other colours to match against.
  for (std::size_t i = 0; i < 768; ++i)
    pal[kPaletteOffset + i] = static_cast<char>((i * 7) % 64);
  write_file(dir / "PAL.REC", pal);
  // The same steps by hand. The third entry uses one.pic again, made without options, as the third
  // manifest row has none: options given in the second row must not carry over to the next.
  script(dir.path(), {"rectool import photo.png one.pic",
                      "rectool import photo.png two.pic --dither fs "
                      "--transparent 9 --palette PAL.REC",
                      "picbind -n one.pic R.REC < PLAIN", "picbind -ac two.pic R.REC < FS",
                      "picbind -ac one.pic R.REC < AGAIN"});
  write_file(dir / "manifest.json", R"({"kind": "image", "files": [
      {"file": "photo.png", "kind": "png", "code_name": "PLAIN"},
      {"file": "photo.png", "kind": "png", "code_name": "FS", "compressed": true,
       "dither": "fs", "transparent": 9, "palette": "PAL.REC"},
      {"file": "photo.png", "kind": "png", "code_name": "AGAIN", "compressed": true}]})");
  RunResult r = rectool({"build", "manifest.json", "-o", "B.REC"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "B.REC"), read_file(dir / "R.REC"));
}

// One faulty manifest and what must be said about it. The text is compared whole, with the closing
// newline, so a second message or a changed word fails the case.
struct Refusal {
  std::string name;
  std::string manifest;
  std::string line; // standard error, whole
};

// Every refusal: status 1, one line naming the manifest and the place in it, nothing written.
TEST(BuildRefusals, EachFaultIsOneLineNamingThePlaceAndNothingIsWritten) {
  const std::string m = "rectool: manifest.json: ";
  // Wraps rows into an image manifest, so those cases spell out just the rows at fault.
  auto pictures = [](const std::string &rows) {
    return R"({"kind": "image", "files": [)" + rows + "]}";
  };
  // Some rows hold more than one fault and so pin the order of the checks: under "terminal codes"
  // the file does not exist either, yet the unknown key is what gets reported. Escape bytes must
  // come out as \x1b text, not raw. In "cut character" four characters of 3 bytes make 12, and the
  // 10-byte field would end after the first byte of the fourth. Columns count from 1 and in bytes:
  // the x of "syntax" is the 14th on its line.
  const Refusal cases[] = {
      {"syntax", "{\"kind\": \"image\",\n  \"files\": [\n    {\"file\": x}]}",
       m + "line 3, column 14: syntax error while parsing value - invalid literal\n"},
      {"not utf-8", "{\"kind\": \"image\", \"record\": \"\xff\", \"files\": []}",
       m + "line 1, column 30: syntax error while parsing value - invalid string: ill-formed "
           "UTF-8 byte\n"},
      {"typo", pictures(R"({"file": "a.pic", "kind": "picture", "code_name": "A",
                           "compresed": true})"),
       m + "/files/0/compresed: is not a key of a picture row\n"},
      {"terminal codes", pictures(R"({"file": "\u001b[2J.pic", "kind": "picture",
                                      "code_name": "A", "\u001b[H": 1})"),
       m + "/files/0/\\x1b[H: is not a key of a picture row\n"},
      {"terminal codes in a name",
       pictures(R"({"file": "\u001b[2J.pic", "kind": "picture", "code_name": "A"})"),
       m + "/files/0/file: \"\\x1b[2J.pic\" file not found\n"},
      {"top typo", R"({"kind": "image", "file": []})", m + "/file: is not a key of a manifest\n"},
      {"twice", pictures(R"({"file": "a.pic", "file": "b.pic", "kind": "picture"})"),
       m + "/files/0/file: is given twice\n"},
      {"missing", pictures(R"({"file": "a.pic", "kind": "picture", "code_name": "A"},
                             {"file": "nope.pic", "kind": "picture", "code_name": "B"})"),
       m + "/files/1/file: \"nope.pic\" file not found\n"},
      {"long name", pictures(R"({"file": "a.pic", "kind": "picture", "code_name": "ABCDEFGHIJK"})"),
       m + "/files/0/code_name: is 11 bytes, more than the 10 that its field holds\n"},
      {"cut character",
       pictures(R"({"file": "a.pic", "kind": "picture", "code_name": {"text": "가나다라"}})"),
       m + "/files/0/code_name/text: is 12 bytes; the 10-byte field would cut it inside a "
           "character\n"},
      {"zero byte", pictures(R"({"file": "a.pic", "kind": "picture", "code_name": "A\u0000B"})"),
       m + "/files/0/code_name: holds a zero byte, which would end the name in its field\n"},
      {"text and bytes", pictures(R"({"file": "a.pic", "kind": "picture",
                    "code_name": {"text": "NEW", "bytes": "4f4c44"}})"),
       m + "/files/0/code_name: \"text\" and \"bytes\" name different names: change one and "
           "drop the other\n"},
      {"not written", pictures(R"({"file": "a.pic", "kind": "picture", "code_name": "A",
                                  "written": false})"),
       m + "/files/0/written: says extract did not write \"a.pic\" (the name was taken): what "
           "stands there is not the entry\n"},
      {"zero in path", pictures(R"({"file": "a.pic\u0000x", "kind": "picture", "code_name": "A"})"),
       m + "/files/0/file: holds a zero byte\n"},
      {"png as picture", pictures(R"({"file": "p.png", "kind": "picture", "code_name": "A"})"),
       m + "/files/0/kind: \"p.png\" is a PNG: say \"kind\": \"png\" to import it\n"},
      {"short compressed",
       pictures(
           R"({"file": "short.pic", "kind": "picture", "code_name": "A", "compressed": true})"),
       m + "/files/0/file: \"short.pic\" is shorter than 4 bytes, so it cannot be compressed\n"},
      {"kinds mixed", pictures(R"({"file": "a.pic", "kind": "picture", "code_name": "A"},
                                 {"file": "a.pic", "kind": "melody"})"),
       m + "/files/1/kind: is a row of a sound record, but /files/0 is one of an image record\n"},
      {"top kind", R"({"kind": "map", "files": [{"file": "a.pic", "kind": "melody"}]})",
       m + "/kind: says map, but /files/0 is a row of a sound record\n"},
      {"unknown kind", pictures(R"({"file": "a.pic", "kind": "sprite"})"),
       m + "/files/0/kind: \"sprite\" is not one of picture, png, melody, sound, map, tile, "
           "tiled\n"},
      {"map too large", R"({"kind": "map", "files": [{"file": "big.map", "kind": "map"},
                                                     {"file": "e.til", "kind": "tile"}]})",
       m + "/files/0/file: \"big.map\" has x * y 65536, above 65535\n"},
      {"tile count", R"({"kind": "map", "files": [{"file": "e.map", "kind": "map"},
                                                  {"file": "many.til", "kind": "tile"}]})",
       m + "/files/1/file: \"many.til\" has tile count 256, not 0 to 255\n"},
      {"map alone", R"({"kind": "map", "files": [{"file": "e.map", "kind": "map"}]})",
       m + "/files/0: is a map row with no tile row behind it\n"},
      {"tile alone", R"({"kind": "map", "files": [{"file": "e.til", "kind": "tile"}]})",
       m + "/files/0: is a tile row with no map row ahead of it\n"},
      {"pair numbers", R"({"kind": "map", "files": [{"file": "e.map", "kind": "map", "entry": 1},
                                  {"file": "e.til", "kind": "tile", "entry": 2}]})",
       m + "/files/1/entry: is 2, but the map row ahead says 1\n"},
      {"no files", R"({"kind": "image"})", m + "has no \"files\"\n"},
      {"no kind", R"({"files": []})", m + "/kind: is not one of image, sound, map\n"},
      {"not an object", R"([1, 2])", m + "is not a JSON object\n"},
      {"own record", pictures(R"({"file": "R.REC", "kind": "picture", "code_name": "A"})"),
       m + "/files/0/file: \"R.REC\" is the record being built, which is never its own "
           "source\n"},
      {"device", pictures(R"({"file": "/dev/zero", "kind": "picture", "code_name": "A"})"),
       m + "/files/0/file: \"/dev/zero\" is not a regular file\n"},
      {"folder", pictures(R"({"file": ".", "kind": "picture", "code_name": "A"})"),
       m + "/files/0/file: \".\" is a folder\n"},
      {"manifest itself",
       pictures(R"({"file": "manifest.json", "kind": "picture", "code_name": "A"})"),
       m + "/files/0/file: \"manifest.json\" is the manifest itself\n"},
  };
  for (const Refusal &c : cases) {
    // A Windows program sees no Linux device under that name.
    if (c.name == "device" && programs_under_wine())
      continue;
    // A fresh folder for each case, so files left by one refusal could not hide or cause another.
    TempDir dir;
    write_sources(dir);
    write_file(dir / "p.png", rgba_png(1, 1, [](int, int) { return Rgba{1, 2, 3, 255}; }));
    write_file(dir / "short.pic", "abc");
    // The body has all 256 * 256 = 65536 cells, so the product is what is wrong and not a short
    // file.
    write_file(dir / "big.map", le16(256) + le16(256) + std::string(65536, 'm'));
    write_file(dir / "many.til", le16(1) + le16(1) + le16(256) + std::string(1 + 256 * 256, 't'));
    // A valid image record already stands at the target. It gives "own record" a real file to
    // name, and the snapshot would show it if a refused build replaced it.
    write_file(dir / "R.REC", image_head(0));
    write_file(dir / "manifest.json", c.manifest);
    // Taken after the last source is written and compared after the run, so a changed target or a
    // stray temporary file would both show.
    auto before = snapshot(dir.path());
    RunResult r = rectool({"build", "manifest.json", "-o", "R.REC"}, dir.path());
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.line) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(snapshot(dir.path()), before) << c.name;
  }
}

// The layout's counts and sizes: 256 melodies, the 32-bit fields, 32,768 pictures (one small
// file named again and again).
TEST(BuildRefusals, CountsBeyondTheLayoutAreRefusedAtTheFirstRowTooMany) {
  TempDir dir;
  write_file(dir / "s.mod", "x");
  Json sounds = {{"kind", "sound"}, {"files", Json::array()}};
  // Rows count from 0 and melodies from 1, so the 256th melody, the first too many, is /files/255.
  for (int i = 0; i < 256; ++i)
    sounds["files"].push_back({{"file", "s.mod"}, {"kind", "melody"}});
  write_file(dir / "sounds.json", sounds.dump());
  RunResult s = rectool({"build", "sounds.json", "-o", "S.REC"}, dir.path());
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, "rectool: sounds.json: /files/255: is melody 256: a sound record holds at "
                   "most 255\n");
  // The 32-bit fields, with sparse files: a melody of 2 GiB, and two of 1.5 GiB whose WAVPOS
  // would pass 2 GiB.
  write_file(dir / "huge.mod", "");
  // truncate extends the empty file without writing data. 1LL << 31 is 2,147,483,648, one above
  // the largest signed 32-bit value; the LL is needed because the shift would overflow an int.
  ASSERT_EQ(truncate((dir / "huge.mod").c_str(), 1LL << 31), 0);
  write_file(dir / "half.mod", "");
  // 3LL << 29 is 1,610,612,736, which fits a signed 32-bit field once, but two of them add up to
  // 3,221,225,472. The refusal therefore names the second row and not the first.
  ASSERT_EQ(truncate((dir / "half.mod").c_str(), 3LL << 29), 0);
  write_file(dir / "long.json", R"({"kind": "sound", "files": [{"file": "huge.mod",
      "kind": "sound"}]})");
  EXPECT_EQ(rectool({"build", "long.json", "-o", "S.REC"}, dir.path()).err,
            "rectool: long.json: /files/0/file: \"huge.mod\" is too large for an entry's 32-bit "
            "length\n");
  write_file(dir / "wavpos.json", R"({"kind": "sound", "files": [{"file": "half.mod",
      "kind": "melody"}, {"file": "half.mod", "kind": "melody"}]})");
  EXPECT_EQ(rectool({"build", "wavpos.json", "-o", "S.REC"}, dir.path()).err,
            "rectool: wavpos.json: /files/1/file: \"half.mod\" does not fit: the melodies would "
            "pass the 32-bit WAVPOS\n");
  // The three refused builds share this target, so one check covers them all.
  EXPECT_FALSE(file_exists(dir / "S.REC"));
}

TEST(BuildRefusals, Picture32768IsRefusedAnd32767Fit) {
  if (programs_under_wine())
    GTEST_SKIP() << "65,535 opens of a file take minutes under wine; the count is judged by the "
                    "same code on both systems";
  TempDir dir;
  write_file(dir / "p.pic", "abcd");
  const std::string row = R"({"file":"p.pic","kind":"picture","code_name":"P"})";
  std::string rows;
  // The text is put together by hand from one fixed row, so that a row can later be cut off the
  // end by its length alone.
  for (int i = 0; i < 32768; ++i)
    rows += (i ? "," : "") + row;
  write_file(dir / "pictures.json", R"({"kind":"image","files":[)" + rows + "]}");
  RunResult p = rectool({"build", "pictures.json", "-o", "P.REC"}, dir.path());
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.err, "rectool: pictures.json: /files/32767: is picture 32768: an image record "
                   "holds at most 32767\n");
  EXPECT_FALSE(file_exists(dir / "P.REC"));
  // One fewer fits.
  rows.resize(rows.size() - row.size() - 1);
  write_file(dir / "pictures.json", R"({"kind":"image","files":[)" + rows + "]}");
  ASSERT_EQ(rectool({"build", "pictures.json", "-o", "P.REC"}, dir.path()).status, 0);
  // Each entry takes 19 bytes, the 4 of p.pic and 15 around them, behind 4380 bytes that do not
  // depend on the number of entries. The LL keeps the sum in 64 bits.
  EXPECT_EQ(size_of(dir / "P.REC"), 4380 + 32767LL * 19);
}

// What stands where the record goes: a record of its kind is replaced, anything else only with
// --force; the manifest's "record" is only a name in the current folder.
TEST(BuildTarget, AnotherKindOrNoRecordIsKeptWithoutForce) {
  TempDir dir;
  write_sources(dir);
  // The folder parts of "record" are dropped, with both kinds of slash in them, and OUT.REC in the
  // current folder is what remains.
  write_file(dir / "manifest.json", R"({"record": "..\\up/OUT.REC", "kind": "sound",
      "files": [{"file": "m1.mod", "kind": "melody"}]})");
  // An image record stands where the sound manifest wants to write, so the kinds clash although
  // the file is a proper record.
  script(dir.path(), {"picbind -n a.pic OUT.REC < X"});
  std::string image = read_file(dir / "OUT.REC");
  RunResult r = rectool({"build", "manifest.json"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectool: OUT.REC: is an image record, not a sound record; not replaced "
                   "without --force\n");
  EXPECT_EQ(read_file(dir / "OUT.REC"), image);
  write_file(dir / "notes.txt", "my notes");
  RunResult t = rectool({"build", "manifest.json", "-o", "notes.txt"}, dir.path());
  EXPECT_EQ(t.err, "rectool: notes.txt: is not a record file; not replaced without --force\n");
  EXPECT_EQ(read_file(dir / "notes.txt"), "my notes");
  // An empty file is replaced without --force, unlike the text file above. The new size is the
  // 3000 bytes of m1.mod plus 24.
  write_file(dir / "empty", "");
  EXPECT_EQ(rectool({"build", "manifest.json", "-o", "empty"}, dir.path()).status, 0);
  EXPECT_EQ(size_of(dir / "empty"), 3024);
  // With --force the image record gives way, and the result is compared with what tunebind makes
  // of the same melody.
  ASSERT_EQ(rectool({"build", "manifest.json", "--force"}, dir.path()).status, 0);
  script(dir.path(), {"tunebind -n m1.mod T.REC"});
  EXPECT_EQ(read_file(dir / "OUT.REC"), read_file(dir / "T.REC"));
  // --force covers what stands at the target, not the run's own inputs: the manifest is refused as
  // a target even with it.
  RunResult self =
      rectool({"build", "manifest.json", "-o", "manifest.json", "--force"}, dir.path());
  EXPECT_EQ(self.status, 1);
  EXPECT_EQ(self.err, "rectool: manifest.json: is an input of this run; not replaced\n");
  RunResult none = rectool({"build", "-o", "X.REC"}, dir.path());
  EXPECT_EQ(none.status, 1);
  // With neither a "record" nor -o there is no target to fall back on, and the message has to say
  // how to give one.
  write_file(dir / "nameless.json", R"({"kind": "sound", "files": []})");
  RunResult nameless = rectool({"build", "nameless.json"}, dir.path());
  EXPECT_EQ(nameless.err, "rectool: nameless.json: names no \"record\": say where it goes with "
                          "-o RECORD\n");
}

TEST(BuildDryRun, RowsOfWhatWouldBeWrittenAndNoFile) {
  TempDir dir;
  write_sources(dir);
  write_file(dir / "manifest.json", R"({"record": "R.REC", "kind": "image", "files": [
      {"file": "a.pic", "kind": "picture", "code_name": "HERO"},
      {"file": "b.pic", "kind": "picture", "code_name": {"bytes": "01b0"}, "compressed": true}]})");
  auto before = snapshot(dir.path());
  RunResult r = rectool({"build", "manifest.json", "--dry-run"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // HERO is 1204 bytes of a.pic plus 15, so 1219, and 4380 + 1219 = 5599. The 706 bytes of b.pic
  // come down to 12, because its long run of zeros needs three zero-and-count pairs (251 is the
  // most one can hold), and 12 + 15 = 27. The name bytes 01 and b0 are shown as their code page
  // 437 characters in UTF-8.
  EXPECT_EQ(r.out, "entry  code name       stored         total  source\n"
                   "    1  HERO              1219          5599  a.pic\n"
                   "    2  \xE2\x98\xBA\xE2\x96\x91              27          5626  b.pic\n"
                   "R.REC: would be an image record of 2 entries, 5626 bytes; nothing written\n");
  EXPECT_EQ(snapshot(dir.path()), before);
  // The real build has to reach the size that the dry run announced.
  ASSERT_EQ(rectool({"build", "manifest.json"}, dir.path()).status, 0);
  EXPECT_EQ(size_of(dir / "R.REC"), 5626);
}

TEST(BuildFull, AFullDiskLeavesNoFileAndSaysSo) {
  TempDir dir;
  write_sources(dir);
  script(dir.path(), kSoundScript);
  // Extracted without a limit, so the build that follows is the step that fails.
  ASSERT_EQ(rectool({"extract", "SND.REC"}, dir.path()).status, 0);
  // The 1000 passed last is well under the 3000 bytes of m1.mod that the record has to hold, so it
  // cannot be completed.
  RunResult r = rectool({"build", "SND.REC.d/manifest.json", "-o", "NEW.REC"}, dir.path(), 1000);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count_lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("NEW.REC: cannot be written"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(dir / "NEW.REC"));
  // The partly written data must be gone under any temporary name too, not just under NEW.REC.
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

} // namespace

namespace {

// A build of more than a second (32,767 entries, one of 300 MiB of zeros read from a sparse
// file) shows its progress on a terminal; the same build into a pipe says nothing.
TEST(BuildProgress, ABuildOfMoreThanASecondShowsProgressOnATerminalOnly) {
  TempDir dir;
  write_file(dir / "s.pic", std::string("abcdefgh") + std::string(4, '\0'));
  ASSERT_EQ(truncate((dir / "s.pic").c_str(), 12), 0);
  write_file(dir / "zeros.pic", "");
  // 300LL << 20 is 314,572,800 bytes that read as zeros without taking that space on the disk.
  ASSERT_EQ(truncate((dir / "zeros.pic").c_str(), 300LL << 20), 0);
  Json manifest = {{"kind", "image"}, {"files", Json::array()}};
  Json row = {{"file", "s.pic"}, {"kind", "picture"}, {"code_name", "S"}, {"compressed", true}};
  // 32,766 small rows and the large one below make 32,767, the most an image record holds. The
  // load has to keep the build above a second, or there is no progress to find, so it should not
  // be cut down.
  for (int i = 0; i < 32766; ++i)
    manifest["files"].push_back(row);
  // The same row with another file; the name and the compression stay as they were.
  row["file"] = "zeros.pic";
  manifest["files"].push_back(row);
  write_file(dir / "manifest.json", manifest.dump());
  RunOptions options;
  options.cwd = dir.path();
  RunResult shown =
      run_on_terminal(tool_path("rectool"), {"build", "manifest.json", "-o", "A.REC"}, options);
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("rectool: building A.REC: "), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("/32767 entries, "), std::string::npos) << shown.out;
  // The same manifest without a terminal has to leave standard error empty, and the comparison
  // below shows that reporting progress does not alter the record.
  RunResult quiet = rectool({"build", "manifest.json", "-o", "B.REC"}, dir.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(read_file(dir / "A.REC"), read_file(dir / "B.REC"));
}

} // namespace

namespace {

// A link named as the record is followed (the file it leads to is the record, as an editor
// saving over it would take it), so a link to a source is that source.
TEST(BuildLinks, ALinkToASourceIsTheSourceAndALinkToARecordStaysALink) {
  TempDir dir;
  write_sources(dir);
  write_file(dir / "manifest.json", R"({"kind": "image", "files": [
      {"file": "a.pic", "kind": "picture", "code_name": "A"}]})");
  // The link's target is relative to the folder the link is in, so R.REC leads to the a.pic beside
  // it.
  ASSERT_EQ(symlink("a.pic", (dir / "R.REC").c_str()), 0);
  std::string picture = read_file(dir / "a.pic");
  // --force is given so that the refusal can come from nothing but the clash with the source.
  // Written through the link, the record would overwrite the picture it is built from.
  RunResult r = rectool({"build", "manifest.json", "-o", "R.REC", "--force"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectool: manifest.json: /files/0/file: \"a.pic\" is the record being "
                   "built, which is never its own source\n");
  EXPECT_EQ(read_file(dir / "a.pic"), picture);
  script(dir.path(), {"picbind -n b.pic OLD.REC < OLD"});
  // This link leads to an image record, the same kind as the manifest, so the build goes ahead
  // without --force.
  ASSERT_EQ(symlink("OLD.REC", (dir / "L.REC").c_str()), 0);
  ASSERT_EQ(rectool({"build", "manifest.json", "-o", "L.REC"}, dir.path()).status, 0);
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report a regular file even if the
  // link were intact.
  ASSERT_EQ(lstat((dir / "L.REC").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  script(dir.path(), {"picbind -n a.pic T.REC < A"});
  // The new bytes have to be in the file behind the link, which shows that the build wrote through
  // it.
  EXPECT_EQ(read_file(dir / "OLD.REC"), read_file(dir / "T.REC"));
}

} // namespace
