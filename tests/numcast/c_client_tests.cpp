// The text is what a C compiler takes as an array initialiser: each output is wrapped in a
// small program, compiled with the machine's C compiler and run, and the array it holds must
// be the input byte for byte.
#include "reference.hpp"
#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <unistd.h>

using namespace testing_support;

namespace {

RunOptions In(const TempDir &dir) {
  RunOptions options;
  options.cwd = dir.path();
  return options;
}

std::string find_on_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  // Without a PATH the two usual folders are searched.
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = folder + "/" + name;
    // Empty entries are skipped, so a name in the current folder is not picked up through them.
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

// The converter's text starts with "={" and ends with "}" and a line end, so only the declaration
// before it and the semicolon after it are added. The array takes its size from the initialiser,
// so a missing or extra value changes the number of bytes the client prints.
std::string C_program(const std::string &text) {
  return "#include <stdio.h>\n"
         "static const unsigned char data[]" +
         text +
         ";\n"
         "int main(void) {\n"
         "  return fwrite(data, 1, sizeof data, stdout) == sizeof data ? 0 : 1;\n"
         "}\n";
}

std::string all_byte_values() {
  std::string s;
  for (int v = 0; v < 256; ++v)
    s.push_back(static_cast<char>(v));
  return s;
}

TEST(NumcastClient, CompiledArrayHoldsTheInputByteForByte) {
  // A machine without a compiler skips the test and does not fail it.
  std::string cc = find_on_path("cc");
  if (cc.empty())
    GTEST_SKIP() << "no C compiler on PATH";
  struct Case {
    const char *name;
    std::string input;
    // Passed as typed on the command line. "x" counts as 0 and keeps its 1000 values on one line;
    // "-3" ends a line after 65533 values, so 70000 bytes cover the wrap and leave 4467 for the
    // second line.
    const char *count;
  } cases[] = {
      {"worked example", bytes({0x00, 0x41, 0xFF, 0x0A, 0x0D}), "2"},
      {"every byte value", all_byte_values(), "16"},
      {"one value a line", random_bytes(300, 2), "1"},
      {"count not a number", random_bytes(1000, 4), "x"},
      {"negative count", random_bytes(70000, 6, 0.2), "-3"},
      {"hexadecimal count", random_bytes(40000, 8), "$20"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so a client built for the case before cannot be run by mistake.
    TempDir dir;
    write_file(dir / "in.bin", c.input);
    RunResult conv = run(tool_path("numcast"), {"in.bin", "list.txt", c.count}, In(dir));
    ASSERT_EQ(conv.status, 0) << conv.err;
    write_file(dir / "client.c", C_program(read_file(dir / "list.txt")));
    // Any warning fails the build, so the text has to be strict C99 and not merely accepted by a
    // lenient compiler.
    RunResult build =
        run(cc, {"-std=c99", "-pedantic-errors", "-Wall", "-Werror", "-o", "client", "client.c"},
            In(dir));
    ASSERT_EQ(build.status, 0) << build.err;
    RunResult client = run(dir / "client", {}, In(dir));
    EXPECT_EQ(client.status, 0);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not thousands of raw
    // bytes.
    EXPECT_TRUE(client.out == c.input)
        << "array of " << client.out.size() << " bytes, input of " << c.input.size();
  }
}

} // namespace
