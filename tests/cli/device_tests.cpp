// A device named where a file belongs, as each system names its devices: /dev/null on Linux;
// NUL, "\\.\NUL" and "sub\..\NUL" on Windows, which are the same device whatever folder the
// name stands in. A record or output there is refused as no regular file and the folder is
// left as it was; numcast writes its list there, as into any file. On a terminal, /dev/tty
// and CON are the terminal itself.
#include "record_inputs.hpp"
#include "support/files.hpp"
#include "support/record_bytes.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

std::vector<std::string> device_names() {
  if (programs_under_wine())
    return {"NUL", "\\\\.\\NUL", "sub\\..\\NUL"};
  return {"/dev/null"};
}

std::string terminal_name() {
  return programs_under_wine() ? "CON" : "/dev/tty";
}

// A folder with the record tools' inputs and an image record R.REC.
void fill(const TempDir &dir) {
  write_record_inputs(dir);
  ASSERT_EQ(run_tool_in(dir.path(), "picbind", {"-n", "pic", "R.REC"}, "FIRST\n").status, 0);
}

struct Case {
  std::string tool;
  std::vector<std::string> args; // "DEV" stands for the device's name
  int status;
  std::string line; // in what the program printed, with "DEV" for the name
};

const std::vector<Case> kCases = {
    {"numcast", {"pic", "DEV", "12"}, 0, "**TOTAL BYTE:6"},
    {"picbind", {"-n", "pic", "DEV"}, 1, "REC error :DEV is not a regular file, not replaced..."},
    {"picbind", {"-a", "pic", "DEV"}, 1, "REC error :DEV is not a regular file..."},
    {"picbind", {"-a", "DEV", "R.REC"}, 1, "IMG error :DEV is a device, not a file..."},
    {"tunebind",
     {"-n", "tune.mod", "DEV"},
     1,
     "REC error :DEV is not a regular file, not replaced"},
    {"tunebind", {"-a", "tune.mod", "DEV"}, 1, "REC error :DEV is not a regular file..."},
    {"mapbind", {"-n", "t.til", "m.map", "DEV"}, 1, "REC error :DEV is not a regular file, not"},
    {"mapbind", {"-a", "t.til", "m.map", "DEV"}, 1, "REC error :DEV is not a regular file..."},
    {"rectool",
     {"png", "R.REC", "--font", "-o", "DEV"},
     1,
     "rectool: DEV: is not a regular file; not replaced\n"},
    {"rectool",
     {"extract", "R.REC", "-o", "DEV"},
     1,
     "rectool: DEV: cannot be opened as a folder (Not a directory)\n"},
    {"rectool", {"list", "DEV"}, 1, "rectool: DEV: is not a regular file\n"},
    {"rectool", {"check", "DEV"}, 1, "rectool: DEV: is not a regular file\n"},
};

std::string with_name(std::string text, const std::string &name) {
  for (std::size_t at; (at = text.find("DEV")) != std::string::npos;)
    text.replace(at, 3, name);
  return text;
}

std::vector<std::string> with_name(std::vector<std::string> args, const std::string &name) {
  for (std::string &arg : args)
    arg = with_name(arg, name);
  return args;
}

} // namespace

TEST(Devices, ADeviceNamedAsAFileIsMetAsLinuxMeetsItsDevices) {
  TempDir dir;
  fill(dir);
  for (const std::string &device : device_names()) {
    for (const Case &c : kCases) {
      std::vector<std::string> args = with_name(c.args, device);
      SCOPED_TRACE(c.tool + " " + args[0] + " " + args[1] + " with " + device);
      std::map<std::string, std::string> before = snapshot(dir.path());
      RunOptions options;
      options.cwd = dir.path();
      options.stdin_data = "NAME\n";
      options.respelled = false;
      RunResult r = run(tool_path(c.tool), args, options);
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
      EXPECT_NE((r.out + r.err).find(with_name(c.line, device)), std::string::npos)
          << r.out << r.err;
      EXPECT_EQ(snapshot(dir.path()), before);
    }
  }
}

TEST(Devices, TheTerminalNamedAsAFileIsTheTerminal) {
  TempDir dir;
  fill(dir);
  const std::string tty = terminal_name();
  RunOptions options;
  options.cwd = dir.path();
  RunResult listed = run_on_terminal(tool_path("numcast"), {"pic", tty, "12"}, options);
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_NE(listed.out.find("2,0,1,0,7,0,"), std::string::npos) << listed.out;

  std::map<std::string, std::string> before = snapshot(dir.path());
  RunResult added =
      run_on_terminal(tool_path("picbind"), {"-a", "pic", tty, "--name", "X"}, options);
  EXPECT_EQ(added.status, 1) << added.out;
  EXPECT_NE(added.out.find("REC error :" + tty + " is not a regular file..."), std::string::npos)
      << added.out;
  RunResult read = run_on_terminal(tool_path("rectool"), {"list", tty}, options);
  EXPECT_EQ(read.status, 1) << read.out;
  EXPECT_NE(read.out.find("rectool: " + tty + ": is not a regular file"), std::string::npos)
      << read.out;
  EXPECT_EQ(snapshot(dir.path()), before);
}
