// Malformed record files and inputs: every one gets one clear line naming the file and a
// non-zero status at once, and nothing in the folder changes.
#include "figures.hpp"
#include "support/files.hpp"
#include "support/record_bytes.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace testing_support;

namespace {

// One run of one tool in a folder of its own. The names in args are relative to that folder, and a
// name that stands there but not in files is missing on purpose. The name to expect is that of the
// file at fault, which may be an input: an empty picture added to a whole record head expects
// EMPTY, not REC.
struct Case {
  const char *what;
  const char *tool;
  std::vector<std::string> args;
  std::map<std::string, std::string> files; // "<dir>" makes a folder
  std::string named;                        // the name the failure line must show
};

// Longer than the 255 bytes that common file systems allow for a name, so such a file can be
// neither opened nor created.
const std::string kLongName(1000, 'L');
// Spaces, a two-byte UTF-8 letter and the byte 0xFF, which UTF-8 never uses: the name has to come
// through as raw bytes.
const std::string kOddName = "my record \xC3\xA9\xFF.rec";

// Many sizes sit right at an edge. An image head is 10 + 3600 + 768 + 2 = 4380 bytes, so a cut at
// 4379 loses just the last byte of the count, while one at 4000 ends inside the filled tables. An
// image entry with one data byte has the true length 12; the cases put -20 or 0x7FFFFFFF there, or
// keep 12 and claim three entries. A sound head is 20 bytes, cut here to 19, and its counters are
// single bytes, so 255 leaves no room for one more.
std::vector<Case> cases() {
  const std::string pic = "pic";
  // The cases that use this picture blame the record, so the picture itself must not be what the
  // tool refuses.
  const std::map<std::string, std::string> picture = {{pic, bytes({1, 0, 1, 0, 7})}};
  // Takes the map by value, so a case extends its own copy and the shared picture map stays as it
  // was.
  auto with = [](std::map<std::string, std::string> a, const std::string &name,
                 const std::string &bytes) {
    a[name] = bytes;
    return a;
  };
  // In the map cases, 3 by 3 needs 9 bytes and gets 8, and 300 by 300 is 90000, above 65535. The
  // tile files hold 256 bytes for one tile, so a count of 2 with 300 bytes is short of 512, while
  // the count of 256 comes with its full 65536 bytes and only the count is at fault.
  return {
      // The image record tool.
      {"list an empty file", "picbind", {"-l", "REC"}, {{"REC", ""}}, "REC"},
      {"list a cut head",
       "picbind",
       {"-l", "REC"},
       {{"REC", image_head(0, '\x01').substr(0, 4000)}},
       "REC"},
      {"list a count beyond the entries",
       "picbind",
       {"-l", "REC"},
       {{"REC", image_head(3, '\x01') + image_entry_raw(12, 0, "NAME", "x")}},
       "REC"},
      {"list a negative entry length",
       "picbind",
       {"-l", "REC"},
       {{"REC", image_head(1, '\x01') + image_entry_raw(-20, 0, "NAME", "x")}},
       "REC"},
      {"list a huge entry length",
       "picbind",
       {"-l", "REC"},
       {{"REC", image_head(1, '\x01') + image_entry_raw(0x7FFFFFFF, 0, "NAME", "x")}},
       "REC"},
      {"list a folder", "picbind", {"-l", "DIR"}, {{"DIR", "<dir>"}}, "DIR"},
      {"list a 1000-character name", "picbind", {"-l", kLongName}, {}, kLongName},
      {"add to an empty file", "picbind", {"-a", pic, "REC"}, with(picture, "REC", ""), "REC"},
      {"add to a cut head",
       "picbind",
       {"-a", pic, "REC"},
       with(picture, "REC", image_head(0, '\x01').substr(0, 4379)),
       "REC"},
      {"add to a folder", "picbind", {"-a", pic, "DIR"}, with(picture, "DIR", "<dir>"), "DIR"},
      {"add a folder as picture",
       "picbind",
       {"-a", "DIR", "REC"},
       {{"DIR", "<dir>"}, {"REC", image_head(0, '\x01')}},
       "DIR"},
      {"add an empty picture compressed",
       "picbind",
       {"-ac", "EMPTY", "REC"},
       {{"EMPTY", ""}, {"REC", image_head(0, '\x01')}},
       "EMPTY"},
      {"add under a 1000-character name", "picbind", {"-a", pic, kLongName}, picture, kLongName},
      {"new under a 1000-character name", "picbind", {"-n", pic, kLongName}, picture, kLongName},
      {"add a missing picture with an odd name",
       "picbind",
       {"-a", kOddName, "REC"},
       {{"REC", image_head(0, '\x01')}},
       kOddName},
      // The sound record tool.
      {"add to an empty file", "tunebind", {"-a", "in", "REC"}, {{"in", "x"}, {"REC", ""}}, "REC"},
      {"add to a cut header",
       "tunebind",
       {"-w", "in", "REC"},
       {{"in", "x"}, {"REC", sound_head(0, 0, 20).substr(0, 19)}},
       "REC"},
      {"add to an image record file",
       "tunebind",
       {"-a", "in", "REC"},
       {{"in", "x"}, {"REC", image_head(0, '\x01')}},
       "REC"},
      {"add a 256th melody",
       "tunebind",
       {"-a", "in", "REC"},
       {{"in", "x"}, {"REC", sound_head(255, 0, 20)}},
       "REC"},
      {"add a 256th sound",
       "tunebind",
       {"-w", "in", "REC"},
       {{"in", "x"}, {"REC", sound_head(0, 255, 20)}},
       "REC"},
      {"add a folder as input",
       "tunebind",
       {"-w", "DIR", "REC"},
       {{"DIR", "<dir>"}, {"REC", sound_head(0, 0, 20)}},
       "DIR"},
      {"add to a folder", "tunebind", {"-w", "in", "DIR"}, {{"in", "x"}, {"DIR", "<dir>"}}, "DIR"},
      {"new under a 1000-character name",
       "tunebind",
       {"-n", "in", kLongName},
       {{"in", "x"}},
       kLongName},
      {"add a missing input with an odd name",
       "tunebind",
       {"-w", kOddName, "REC"},
       {{"REC", sound_head(0, 0, 20)}},
       kOddName},
      // The map record tool.
      {"a map cut in its header",
       "mapbind",
       {"-a", "T", "M", "REC"},
       {{"T", tile_file(8, 8, 1, 1, std::string(256, 't'))},
        {"M", "\x01\x00"},
        {"REC", "VELMORAK [MAP&TILE FILE]\x1A"}},
       "M"},
      {"a map cut in its data",
       "mapbind",
       {"-n", "T", "M", "REC"},
       {{"T", tile_file(8, 8, 1, 1, std::string(256, 't'))},
        {"M", map_file(3, 3, std::string(8, 'm'))}},
       "M"},
      {"a negative map size",
       "mapbind",
       {"-n", "T", "M", "REC"},
       {{"T", tile_file(8, 8, 1, 1, std::string(256, 't'))},
        {"M", map_file(-3, 3, std::string(9, 'm'))}},
       "M"},
      {"a map above 65535 bytes",
       "mapbind",
       {"-n", "T", "M", "REC"},
       {{"T", tile_file(8, 8, 1, 1, std::string(256, 't'))},
        {"M", map_file(300, 300, std::string(10, 'm'))}},
       "M"},
      {"a tile count of 256",
       "mapbind",
       {"-n", "T", "M", "REC"},
       {{"T", tile_file(8, 8, 256, 1, std::string(256 * 256, 't'))},
        {"M", map_file(1, 1, std::string(1, 'm'))}},
       "T"},
      {"a negative tile count",
       "mapbind",
       {"-n", "T", "M", "REC"},
       {{"T", tile_file(8, 8, -1, 1, std::string(0, 't'))},
        {"M", map_file(1, 1, std::string(1, 'm'))}},
       "T"},
      {"tiles cut short",
       "mapbind",
       {"-n", "T", "M", "REC"},
       {{"T", tile_file(8, 8, 2, 1, std::string(300, 't'))},
        {"M", map_file(1, 1, std::string(1, 'm'))}},
       "T"},
      {"an empty tile file",
       "mapbind",
       {"-n", "T", "M", "REC"},
       {{"T", ""}, {"M", map_file(1, 1, std::string(1, 'm'))}},
       "T"},
      {"a folder as map",
       "mapbind",
       {"-n", "T", "DIR", "REC"},
       {{"T", tile_file(8, 8, 1, 1, std::string(256, 't'))}, {"DIR", "<dir>"}},
       "DIR"},
      {"add to a missing record under a 1000-character name",
       "mapbind",
       {"-a", "T", "M", kLongName},
       {{"T", tile_file(8, 8, 1, 1, std::string(256, 't'))},
        {"M", map_file(1, 1, std::string(1, 'm'))}},
       kLongName},
      {"add to a folder",
       "mapbind",
       {"-a", "T", "M", "DIR"},
       {{"T", tile_file(8, 8, 1, 1, std::string(256, 't'))},
        {"M", map_file(1, 1, std::string(1, 'm'))},
        {"DIR", "<dir>"}},
       "DIR"},
  };
}

std::string last_line(const std::string &out) {
  // back() needs at least one character, so an empty text must leave here. Text without a closing
  // newline comes back whole, earlier lines included.
  if (out.empty() || out.back() != '\n')
    return out;
  // The search starts before the closing newline, or it would find that one. For "a\nbc\n" it
  // finds index 1, so begin is 2 and the length 5 - 1 - 2 = 2, giving "bc". For a lone newline,
  // size() - 2 wraps round to npos, the search finds index 0 and the result is empty.
  std::size_t start = out.rfind('\n', out.size() - 2);
  std::size_t begin = start == std::string::npos ? 0 : start + 1;
  return out.substr(begin, out.size() - 1 - begin);
}

} // namespace

// The checks are EXPECT, not ASSERT, so a failing case does not stop the later ones and the
// figures are still recorded.
TEST(Malformed, EveryMalformedFileGetsOneLineAndChangesNothing) {
  int tried = 0, touched = 0;
  for (const Case &c : cases()) {
    // Windows names are UTF-16: a name that is not UTF-8 cannot reach a Windows program.
    if (programs_under_wine() && c.named == kOddName)
      continue;
    // Made anew in each round and removed at its end, so no case sees files left by another.
    TempDir dir;
    for (const auto &[name, content] : c.files) {
      if (content == "<dir>")
        std::filesystem::create_directory(dir / name);
      else
        write_file(dir / name, content);
    }
    // Taken after the set-up and before the run, so that a difference can only come from the run.
    auto before = snapshot(dir.path());
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_data = "NAME\n";
    // A refusal comes at once; a run that hangs is killed and fails. Wine takes its time to
    // start a program on a busy machine.
    o.timeout_seconds = programs_under_wine() ? 10 : 2;
    RunResult r = run(tool_path(c.tool), c.args, o);
    // Counted after the skip above, so the figure holds only the cases that were really run.
    ++tried;
    // The tool is part of the label because several tools share a description, such as "add to a
    // folder".
    std::string where = std::string(c.tool) + ": " + c.what;
    // A crash must not pass for a refusal, so the signal is checked apart from the status.
    EXPECT_FALSE(r.signaled) << where << " ended by a signal";
    EXPECT_NE(r.status, 0) << where;
    // The name must stand there whole, byte for byte: a shortened 1000-character name would fail.
    EXPECT_NE(last_line(r.out).find(c.named), std::string::npos)
        << where << ": the last line does not name the file:\n"
        << r.out;
    // Comparing whole maps catches files added, removed or rewritten alike.
    bool unchanged = snapshot(dir.path()) == before;
    touched += unchanged ? 0 : 1;
    EXPECT_TRUE(unchanged) << where << ": the folder changed";
  }
  reliability::record_figure("malformed_inputs", tried);
  reliability::record_figure("malformed_damaged_files", touched);
}
