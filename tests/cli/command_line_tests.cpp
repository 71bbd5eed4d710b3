// What every program's command line shares: --help and --version, the refusal of any other
// long option by the record tools, and the status of a run whose standard output cannot be
// written.
#include "record_inputs.hpp"
#include "support/console_texts.hpp"
#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

const std::string kVersion = PROJECT_VERSION_TEXT;

struct RecordTool {
  std::string name;
  std::string title;
  // Arguments of an add to REC, of which the files are made by write_record_inputs.
  std::vector<std::string> add;
  // The line --help prints behind the usage text: letters that combine are written as one
  // argument, so that -c reads as no option of its own.
  std::string synopsis;
};

const std::vector<RecordTool> kRecordTools = {
    {"picbind",
     " SPR,DAT file converter  ",
     {"-a", "pic", "REC"},
     "usage: picbind -n[c]|-a[c] PICTURE RECORD, picbind -l RECORD\n"},
    {"tunebind",
     " MOD,WAV file manager ",
     {"-a", "tune.mod", "REC"},
     "usage: tunebind -n|-a|-w INPUT RECORD\n"},
    {"mapbind",
     " MAP,TILE(KTZ Editor) file converter  ",
     {"-a", "t.til", "m.map", "REC"},
     "usage: mapbind -n|-a TILE MAP RECORD\n"},
};

RunResult run_in(const TempDir &dir, const std::string &tool, const std::vector<std::string> &args,
                 const std::string &typed = "") {
  return run_tool_in(dir.path(), tool, args, typed);
}

// Runs the program with its standard output on a device that takes no byte.
RunResult run_on_full_output(const TempDir &dir, const std::string &tool,
                             std::vector<std::string> args, const std::string &typed = "") {
  args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" >/dev/full", tool_path(tool)});
  RunOptions o;
  o.cwd = dir.path();
  o.stdin_data = typed;
  return run("/bin/sh", args, o);
}

// A record file of the tool's with five entries: one new and four adds.
std::string make_five_entry_record(const TempDir &dir, const RecordTool &tool) {
  write_record_inputs(dir);
  std::vector<std::string> args = tool.add;
  args[0] = "-n";
  for (int i = 0; i < 5; ++i) {
    RunResult r = run_in(dir, tool.name, i == 0 ? args : tool.add, "NAME" + std::to_string(i));
    EXPECT_EQ(r.status, 0) << tool.name << ": " << r.out;
  }
  return read_file(dir / "REC");
}

// The usage text as a run without arguments prints it behind the banner.
std::string usage_of(const RecordTool &tool) {
  TempDir dir;
  RunResult r = run_in(dir, tool.name, {});
  std::string banner = expected_banner(tool.title);
  EXPECT_EQ(r.out.compare(0, banner.size(), banner), 0) << tool.name;
  return r.out.substr(banner.size());
}

} // namespace

TEST(LongOptions, HelpAndVersionComeFirstAndChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    bool version;
  };
  const std::vector<Case> cases = {
      {{"--help"}, false},
      {{"--help", "-n", "pic", "REC"}, false},
      {{"--version"}, true},
      {{"--version", "-a", "pic", "REC"}, true},
  };
  for (const RecordTool &tool : kRecordTools) {
    const std::string usage = usage_of(tool);
    for (const Case &c : cases) {
      SCOPED_TRACE(tool.name + " " + c.args[0] + " with " + std::to_string(c.args.size()));
      TempDir dir;
      const std::string before = make_five_entry_record(dir, tool);
      RunResult r = run_in(dir, tool.name, c.args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, expected_banner(tool.title) +
                           (c.version ? tool.name + " " + kVersion + "\n" : usage + tool.synopsis));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(read_file(dir / "REC"), before);
    }
  }
}

// --append holds an n and --list an l: a long option is never read as letters.
TEST(LongOptions, AnyOtherLongOptionIsRefusedAndTouchesNothing) {
  const std::vector<std::string> words = {"--append", "--new",  "--list",
                                          "--",       "--HELP", "--help=1"};
  for (const RecordTool &tool : kRecordTools) {
    const std::string usage = usage_of(tool);
    for (const std::string &word : words) {
      SCOPED_TRACE(tool.name + " " + word);
      TempDir dir;
      const std::string before = make_five_entry_record(dir, tool);
      std::vector<std::string> args = tool.add;
      args[0] = word;
      RunResult r = run_in(dir, tool.name, args, "NAME\n");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, expected_banner(tool.title) + "OPTION error :" + word +
                           " is not an option...\n" + usage);
      EXPECT_EQ(read_file(dir / "REC"), before);
      EXPECT_FALSE(file_exists(dir / "REC.lock"));
      EXPECT_FALSE(file_exists(dir / "VELMORAK.$$$"));
    }
  }
}

// One dash, or none, keeps the letter scan: "-x--n" still selects n.
TEST(LongOptions, ArgumentsWithOneDashKeepTheirLetters) {
  for (const RecordTool &tool : kRecordTools) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    const std::string five = make_five_entry_record(dir, tool);
    std::vector<std::string> args = tool.add;
    args[0] = "-x--n";
    RunResult r = run_in(dir, tool.name, args, "ONE\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_LT(read_file(dir / "REC").size(), five.size()) << "n makes a new one-entry file";
    args[0] = "x-a";
    r = run_in(dir, tool.name, args, "TWO\n");
    EXPECT_EQ(r.status, 0) << r.out;
  }
}

TEST(LongOptions, NumcastTakesThemOnlyAsItsSingleArgument) {
  TempDir dir;
  RunResult help = run_in(dir, "numcast", {"--help"});
  EXPECT_EQ(help.status, 0);
  const std::string rule = std::string(77, '\xC4') + "\n";
  EXPECT_EQ(help.out, rule + "                     NUMCAST  CONVERTER    V1.0\n" + rule +
                          "  NCS   [INPUT:BINARY FILE] [OUTPUT:TXET FILE]  [ENTER NUM]\n" + rule);
  EXPECT_EQ(help.err, "");
  RunResult version = run_in(dir, "numcast", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "numcast " + kVersion + "\n");
  EXPECT_EQ(version.err, "");

  // With three parameters a file named --help is converted like any other.
  write_file(dir / "--help", bytes({1, 2}));
  RunResult converted = run_in(dir, "numcast", {"--help", "out.txt", "4"});
  EXPECT_EQ(converted.status, 0) << converted.out << converted.err;
  EXPECT_EQ(read_file(dir / "out.txt"), "={\r\n1,2,}\r\n");
  // With two it is the usage block on the console, as for any two parameters.
  RunResult two = run_in(dir, "numcast", {"--version", "x"});
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.out, "");
  EXPECT_EQ(two.err, help.out);
}

TEST(LongOptions, TickprobeHelpAndVersion) {
  TempDir dir;
  RunResult help = run_in(dir, "tickprobe", {"--help", "ignored"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: tickprobe\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  RunResult version = run_in(dir, "tickprobe", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tickprobe " + kVersion + "\n");
}

// As with Unix tools, the status says whether the report could be written, whatever the
// operation did: an add that landed with its report lost ends with status 1.
TEST(StandardOutput, AReportThatCannotBeWrittenGivesStatusOne) {
  for (const RecordTool &tool : kRecordTools) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    const std::string five = make_five_entry_record(dir, tool);
    RunResult r = run_on_full_output(dir, tool.name, tool.add, "SIXTH\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tool.name + ": standard output cannot be written (No space left on device)\n");
    EXPECT_GT(read_file(dir / "REC").size(), five.size()) << "the add itself landed";
    EXPECT_FALSE(file_exists(dir / "REC.rollback"));
  }
  for (std::string tool : {"picbind", "tunebind", "mapbind", "numcast", "tickprobe"}) {
    SCOPED_TRACE(tool);
    TempDir dir;
    for (std::string option : {"--version", "--help"}) {
      RunResult r = run_on_full_output(dir, tool, {option});
      EXPECT_EQ(r.status, 1) << option;
      EXPECT_EQ(r.err, tool + ": standard output cannot be written (No space left on device)\n");
    }
  }
}

// A reader that went away (`picbind -l R | head -0`) is a failed report, not a death by
// SIGPIPE: status 1 and the one line, on Linux and Windows alike.
TEST(StandardOutput, AClosedPipeGivesStatusOneAndItsLine) {
  RunOptions closed;
  closed.stdout_closed = true;
  for (std::string tool : {"picbind", "tunebind", "mapbind", "numcast", "tickprobe", "rectool"}) {
    SCOPED_TRACE(tool);
    RunResult r = run(tool_path(tool), {"--version"}, closed);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.err, tool + ": standard output cannot be written (Broken pipe)\n");
  }
  for (const RecordTool &tool : kRecordTools) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    const std::string five = make_five_entry_record(dir, tool);
    RunOptions o = closed;
    o.cwd = dir.path();
    o.stdin_data = "SIXTH\n";
    RunResult r = run(tool_path(tool.name), tool.add, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tool.name + ": standard output cannot be written (Broken pipe)\n");
    EXPECT_GT(read_file(dir / "REC").size(), five.size()) << "the add itself landed";
    o.stdin_data.clear();
    RunResult listed = run(tool_path("rectool"), {"list", "REC"}, o);
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, "rectool: list: standard output cannot be written (Broken pipe)\n");
  }
}

// numcast reports on the console (standard error) and keeps its own statuses: a failed
// stop line does not hide the error number.
TEST(StandardOutput, NumcastKeepsItsErrorNumber) {
  TempDir dir;
  write_file(dir / "in.bin", bytes({1}));
  RunResult ok = run_on_full_output(dir, "numcast", {"in.bin", "out.txt", "4"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  RunResult stopped = run_on_full_output(dir, "numcast", {"in.bin", "no-such-dir/out", "4"});
  EXPECT_EQ(stopped.status, 3) << stopped.err;
}

// A record file that cannot be changed is named with the system's reason: a read-only record is
// no missing file, and a folder that takes no new file is the folder's fault, not the record's.
// Root may write anything, so as root the runs are another user's.
TEST(FailureReasons, WhatKeepsARecordFromChangingIsSaid) {
  const struct {
    const char *tool;
    std::vector<std::string> add, fresh;
    std::string read_only;
  } cases[] = {
      {"picbind", {"-a", "pic", "REC"}, {"-n", "pic", "ro/REC"}, "cannot be opened"},
      {"tunebind", {"-a", "tune.mod", "REC"}, {"-n", "tune.mod", "ro/REC"}, "cannot be opened"},
      {"mapbind",
       {"-a", "t.til", "m.map", "REC"},
       {"-n", "t.til", "m.map", "ro/REC"},
       "cannot be opened for appending"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tool);
    const RecordTool &tool = *std::find_if(kRecordTools.begin(), kRecordTools.end(),
                                           [&](const RecordTool &t) { return t.name == c.tool; });
    TempDir dir;
    const std::string record = make_five_entry_record(dir, tool);
    std::filesystem::create_directory(dir / "ro");
    write_file(dir / "ro/REC", record);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
      ASSERT_EQ(chmod(e.path().c_str(), 0644), 0);
    ASSERT_EQ(chmod((dir / "REC").c_str(), 0444), 0);
    ASSERT_EQ(chmod((dir / "ro/REC").c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
    write_file(dir / "WO", "a file the user may write but not read");
    ASSERT_EQ(chmod((dir / "WO").c_str(), 0222), 0);
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_data = "NAME\n";
    if (geteuid() == 0) {
      if (std::string why = cannot_run_as(65534, dir.path()); !why.empty())
        GTEST_SKIP() << why;
      o.run_as_uid = 65534;
    }
    const std::string banner = expected_banner(tool.title);
    RunResult added = run(tool_path(c.tool), c.add, o);
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.out, banner + "REC error :REC " + c.read_only + " (Permission denied)...\n");
    RunResult fresh = run(tool_path(c.tool), c.fresh, o);
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(fresh.out, banner + "REC error :ro/REC not written, its folder cannot be written "
                                  "(Permission denied)...\n");
    // What cannot be read cannot be told to be a record: n does not replace it.
    std::vector<std::string> over_unreadable = c.fresh;
    over_unreadable.back() = "WO";
    RunResult unreadable = run(tool_path(c.tool), over_unreadable, o);
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.out, banner + "REC error :WO cannot be read (Permission denied), so it "
                                       "is not replaced...\n");
    EXPECT_EQ(read_file(dir / "REC"), record);
    EXPECT_EQ(read_file(dir / "ro/REC"), record);
    EXPECT_EQ(read_file(dir / "WO"), "a file the user may write but not read");
  }
}
