// A file that another program holds open without sharing it (an editor, a virus scanner): the
// tools wait for it a bounded time, say so, and then name it as in use, leaving the record as
// it was. Only the Windows build meets this; the holder here is the test itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string picbind_exe() {
  std::stringstream list(TOOL_FILES);
  for (std::string file; std::getline(list, file, '|');)
    if (file.size() >= 11 && file.compare(file.size() - 11, 11, "picbind.exe") == 0)
      return file;
  return {};
}

void write(const std::string &name, const std::string &bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string read(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Ran {
  int status = -1;
  std::string out; // standard output and error
  double seconds = 0;
};

Ran run(const std::string &command) {
  Ran ran;
  auto start = std::chrono::steady_clock::now();
  FILE *pipe = _popen((command + " < name.txt 2>&1").c_str(), "rb");
  if (pipe == nullptr)
    return ran;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
    ran.out.append(buf, n);
  ran.status = _pclose(pipe);
  ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ran;
}

HANDLE hold(const char *name) {
  return CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(HeldFile, AFileAnotherProgramHoldsIsInUseAfterABoundedSaidWait) {
  std::string exe = picbind_exe();
  ASSERT_FALSE(exe.empty());
  char temp[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
  std::string dir = std::string(temp) + "held-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
  write("pic", std::string("\x02\x00\x01\x00\x07\x09", 6));
  write("name.txt", "HERO\n");
  const std::string add = "\"" + exe + "\" -a pic R.REC";
  ASSERT_EQ(run("\"" + exe + "\" -n pic R.REC").status, 0);
  const std::string record = read("R.REC");

  for (const char *held : {"pic", "R.REC"}) {
    SCOPED_TRACE(held);
    HANDLE h = hold(held);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Ran r = run(add);
    CloseHandle(h);
    EXPECT_NE(r.out.find(std::string(held) + ": in use by another program; waiting up to 3 s"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(std::string(held) + " is in use by another program"), std::string::npos)
        << r.out;
    EXPECT_GE(r.seconds, 2.5);
    EXPECT_LT(r.seconds, 20.0);
    EXPECT_EQ(read("R.REC"), record);
  }
  EXPECT_EQ(run(add).status, 0) << "let go, the add goes through";
  EXPECT_GT(read("R.REC").size(), record.size());
  for (const char *name : {"pic", "name.txt", "R.REC"})
    DeleteFileA(name);
  SetCurrentDirectoryA(temp);
  RemoveDirectoryA(dir.c_str());
}

} // namespace
