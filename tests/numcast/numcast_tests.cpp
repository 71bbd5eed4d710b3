// The converter run as a user runs it: command lines, console texts, the text it writes, its
// stops and exit statuses.
#include "reference.hpp"
#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
using numcast_test::byte_list;

namespace {

RunOptions In(const TempDir &dir) {
  RunOptions options;
  options.cwd = dir.path();
  return options;
}

const std::string kRule = std::string(77, '\xC4') + "\n";
const std::string kUsageBlock =
    kRule + "                     NUMCAST  CONVERTER    V1.0\n" + kRule +
    "  NCS   [INPUT:BINARY FILE] [OUTPUT:TXET FILE]  [ENTER NUM]\n" + kRule;

std::string Summary(int per_line, long long size, long long total) {
  return "**FILE CUT S:" + std::to_string(per_line) + "\n**FILE  SIZE:" + std::to_string(size) +
         "\n**TOTAL BYTE:" + std::to_string(total) + "\n";
}

struct StopLine {
  int number = -1;
  std::string place;
};

bool all_of(const std::string &s, std::size_t from, std::size_t n, const char *allowed) {
  return s.find_first_not_of(allowed, from) >= from + n;
}

// The stop line "Runtime error NNN at SSSS:OOOO." CR LF, alone on standard output.
StopLine parse_stop(const std::string &out) {
  const std::string head = "Runtime error ", at = " at ", tail = ".\r\n";
  const char *hex = "0123456789ABCDEF";
  std::size_t place = head.size() + 3 + at.size();
  bool form = out.size() == place + 9 + tail.size() && out.starts_with(head) &&
              all_of(out, head.size(), 3, "0123456789") &&
              out.compare(head.size() + 3, at.size(), at) == 0 && all_of(out, place, 4, hex) &&
              out[place + 4] == ':' && all_of(out, place + 5, 4, hex) && out.ends_with(tail);
  if (!form)
    return {};
  return {std::stoi(out.substr(head.size(), 3)), out.substr(place, 9)};
}

std::set<std::string> names_in(const std::string &folder) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// A run started by the test itself, with its console (standard error) on a pipe that the test
// reads, and SIGXFSZ left at its default as a user's shell may leave it.
struct Child {
  pid_t pid = -1;
  int console = -1;
};

Child Start(const std::string &folder, const std::vector<std::string> &args,
            long long file_size_limit) {
  Child child;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return child;
  std::string program = tool_path("numcast");
  std::vector<char *> argv{program.data()};
  std::vector<std::string> words = args;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  child.pid = fork();
  if (child.pid == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
    int null = open("/dev/null", O_WRONLY);
    if (chdir(folder.c_str()) != 0 || dup2(fds[1], 2) < 0 || dup2(null, 1) < 0 ||
        (file_size_limit >= 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0))
      _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  child.console = fds[0];
  return child;
}

// Everything the child writes on its console until it ends, then its exit status (128 + the
// signal when a signal ended it).
std::pair<std::string, int> Finish(Child &child) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(child.console, buf, sizeof buf)) != 0;)
    if (n > 0)
      text.append(buf, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  close(child.console);
  int raw = 0;
  waitpid(child.pid, &raw, 0);
  return {text, WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw)};
}

class Numcast : public ::testing::Test {
protected:
  TempDir dir;

  RunResult Run(const std::vector<std::string> &args, RunOptions options = {}) {
    if (options.cwd.empty())
      options.cwd = dir.path();
    return run(tool_path("numcast"), args, options);
  }
};

TEST_F(Numcast, ConvertsBytesToTheirList) {
  struct Case {
    const char *name;
    std::string input;
    const char *count;
    std::string text;
    int cut;
  } cases[] = {
      {"worked example", bytes({0x00, 0x41, 0xFF, 0x0A, 0x0D}), "2",
       "={\r\n0,65,\r\n255,10,\r\n13,}\r\n", 2},
      {"exactly one line", bytes({1, 2, 3}), "3", "={\r\n1,2,3,\r\n}\r\n", 3},
      {"count of 1", bytes({7, 8, 9}), "1", "={\r\n7,\r\n8,\r\n9,\r\n}\r\n", 1},
      {"count not a number", bytes({1, 2, 3}), "12ab", "={\r\n1,2,3,}\r\n", 0},
      {"hexadecimal count", bytes({1, 2, 3, 4}), "$2", "={\r\n1,2,\r\n3,4,\r\n}\r\n", 2},
      {"count beyond 16 bits", bytes({9}), "70000", "={\r\n9,}\r\n", 4464},
      {"negative count", bytes({0}), "-3", "={\r\n0,}\r\n", -3},
      {"empty input", "", "5", "={\r\n}\r\n", 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "in.bin", c.input);
    RunResult r = Run({"in.bin", "out.txt", c.count});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    auto n = static_cast<long long>(c.input.size());
    EXPECT_EQ(r.err, Summary(c.cut, n, n));
    EXPECT_EQ(read_file(dir / "out.txt"), c.text);
  }
}

TEST_F(Numcast, FortyThousandBytesShowTheSameSizeAndTotal) {
  std::string input = random_bytes(40000, 7, 0.1);
  write_file(dir / "in.bin", input);
  RunResult r = Run({"in.bin", "out.txt", "16"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, Summary(16, 40000, 40000));
  EXPECT_EQ(read_file(dir / "out.txt"), byte_list(input, 16));
}

TEST_F(Numcast, FourthAndLaterParametersAreIgnored) {
  write_file(dir / "in.bin", bytes({1, 2}));
  RunResult r = Run({"in.bin", "out.txt", "1", "extra.txt", "more"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "out.txt"), "={\r\n1,\r\n2,\r\n}\r\n");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.bin", "out.txt"}));
}

// Zero and negative counts: on_line wraps at 16 bits and meets per_line after 65536 + per_line
// values.
TEST_F(Numcast, ZeroAndNegativeCountsEndLinesAfterTheSixteenBitWrap) {
  struct Case {
    const char *count;
    std::vector<std::size_t> values_per_line;
  } cases[] = {
      {"0", {65536, 65536, 140000 - 2 * 65536}},
      {"-3", {65533, 65533, 140000 - 2 * 65533}},
  };
  std::string input = random_bytes(140000, 3);
  write_file(dir / "in.bin", input);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    ASSERT_EQ(Run({"in.bin", "out.txt", c.count}).status, 0);
    std::string text = read_file(dir / "out.txt");
    std::vector<std::size_t> commas;
    std::size_t start = text.find("\r\n") + 2;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      commas.push_back(static_cast<std::size_t>(std::count(
          text.begin() + static_cast<long>(start), text.begin() + static_cast<long>(end), ',')));
    EXPECT_EQ(commas, c.values_per_line);
    EXPECT_EQ(text.substr(text.size() - 4), ",}\r\n");
    EXPECT_EQ(text, byte_list(input, static_cast<std::int16_t>(std::stoi(c.count))));
  }
}

TEST_F(Numcast, FewerThanThreeParametersShowTheUsageBlock) {
  write_file(dir / "a", "KEEP");
  for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"a"}, {"a", "b"}}) {
    SCOPED_TRACE(args.size());
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kUsageBlock);
  }
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a"});
  EXPECT_EQ(read_file(dir / "a"), "KEEP");
}

TEST_F(Numcast, InputThatCannotBeOpenedTakesTheNotFoundPath) {
  std::filesystem::create_directory(dir / "folder");
  write_file(dir / "old.txt", "OLD TEXT");
  for (const char *input : {"missing.bin", "nofolder/missing.bin", "folder"}) {
    SCOPED_TRACE(input);
    for (const char *output : {"old.txt", "new.txt"}) {
      RunResult r = Run({input, output, "16"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string(input) + " FILE NOT FOUND...!\n");
    }
  }
  EXPECT_EQ(read_file(dir / "old.txt"), "OLD TEXT");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder", "old.txt"}));
}

TEST_F(Numcast, OutputThatCannotBeCreatedStopsWithItsDosNumber) {
  std::filesystem::create_directory(dir / "folder");
  write_file(dir / "in.bin", bytes({1, 2, 3}));
  struct Case {
    const char *output;
    int number;
  } cases[] = {{"nofolder/out.txt", 3}, {"in.bin/out.txt", 3}, {"folder", 5}};
  std::set<std::string> places;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    RunResult r = Run({"in.bin", c.output, "16"});
    EXPECT_EQ(r.status, c.number);
    StopLine stop = parse_stop(r.out);
    EXPECT_EQ(stop.number, c.number) << r.out;
    EXPECT_EQ(r.err, "");
    places.insert(stop.place);
  }
  EXPECT_EQ(places.size(), 1u) << "one operation, one place";
  EXPECT_EQ(read_file(dir / "in.bin"), bytes({1, 2, 3}));
}

// A file size limit stands for a full disk: the text stops where the limit is, whatever the
// block size, and no summary follows.
TEST_F(Numcast, FullDiskStopsWith101AndKeepsWhatTheDiskTook) {
  std::string input = random_bytes(100000, 11);
  write_file(dir / "in.bin", input);
  std::string text = byte_list(input, 16);
  std::set<std::string> places;
  for (long long limit : {1000LL, 200000LL}) {
    SCOPED_TRACE(limit);
    RunOptions options;
    options.file_size_limit = limit;
    RunResult r = Run({"in.bin", "out.txt", "16"}, options);
    EXPECT_EQ(r.status, 101);
    StopLine stop = parse_stop(r.out);
    EXPECT_EQ(stop.number, 101) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "out.txt"), text.substr(0, static_cast<std::size_t>(limit)));
    places.insert(stop.place);
  }
  EXPECT_EQ(places.size(), 1u) << "one operation, one place";
  RunResult create_failed = Run({"in.bin", "nofolder/out.txt", "16"});
  EXPECT_NE(parse_stop(create_failed.out).place, *places.begin());
}

// A sysfs file claims 4096 bytes and holds a few: the read past its real end finds no byte.
// The text of the bytes before it was still in the buffer, so the output stays empty.
TEST_F(Numcast, InputShorterThanItsSizeStopsWith100) {
  const std::string input = "/sys/devices/system/cpu/online";
  if (size_of(input) <= 0 || static_cast<long long>(read_file(input).size()) >= size_of(input))
    GTEST_SKIP() << input << " does not claim more bytes than it holds here";
  RunResult r = Run({input, "out.txt", "16"});
  EXPECT_EQ(r.status, 100);
  EXPECT_EQ(parse_stop(r.out).number, 100) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(size_of(dir / "out.txt"), 0);
}

TEST_F(Numcast, DeviceThatIsFullStopsWith101) {
  write_file(dir / "in.bin", bytes({1, 2, 3}));
  RunResult r = Run({"in.bin", "/dev/full", "16"});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(parse_stop(r.out).number, 101) << r.out;
  EXPECT_EQ(r.err, "");
}

// The test runner ignores SIGXFSZ for the programs it starts; a user's shell may not.
TEST_F(Numcast, FullDiskStopsWith101AlsoWhenTheFileSizeSignalIsNotIgnored) {
  write_file(dir / "in.bin", random_bytes(100000, 5));
  Child child = Start(dir.path(), {"in.bin", "out.txt", "16"}, 1000);
  ASSERT_GT(child.pid, 0);
  auto [console, status] = Finish(child);
  EXPECT_EQ(status, 101);
  EXPECT_EQ(console, "");
  EXPECT_EQ(size_of(dir / "out.txt"), 1000);
}

TEST_F(Numcast, ConsoleThatFailsStopsBeforeTheSummaryEnds) {
  write_file(dir / "in.bin", bytes({1, 2, 3}));
  RunResult r = run(
      "/bin/sh", {"-c", "exec \"$0\" in.bin out.txt 3 2>/dev/full", tool_path("numcast")}, In(dir));
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(parse_stop(r.out).number, 101) << r.out;
  EXPECT_EQ(read_file(dir / "out.txt"), "={\r\n1,2,3,\r\n}\r\n");
}

// Ctrl-Break during a conversion: status 255 and nothing more written, so the text holds only
// whole output blocks; no console line came before, so no "^C". The input is a sparse file of
// 1 GiB that takes seconds to convert.
TEST_F(Numcast, InterruptKeyEndsWith255LeavingWholeBlocks) {
  write_file(dir / "in.bin", "");
  std::filesystem::resize_file(dir / "in.bin", 1LL << 30);
  // The limit stops the run should the key come too late.
  Child child = Start(dir.path(), {"in.bin", "out.txt", "0"}, 256LL << 20);
  ASSERT_GT(child.pid, 0);
  std::string out = dir / "out.txt";
  for (int i = 0; i < 30000 && size_of(out) < 128 * 1024; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  auto [console, status] = Finish(child);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(console, "");
  long long kept = size_of(out);
  EXPECT_GT(kept, 0);
  EXPECT_EQ(kept % 128, 0);
  std::string text = read_file(out);
  std::string values(static_cast<std::size_t>(kept) / 2, '\0');
  EXPECT_EQ(text, byte_list(values, 0).substr(0, text.size()));
}

// Runs with the test's own thread held to one processor, which the child inherits.
RunResult RunOnOneProcessor(const TempDir &dir, const std::vector<std::string> &args) {
  cpu_set_t before;
  cpu_set_t one;
  CPU_ZERO(&one);
  EXPECT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  RunResult r = run(tool_path("numcast"), args, In(dir));
  EXPECT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  return r;
}

// A large input is formatted on a thread of its own beside the writing one where there is a
// processor for it, and on one thread where there is not: the text is the same, across the
// block ends and the line-end wrap of the 16-bit count.
TEST_F(Numcast, LargeInputGivesTheSameTextOnOneProcessorOrMore) {
  std::string input = random_bytes(700001, 21, 0.2);
  write_file(dir / "in.bin", input);
  struct Case {
    const char *count;
    int per_line;
  } cases[] = {{"16", 16}, {"1", 1}, {"0", 0}, {"-3", -3}, {"70000", 4464}, {"$7", 7}};
  for (const Case &c : cases) {
    const char *count = c.count;
    SCOPED_TRACE(count);
    std::string expected = byte_list(input, c.per_line);
    RunResult r = Run({"in.bin", "out.txt", count});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(read_file(dir / "out.txt") == expected);
    RunResult lone = RunOnOneProcessor(dir, {"in.bin", "lone.txt", count});
    EXPECT_EQ(lone.status, 0) << lone.out << lone.err;
    EXPECT_EQ(lone.err, r.err);
    EXPECT_TRUE(read_file(dir / "lone.txt") == expected);
  }
}

// The write fails while the formatting thread is still at work: the run stops with 101, the
// output holds what the file took, and nothing of the text after it.
TEST_F(Numcast, FullDiskDuringALargeInputStopsWith101) {
  std::string input = random_bytes(2000000, 22);
  write_file(dir / "in.bin", input);
  Child child = Start(dir.path(), {"in.bin", "out.txt", "16"}, 300000);
  ASSERT_GT(child.pid, 0);
  auto [console, status] = Finish(child);
  EXPECT_EQ(status, 101);
  EXPECT_EQ(console, "");
  EXPECT_EQ(read_file(dir / "out.txt"), byte_list(input, 16).substr(0, 300000));
}

// The input is opened for reading only: a read-only file converts, and so does a running
// program, which no one may open for writing (ETXTBSY), root included.
TEST_F(Numcast, InputThatCannotBeWrittenConverts) {
  std::string input = random_bytes(3000, 9);
  write_file(dir / "ro.bin", input);
  std::filesystem::permissions(dir / "ro.bin", std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
  RunResult r = Run({"ro.bin", "out.txt", "20"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "out.txt"), byte_list(input, 20));

  std::string program = tool_path("numcast");
  r = Run({program, "self.txt", "20"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string image = read_file(program);
  EXPECT_EQ(r.err, Summary(20, static_cast<long long>(image.size()),
                           static_cast<long long>(image.size())));
  EXPECT_EQ(read_file(dir / "self.txt"), byte_list(image, 20));
}

TEST_F(Numcast, LongFileNamesAreUsedWhole) {
  std::string in_name(150, 'i'), out_name = std::string(150, 'o') + ".txt";
  write_file(dir / in_name, bytes({4, 5}));
  RunResult r = Run({in_name, out_name, "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / out_name), "={\r\n4,5,\r\n}\r\n");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{in_name, out_name}));

  r = Run({in_name + "x", "new.txt", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, in_name + "x FILE NOT FOUND...!\n");
}

TEST_F(Numcast, OutputThatNamesTheInputIsRefused) {
  std::string input = random_bytes(500, 1);
  std::filesystem::create_directory(dir / "sub");
  write_file(dir / "in.bin", input);
  std::filesystem::create_hard_link(dir / "in.bin", dir / "link.bin");
  std::filesystem::create_symlink("in.bin", dir / "sym.bin");
  for (const char *output : {"in.bin", "./in.bin", "sub/../in.bin", "link.bin", "sym.bin"}) {
    SCOPED_TRACE(output);
    RunResult r = Run({"in.bin", output, "16"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(output) + " IS THE INPUT FILE...!\n");
    EXPECT_EQ(read_file(dir / "in.bin"), input);
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.bin", "link.bin", "sub", "sym.bin"}));
}

// The statuses that the manual page lists under EXIT STATUS.
std::set<int> documented_statuses() {
  std::set<int> statuses;
  bool inside = false;
  std::istringstream page(read_file(MAN_DIR "/numcast.1"));
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".Sh ", 0) == 0)
      inside = line == ".Sh EXIT STATUS";
    else if (inside && line.rfind(".It ", 0) == 0)
      statuses.insert(std::stoi(line.substr(4)));
  }
  return statuses;
}

// Each status the page documents, given by a run that meets what the page says of it.
TEST_F(Numcast, EveryDocumentedStatusComesFromTheRunThePageDescribes) {
  write_file(dir / "in.bin", bytes({0, 65, 255, 10, 13}));
  write_file(dir / "empty", "");
  std::filesystem::create_directory(dir / "folder");
  const std::string shrinking = "/sys/devices/system/cpu/online";
  std::string skipped;
  struct Case {
    int status;
    std::function<int()> run;
  } cases[] = {
      {0,
       [&] {
         RunResult r = Run({"empty", "empty.txt", "16"});
         EXPECT_EQ(read_file(dir / "empty.txt"), "={\r\n}\r\n") << "an empty input";
         return r.status;
       }},
      {1,
       [&] {
         return Run({"missing", "out.txt", "16"}).status;
       }},
      {3,
       [&] {
         return Run({"in.bin", "nofolder/out.txt", "16"}).status;
       }},
      {5,
       [&] {
         return Run({"in.bin", "folder", "16"}).status;
       }},
      {100,
       [&] {
         if (size_of(shrinking) <= 0 ||
             static_cast<long long>(read_file(shrinking).size()) >= size_of(shrinking)) {
           skipped = shrinking + " does not claim more bytes than it holds here";
           return 100;
         }
         return Run({shrinking, "out.txt", "16"}).status;
       }},
      {101,
       [&] {
         return Run({"in.bin", "/dev/full", "16"}).status;
       }},
      {255,
       [&] {
         // A sparse input of 1 GiB takes seconds; the key comes once output has begun, and
         // an earlier output is already gone by then.
         write_file(dir / "big.bin", "");
         std::filesystem::resize_file(dir / "big.bin", 1LL << 30);
         write_file(dir / "big.txt", "EARLIER OUTPUT");
         Child child = Start(dir.path(), {"big.bin", "big.txt", "0"}, 256LL << 20);
         for (int i = 0; i < 30000 && size_of(dir / "big.txt") < 128 * 1024; ++i)
           std::this_thread::sleep_for(std::chrono::milliseconds(1));
         EXPECT_EQ(kill(child.pid, SIGINT), 0);
         int status = Finish(child).second;
         EXPECT_EQ(size_of(dir / "big.txt") % 128, 0);
         EXPECT_EQ(read_file(dir / "big.txt").substr(0, 3), "={\r");
         return status;
       }},
  };
  std::set<int> run_here;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(c.run(), c.status);
    run_here.insert(c.status);
  }
  EXPECT_EQ(documented_statuses(), run_here) << "a status the page lists and no run gives";
  if (!skipped.empty())
    GTEST_SKIP() << "status 100 not run: " << skipped;
}

} // namespace
