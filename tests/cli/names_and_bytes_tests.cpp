// Names and console bytes as a program meets them on every system: a file name that is not
// ASCII reaches the file system as the same UTF-8 bytes (a Windows program gets it from the
// UTF-16 command line), and the console texts reach a pipe or a file as their code page 437
// bytes, with the user's own bytes beside them unchanged.
#include "support/console_texts.hpp"
#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Latin, Hangul and a blank: "Kü 한.rec" and the like.
const std::string kRecordName = "K\xC3\xBC \xED\x95\x9C.rec";
const std::string kInputName = "\xEA\xB7\xB8\xEB\xA6\xBC \xC3\xBC";     // "그림 ü"
const std::string kOtherName = "\xEC\x97\x86\xEC\x9D\x8C \xC3\xA9.bin"; // "없음 é.bin"

struct Tool {
  std::string name;
  std::string title;
  // Inputs as {plain name, bytes}; an add names them in this order before the record.
  std::vector<std::pair<std::string, std::string>> inputs;
  std::string option_new = "-n";
  std::string option_add = "-a";
};

const std::vector<Tool> kRecordTools = {
    {"picbind", " SPR,DAT file converter  ", {{"pic", bytes({2, 0, 1, 0, 7, 0})}}},
    {"tunebind", " MOD,WAV file manager ", {{"tune.mod", "MOD-BYTES"}}},
    {"mapbind",
     " MAP,TILE(KTZ Editor) file converter  ",
     {{"t.til", le16(16) + le16(16) + le16(1) + bytes({0}) + std::string(256, 'T')},
      {"m.map", le16(2) + le16(1) + bytes({5, 6})}}},
};

RunResult run_in(const TempDir &dir, const std::string &tool, const std::vector<std::string> &args,
                 const std::string &typed = "") {
  return run_tool_in(dir.path(), tool, args, typed);
}

// A new record and one add, with the inputs and the record under the names given.
std::string new_and_add(const TempDir &dir, const Tool &tool, const std::string &input_prefix,
                        const std::string &record) {
  std::vector<std::string> args{tool.option_new};
  for (const auto &[name, content] : tool.inputs) {
    write_file(dir / (input_prefix + name), content);
    args.push_back(input_prefix + name);
  }
  args.push_back(record);
  RunResult made = run_in(dir, tool.name, args, "FIRST\n");
  EXPECT_EQ(made.status, 0) << made.out << made.err;
  args[0] = tool.option_add;
  RunResult added = run_in(dir, tool.name, args, "SECOND\n");
  EXPECT_EQ(added.status, 0) << added.out << added.err;
  return read_file(dir / record);
}

// Runs the program with its standard output and error sent to files of the folder.
RunResult run_into_files(const TempDir &dir, const std::string &tool,
                         std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" >out.bin 2>err.bin", tool_path(tool)});
  RunOptions o;
  o.cwd = dir.path();
  RunResult r = run("/bin/sh", args, o);
  r.out = read_file(dir / "out.bin");
  r.err = read_file(dir / "err.bin");
  return r;
}

} // namespace

TEST(NonAsciiNames, RecordsAreMadeAndAddedToUnderTheirUtf8Names) {
  for (const Tool &tool : kRecordTools) {
    SCOPED_TRACE(tool.name);
    TempDir plain;
    TempDir odd;
    const std::string expected = new_and_add(plain, tool, "", "REC");
    const std::string made = new_and_add(odd, tool, kInputName, kRecordName);
    EXPECT_EQ(made, expected);
    EXPECT_FALSE(file_exists(odd / "REC"));
  }
}

TEST(NonAsciiNames, TheByteListIsWrittenUnderTheUtf8Name) {
  TempDir dir;
  write_file(dir / kInputName, bytes({0, 200, 7}));
  const std::string output = "K\xC3\xBC \xED\x95\x9C.txt";
  RunResult r = run_in(dir, "numcast", {kInputName, output, "2"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir / output), "={\r\n0,200,\r\n7,}\r\n");
}

// The name in a failure line is the user's bytes, not a code page's idea of them.
TEST(NonAsciiNames, AMissingInputIsNamedInItsOwnBytes) {
  TempDir dir;
  RunResult numcast = run_in(dir, "numcast", {kOtherName, "out.txt", "16"});
  EXPECT_EQ(numcast.status, 1);
  EXPECT_EQ(numcast.err, kOtherName + " FILE NOT FOUND...!\n");
  RunResult picbind = run_in(dir, "picbind", {"-n", kOtherName, kRecordName}, "NAME\n");
  EXPECT_EQ(picbind.status, 1);
  EXPECT_EQ(picbind.out, expected_banner(kRecordTools[0].title) + "IMG error :" + kOtherName +
                             " file not found...\n");
}

// No console: the line, shade and square bytes go out as they are, to a pipe and to a file.
TEST(RedirectedConsole, CodePage437TextReachesPipesAndFilesAsItsBytes) {
  for (const Tool &tool : kRecordTools) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    RunResult piped = run_in(dir, tool.name, {});
    RunResult filed = run_into_files(dir, tool.name, {});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(filed.status, 0);
    EXPECT_EQ(piped.out.rfind(expected_banner(tool.title), 0), 0u) << piped.out;
    EXPECT_EQ(filed.out, piped.out);
    EXPECT_EQ(filed.err, "");
  }
  TempDir dir;
  const std::string usage =
      expected_rule() + "                     NUMCAST  CONVERTER    V1.0\n" + expected_rule() +
      "  NCS   [INPUT:BINARY FILE] [OUTPUT:TXET FILE]  [ENTER NUM]\n" + expected_rule();
  RunResult piped = run_in(dir, "numcast", {"a", "b"});
  RunResult filed = run_into_files(dir, "numcast", {"a", "b"});
  EXPECT_EQ(piped.err, usage);
  EXPECT_EQ(filed.err, usage);
  EXPECT_EQ(filed.out, "");
  // A user's name among the tool's own bytes, into a file.
  RunResult missing = run_into_files(dir, "numcast", {kOtherName, "out.txt", "16"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, kOtherName + " FILE NOT FOUND...!\n");
}

namespace {

// What a terminal shows: its line ends as "\n", and no control sequences (wine's console
// draws through a few of its own around every write).
std::string as_shown(const std::string &terminal) {
  std::string shown;
  for (std::size_t i = 0; i < terminal.size(); ++i) {
    if (terminal[i] == '\r')
      continue;
    if (terminal[i] == '\x1B' && i + 1 < terminal.size() && terminal[i + 1] == '[') {
      i += 2;
      while (i < terminal.size() && !(terminal[i] >= '@' && terminal[i] <= '~'))
        ++i;
      continue;
    }
    shown.push_back(terminal[i]);
  }
  return shown;
}

std::string repeated(const std::string &character, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += character;
  return out;
}

} // namespace

// The user's own text on a console is what it is, beside the tools' own: a Windows console
// (whatever its code page) shows a Korean name as a Linux terminal does, and a name typed at
// picbind's prompt is stored as the UTF-8 bytes that a Linux terminal gives.
TEST(RealConsole, UserTextIsShownAndStoredAsTyped) {
  RunOptions utf8;
  utf8.env = {"LC_ALL=C.UTF-8"};
  TempDir dir;
  utf8.cwd = dir.path();
  RunResult missing = run_on_terminal(tool_path("picbind"), {"-a", kOtherName, kRecordName}, utf8);
  EXPECT_NE(as_shown(missing.out).find("IMG error :" + kOtherName + " file not found"),
            std::string::npos)
      << missing.out;
  RunResult numcast = run_on_terminal(tool_path("numcast"), {kOtherName, "out.txt", "16"}, utf8);
  EXPECT_EQ(numcast.status, 1);
  EXPECT_NE(as_shown(numcast.out).find(kOtherName + " FILE NOT FOUND"), std::string::npos)
      << numcast.out;

  write_file(dir / "pic", kRecordTools[0].inputs[0].second);
  const std::string typed = "\xEA\xB7\xB8\xEB\xA6\xBC"; // "그림"
  utf8.stdin_data = typed + "\r\n"; // Enter, for a raw console and a line-reading terminal
  utf8.type_after = "(10):";        // picbind's prompt for the code name
  RunResult added = run_on_terminal(tool_path("picbind"), {"-n", "pic", kRecordName}, utf8);
  EXPECT_EQ(added.status, 0) << added.out;
  const std::string record = read_file(dir / kRecordName);
  ASSERT_GE(record.size(), 4380u + 15u);
  EXPECT_EQ(record.substr(4380 + 5, 10), typed + std::string(4, '\0'));
  RunResult listed = run_on_terminal(tool_path("picbind"), {"-l", kRecordName}, utf8);
  EXPECT_NE(as_shown(listed.out).find(typed), std::string::npos) << listed.out;
}

// A console or a UTF-8 terminal gets the line, shade and square characters themselves (a
// Windows program under wine meets a real console on a terminal: WriteConsoleW).
TEST(RealConsole, OwnTextReachesAUtf8TerminalAsItsCharacters) {
  const std::string rule = repeated("\u2500", 77) + "\n";
  for (const Tool &tool : kRecordTools) {
    SCOPED_TRACE(tool.name);
    RunOptions utf8;
    utf8.env = {"LC_ALL=C.UTF-8"};
    RunResult r = run_on_terminal(tool_path(tool.name), {"-x"}, utf8);
    EXPECT_EQ(r.status, 1); // the banner and nothing done
    const std::string title = repeated("\u2591", 12) + repeated("\u2592", 10) +
                              repeated("\u2593", 7) + tool.title + repeated("\u25A0", 3) + "\n";
    EXPECT_EQ(as_shown(r.out), rule + title + rule);
  }
}
