// Faults in the middle of an add: a full disk, a kill at a random instant, and many adds at
// once. Afterwards the record file must read, by its layout, as it stood before the add or
// with the whole entry, never anything in between.
#include "add_kinds.hpp"
#include "figures.hpp"
#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

using namespace testing_support;
using reliability::add_kinds;
using reliability::AddKind;
using reliability::new_file_kinds;
using reliability::record_figure;

namespace {

// The quick run's inputs already caught a planted fault; the slow run (label slow) gives each
// kill a wider window inside the copy.
constexpr std::size_t kKillInput = 4u << 20;
constexpr std::size_t kSlowKillInput = 64u << 20;
constexpr int kKillsPerKind = 20;
constexpr std::size_t kFullDiskInput = 4u << 20;

std::size_t input_size(const AddKind &kind, std::size_t wanted) {
  return std::min(wanted, kind.max_input);
}

std::string last_line(const std::string &out) {
  if (out.empty() || out.back() != '\n')
    return out;
  std::size_t start = out.rfind('\n', out.size() - 2);
  return out.substr(start == std::string::npos ? 0 : start + 1);
}

// The record file as the same add leaves it when nothing interferes: run on a copy.
std::string clean_result(const AddKind &kind, const TempDir &dir, std::vector<std::string> args,
                         const std::string &record) {
  write_file(dir / "CLEAN", record);
  args.back() = "CLEAN";
  RunResult r = reliability::run_add(kind, dir, args);
  EXPECT_EQ(r.status, 0) << kind.name << ": " << r.out;
  return read_file(dir / "CLEAN");
}

// The seed of the random delays: printed, and taken from RELIABILITY_SEED to replay a run.
std::uint32_t kill_seed() {
  const char *given = std::getenv("RELIABILITY_SEED");
  std::uint32_t seed = given ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10))
                             : static_cast<std::uint32_t>(std::random_device{}());
  std::printf("kill delays seeded with RELIABILITY_SEED=%u\n", seed);
  return seed;
}

double seconds_of(const std::function<void()> &work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(DiskFull, EveryKindOfAddLeavesTheRecordAsItWas) {
  int faults = 0, damaged = 0;
  std::vector<AddKind> kinds = add_kinds();
  kinds.insert(kinds.end(), new_file_kinds().begin(), new_file_kinds().end());
  for (const AddKind &kind : kinds) {
    TempDir dir;
    kind.prepare(dir);
    std::string before = read_file(dir / "REC");
    auto args = kind.make_add(dir, input_size(kind, kFullDiskInput), 7);
    std::string after = clean_result(kind, dir, args, before);
    // A new file is built on its own; an add grows the old one.
    long long start = kind.makes_new_file ? 0 : static_cast<long long>(before.size());
    long long end = static_cast<long long>(after.size());
    // Limits at the first byte of what the run writes, halfway, and one byte short of the end.
    for (long long limit : {start + 1, (start + end) / 2, end - 1}) {
      RunResult r = reliability::run_add(kind, dir, args, limit);
      ++faults;
      EXPECT_EQ(r.status, 1) << kind.name << " limit " << limit;
      EXPECT_NE(last_line(r.out).find("error"), std::string::npos)
          << kind.name << " limit " << limit << ": " << r.out;
      bool unchanged = read_file(dir / "REC") == before;
      damaged += unchanged ? 0 : 1;
      EXPECT_TRUE(unchanged) << kind.name << " limit " << limit;
      EXPECT_FALSE(file_exists(dir / "REC.rollback")) << kind.name;
      EXPECT_FALSE(file_exists(dir / "REC.lock")) << kind.name;
    }
  }
  record_figure("disk_full_faults", faults);
  record_figure("disk_full_damaged_files", damaged);
}

TEST(DiskFull, SmallFileSystemLeavesTheRecordAsItWas) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  int faults = 0, damaged = 0;
  for (const AddKind &kind : add_kinds()) {
    TempDir dir;
    kind.prepare(dir);
    std::string before = read_file(dir / "REC");
    auto args = kind.make_add(dir, input_size(kind, kFullDiskInput), 8);
    std::string after = clean_result(kind, dir, args, before);
    std::string mnt = dir / "mnt";
    std::filesystem::create_directory(mnt);
    // Room for the record and half of what the add needs (nothing is kept beside it).
    std::size_t room = before.size() + (after.size() - std::min(after.size(), before.size())) / 2;
    std::string options = "size=" + std::to_string(room);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, options.c_str()) != 0)
      GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
    write_file(mnt + "/REC", before);
    args.back() = mnt + "/REC";
    RunResult r = reliability::run_add(kind, dir, args);
    ++faults;
    EXPECT_EQ(r.status, 1) << kind.name << ": " << r.out;
    bool unchanged = read_file(mnt + "/REC") == before;
    damaged += unchanged ? 0 : 1;
    EXPECT_TRUE(unchanged) << kind.name;
    EXPECT_FALSE(file_exists(mnt + "/REC.rollback")) << kind.name;
    umount2(mnt.c_str(), MNT_DETACH);
  }
  record_figure("tmpfs_full_faults", faults);
  record_figure("tmpfs_full_damaged_files", damaged);
}

namespace {

// Kills every kind of add and new file at random instants, and checks what the next run finds.
// The figures go under names that start with `figure`.
void check_kills(std::size_t input_bytes, const std::string &figure) {
  std::mt19937 rng(kill_seed());
  int kills = 0, landed = 0, damaged = 0;
  std::vector<AddKind> kinds = add_kinds();
  kinds.insert(kinds.end(), new_file_kinds().begin(), new_file_kinds().end());
  for (const AddKind &kind : kinds) {
    TempDir dir;
    kind.prepare(dir);
    const std::string before = read_file(dir / "REC");
    auto args = kind.make_add(dir, input_size(kind, input_bytes), 9);
    const std::string entry = kind.expected_entry(dir, args);
    std::string once;
    double took = seconds_of([&] { once = clean_result(kind, dir, args, before); });
    const std::string twice = clean_result(kind, dir, args, once);
    const bool is_new = kind.makes_new_file;
    std::uniform_int_distribution<long> delay_us(0, static_cast<long>(took * 1.3e6) + 200);
    for (int i = 0; i < kKillsPerKind; ++i) {
      write_file(dir / "REC", before);
      RunOptions o;
      o.cwd = dir.path();
      o.stdin_data = reliability::typed_for(kind);
      long delay = delay_us(rng);
      pid_t pid = spawn(tool_path(kind.tool), args, o);
      usleep(static_cast<useconds_t>(delay));
      kill(pid, SIGKILL);
      wait_for(pid);
      ++kills;
      if (is_new) {
        std::string left = read_file(dir / "REC");
        EXPECT_TRUE(left == before || left == once) << kind.name << " killed after " << delay;
      }
      // The next run finds the file as it stood or with the whole entry, and adds to it.
      RunResult next = reliability::run_add(kind, dir, args);
      ASSERT_EQ(next.status, 0) << kind.name << " delay " << delay << "us: " << next.out;
      std::string now = read_file(dir / "REC");
      bool ok = (now == once || (!is_new && now == twice)) && kind.consistent(now);
      if (ok && !is_new && now == twice)
        ++landed;
      if (!ok)
        ++damaged;
      EXPECT_TRUE(ok) << kind.name << " killed after " << delay << "us left a damaged file";
      auto entries = kind.entries(now);
      ASSERT_FALSE(entries.empty()) << kind.name;
      EXPECT_TRUE(entries.back() == entry) << kind.name;
    }
  }
  record_figure(figure, kills);
  record_figure(figure + "_after_entry_landed", landed);
  record_figure(figure + "_damaged_files", damaged);
}

} // namespace

TEST(Kill, AnAddKilledAtAnyInstantLeavesTheOldStateOrTheWholeEntry) {
  check_kills(kKillInput, "kills");
}

// Run under the CTest label slow (.ci/run), not by make test.
TEST(SlowKill, AnAddOfLargeInputsKilledAtAnyInstantLeavesTheOldStateOrTheWholeEntry) {
  check_kills(kSlowKillInput, "large_kills");
}

namespace {

const AddKind &kind_named(const std::string &name) {
  for (const AddKind &kind : add_kinds())
    if (name == kind.name)
      return kind;
  throw std::invalid_argument("no add kind " + name);
}

// Groups of adds started together on one record file: each kind alone, and the kinds that
// meet in one file mixed (an append beside a rewrite of the whole file).
std::vector<std::vector<const AddKind *>> concurrent_groups() {
  std::vector<std::vector<const AddKind *>> groups;
  for (const AddKind &kind : add_kinds())
    groups.push_back({&kind});
  groups.push_back({&kind_named("picbind plain"), &kind_named("picbind compressed")});
  groups.push_back({&kind_named("tunebind MOD in front of WAVs"), &kind_named("tunebind WAV")});
  return groups;
}

std::string group_name(const std::vector<const AddKind *> &group) {
  std::string name;
  for (const AddKind *kind : group)
    name += (name.empty() ? "" : " + ") + std::string(kind->name);
  return name;
}

} // namespace

TEST(Concurrency, EightAddsAtOnceAllLandWhole) {
  constexpr int kAdds = 8;
  int adds = 0, damaged = 0;
  for (const auto &group : concurrent_groups()) {
    const std::string name = group_name(group);
    TempDir dir;
    group[0]->prepare(dir);
    const std::string before = read_file(dir / "REC");
    std::vector<const AddKind *> kind_of;
    std::vector<std::string> expected;
    std::vector<std::vector<std::string>> all_args;
    for (int i = 0; i < kAdds; ++i) {
      const AddKind &kind = *group[static_cast<std::size_t>(i) % group.size()];
      auto args = kind.make_add(dir, input_size(kind, 300000 + 5000 * static_cast<std::size_t>(i)),
                                static_cast<std::uint32_t>(100 + i));
      kind_of.push_back(&kind);
      expected.push_back(kind.expected_entry(dir, args));
      all_args.push_back(args);
    }
    std::vector<pid_t> pids;
    for (int i = 0; i < kAdds; ++i) {
      RunOptions o;
      o.cwd = dir.path();
      o.stdin_data = reliability::typed_for(*kind_of[static_cast<std::size_t>(i)]);
      pids.push_back(spawn(tool_path(kind_of[static_cast<std::size_t>(i)]->tool),
                           all_args[static_cast<std::size_t>(i)], o));
    }
    for (pid_t pid : pids)
      EXPECT_EQ(wait_for(pid), 0) << name;
    adds += kAdds;
    const std::string now = read_file(dir / "REC");
    bool whole = group[0]->consistent(now);
    EXPECT_TRUE(whole) << name;
    for (int i = 0; i < kAdds; ++i) {
      const AddKind &kind = *kind_of[static_cast<std::size_t>(i)];
      auto entries = kind.entries(now);
      // Kinds that add to one section see each other's entries there too.
      std::size_t in_section = 0;
      for (const AddKind *other : kind_of)
        in_section += other->entries == kind.entries ? 1 : 0;
      whole = whole && entries.size() == kind.entries(before).size() + in_section;
      EXPECT_EQ(entries.size(), kind.entries(before).size() + in_section) << name;
      long found =
          std::count(entries.begin(), entries.end(), expected[static_cast<std::size_t>(i)]);
      whole = whole && found == 1;
      EXPECT_EQ(found, 1) << name << " add " << i;
    }
    damaged += whole ? 0 : 1;
  }
  record_figure("concurrent_adds", adds);
  record_figure("concurrent_damaged_files", damaged);
}

TEST(NewFile, AFailedNewLeavesTheEarlierFileExactly) {
  int faults = 0, damaged = 0;
  for (const AddKind &kind : new_file_kinds()) {
    TempDir dir;
    kind.prepare(dir);
    const std::string before = read_file(dir / "REC");
    auto args = kind.make_add(dir, 1000, 12);
    auto missing = args;
    missing[1] = "no-such-input";
    RunResult r = reliability::run_add(kind, dir, missing);
    ++faults;
    EXPECT_EQ(r.status, 1) << kind.name;
    bool unchanged = read_file(dir / "REC") == before;
    damaged += unchanged ? 0 : 1;
    EXPECT_TRUE(unchanged) << kind.name;
    std::filesystem::remove(dir / "REC");
    r = reliability::run_add(kind, dir, missing);
    ++faults;
    EXPECT_EQ(r.status, 1) << kind.name;
    damaged += file_exists(dir / "REC") ? 1 : 0;
    EXPECT_FALSE(file_exists(dir / "REC")) << kind.name << ": a failed new run created a file";
  }
  record_figure("failed_new_runs", faults);
  record_figure("failed_new_damaged_files", damaged);
}
