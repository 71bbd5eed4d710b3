// What a power cut can leave of each operation that writes a record or an output. Each run's
// file system calls are recorded (fs_record.c, preloaded), and every state that a cut after
// any of them could leave on the disk is built under two models:
//  - strict: only what was made durable (fsync, fdatasync) is sure. Any of the writes since
//    may have landed or not, and one that grew the file may have grown it with zeros (blocks
//    placed, data not written); names change in the order they were changed, any number of
//    those since the folder was last made durable.
//  - ext4 (data=ordered, delayed allocation): names, sizes and reserved room are journaled in
//    order, any number of them since the last fsync; data that grows a file reaches the disk
//    with its size, in order; data over placed blocks (written before, or reserved) at any
//    time, or reads as what was there (zeros in reserved room); a rename over a file first
//    writes out the new file's data that grows it.
// Each state must hold every target file as it was before the run, as the run left it, or as
// the next run turns it into one of those (an add cuts what no counter covers); else it is
// damaged. The table of the counts is printed.
#include "formats/record_kind.hpp"
#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// One recorded call.
struct Event {
  char op = 0; // W T F S L R U D C, as fs_record.c writes them
  unsigned long long ino = 0;
  long long offset = 0, length = 0;
  bool keep_size = false;
  std::string data, from, to; // W's bytes; L's and U's path in to; R's from and to
};

struct Fs {
  std::map<std::string, unsigned long long> names;
  std::map<unsigned long long, std::string> files;
  bool operator<(const Fs &other) const {
    return std::tie(names, files) < std::tie(other.names, other.files);
  }
};

std::string unhex(const std::string &hex) {
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

std::vector<Event> read_log(const std::string &path) {
  std::vector<Event> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Event e;
    fields >> e.op;
    std::string hex;
    int keep = 0;
    switch (e.op) {
    case 'W':
      fields >> e.ino >> e.offset >> hex;
      e.data = unhex(hex);
      break;
    case 'T':
      fields >> e.ino >> e.length;
      break;
    case 'F':
      fields >> e.ino >> e.offset >> e.length >> keep;
      e.keep_size = keep != 0;
      break;
    case 'S':
    case 'C':
      fields >> e.ino;
      break;
    case 'L':
      fields >> e.ino >> e.to;
      break;
    case 'R':
      fields >> e.from >> e.to;
      break;
    case 'U':
    case 'D':
      fields >> e.to;
      break;
    default:
      continue;
    }
    events.push_back(e);
  }
  return events;
}

bool names_a_file(const Event &e) {
  return e.op == 'L' || e.op == 'R' || e.op == 'U';
}

// zeros: the write grew the file but its bytes did not land.
void apply(Fs &fs, const Event &e, bool zeros = false) {
  std::string &file = fs.files[e.ino];
  switch (e.op) {
  case 'C':
    file.clear();
    break;
  case 'W': {
    std::size_t end = static_cast<std::size_t>(e.offset) + e.data.size();
    if (file.size() < end)
      file.resize(end, '\0');
    if (!zeros)
      file.replace(static_cast<std::size_t>(e.offset), e.data.size(), e.data);
    break;
  }
  case 'T':
    file.resize(static_cast<std::size_t>(e.length), '\0');
    break;
  case 'F':
    if (!e.keep_size && file.size() < static_cast<std::size_t>(e.offset + e.length))
      file.resize(static_cast<std::size_t>(e.offset + e.length), '\0');
    break;
  case 'L':
    fs.names[e.to] = e.ino;
    break;
  case 'R':
    if (fs.names.count(e.from)) {
      fs.names[e.to] = fs.names[e.from];
      fs.names.erase(e.from);
    }
    break;
  case 'U':
    fs.names.erase(e.to);
    break;
  default:
    break;
  }
}

// A choice for each pending event: 0 skipped, 1 landed, 2 grew the file with zeros.
using Choices = std::vector<int>;

// Every combination of choices, each event given its number of ways; stops past `most`.
void each_combination(const std::vector<int> &ways, std::size_t most,
                      const std::function<void(const Choices &)> &visit) {
  Choices c(ways.size(), 0);
  for (std::size_t n = 0; n < most; ++n) {
    visit(c);
    std::size_t i = 0;
    while (i < c.size() && ++c[i] == ways[i])
      c[i++] = 0;
    if (i == c.size())
      return;
  }
  ADD_FAILURE() << "more than " << most << " states at one cut";
}

constexpr std::size_t kMostPerCut = 200000;

// The states the strict model allows for a cut after the first k events.
void strict_states(const Fs &start, const std::vector<Event> &ev, std::size_t k,
                   std::set<Fs> &out) {
  long last_dir_sync = -1;
  std::map<unsigned long long, long> last_sync;
  for (std::size_t i = 0; i < k; ++i) {
    if (ev[i].op == 'D')
      last_dir_sync = static_cast<long>(i);
    if (ev[i].op == 'S')
      last_sync[ev[i].ino] = static_cast<long>(i);
  }
  std::vector<std::size_t> pending_names, pending_data;
  for (std::size_t i = 0; i < k; ++i) {
    const Event &e = ev[i];
    if (names_a_file(e) && static_cast<long>(i) > last_dir_sync)
      pending_names.push_back(i);
    bool data = e.op == 'W' || e.op == 'T' || e.op == 'F';
    auto synced = last_sync.find(e.ino);
    if (data && (synced == last_sync.end() || static_cast<long>(i) > synced->second))
      pending_data.push_back(i);
  }
  std::vector<int> ways;
  for (std::size_t i : pending_data)
    ways.push_back(ev[i].op == 'W' ? 3 : 2);
  for (std::size_t names_kept = 0; names_kept <= pending_names.size(); ++names_kept) {
    each_combination(ways, kMostPerCut, [&](const Choices &c) {
      Fs fs = start;
      std::size_t data_at = 0, name_at = 0;
      for (std::size_t i = 0; i < k; ++i) {
        const Event &e = ev[i];
        if (data_at < pending_data.size() && pending_data[data_at] == i) {
          int choice = c[data_at++];
          if (choice != 0)
            apply(fs, e, choice == 2);
        } else if (name_at < pending_names.size() && pending_names[name_at] == i) {
          if (name_at++ < names_kept)
            apply(fs, e);
        } else {
          apply(fs, e);
        }
      }
      out.insert(fs);
    });
  }
}

// The states ext4 with data=ordered and delayed allocation allows for a cut after k events.
void ext4_states(const Fs &start, const std::vector<Event> &ev, std::size_t k, std::set<Fs> &out) {
  long commit = -1; // every fsync commits the journal
  std::map<unsigned long long, long> last_sync;
  for (std::size_t i = 0; i < k; ++i)
    if (ev[i].op == 'S' || ev[i].op == 'D') {
      commit = static_cast<long>(i);
      if (ev[i].op == 'S')
        last_sync[ev[i].ino] = static_cast<long>(i);
    }
  // Which writes grow their file past its placed blocks, as the run went.
  Fs run = start;
  std::map<unsigned long long, long long> placed;
  std::vector<bool> grows(k, false);
  std::map<std::string, bool> replaces; // by the index of an R: its target stood
  std::vector<bool> replacing(k, false);
  for (std::size_t i = 0; i < k; ++i) {
    const Event &e = ev[i];
    long long size = static_cast<long long>(run.files[e.ino].size());
    long long room = std::max(size, placed[e.ino]);
    if (e.op == 'W')
      grows[i] = e.offset + static_cast<long long>(e.data.size()) > room;
    if (e.op == 'F')
      placed[e.ino] = std::max(room, e.offset + e.length);
    if (e.op == 'R')
      replacing[i] = run.names.count(e.to) != 0;
    apply(run, e);
  }
  std::vector<std::size_t> journal, growing, over;
  for (std::size_t i = 0; i < k; ++i) {
    const Event &e = ev[i];
    auto synced = last_sync.find(e.ino);
    bool data_synced = synced != last_sync.end() && static_cast<long>(i) < synced->second;
    if (names_a_file(e) || e.op == 'T' || e.op == 'F') {
      if (static_cast<long>(i) > commit)
        journal.push_back(i);
    } else if (e.op == 'W' && !data_synced) {
      (grows[i] ? growing : over).push_back(i);
    }
  }
  // Growing writes land in order within their file: a choice is how many of each file's.
  std::map<unsigned long long, std::vector<std::size_t>> growing_of;
  for (std::size_t i : growing)
    growing_of[ev[i].ino].push_back(i);
  std::vector<unsigned long long> files;
  std::vector<int> ways;
  for (auto &[ino, list] : growing_of) {
    files.push_back(ino);
    ways.push_back(static_cast<int>(list.size()) + 1);
  }
  for (std::size_t i = 0; i < over.size(); ++i)
    ways.push_back(2);
  for (std::size_t kept = 0; kept <= journal.size(); ++kept) {
    each_combination(ways, kMostPerCut, [&](const Choices &c) {
      std::set<std::size_t> landed;
      for (std::size_t f = 0; f < files.size(); ++f)
        for (int n = 0; n < c[f]; ++n)
          landed.insert(growing_of[files[f]][static_cast<std::size_t>(n)]);
      for (std::size_t o = 0; o < over.size(); ++o)
        if (c[files.size() + o] != 0)
          landed.insert(over[o]);
      std::set<std::size_t> journaled(journal.begin(), journal.begin() + static_cast<long>(kept));
      // A rename over a file that is on the disk wrote out the new file's growing data first.
      for (std::size_t j : journaled) {
        if (ev[j].op != 'R' || !replacing[j])
          continue;
        Fs at = start;
        for (std::size_t i = 0; i < j; ++i)
          apply(at, ev[i]);
        auto moved = at.names.find(ev[j].from);
        if (moved == at.names.end())
          continue;
        for (std::size_t i : growing)
          if (i < j && ev[i].ino == moved->second && !landed.count(i))
            return;
      }
      Fs fs = start;
      for (std::size_t i = 0; i < k; ++i) {
        const Event &e = ev[i];
        bool pending = std::find(journal.begin(), journal.end(), i) != journal.end() ||
                       std::find(growing.begin(), growing.end(), i) != growing.end() ||
                       std::find(over.begin(), over.end(), i) != over.end();
        if (!pending || journaled.count(i) || landed.count(i))
          apply(fs, e);
      }
      out.insert(fs);
    });
  }
}

// The folder as it stands: names (regular files only) and their inodes and bytes.
Fs read_folder(const std::string &root) {
  Fs fs;
  for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    std::string name = std::filesystem::relative(e.path(), root).string();
    fs.names[name] = st.st_ino;
    fs.files[st.st_ino] = read_file(e.path());
  }
  return fs;
}

std::optional<std::string> content(const Fs &fs, const std::string &name) {
  auto at = fs.names.find(name);
  if (at == fs.names.end())
    return std::nullopt;
  auto file = fs.files.find(at->second);
  return file == fs.files.end() ? std::string() : file->second;
}

// What the next add makes of a record: the bytes behind the counted entries cut off.
std::optional<std::string> cut_by_next_add(const std::optional<std::string> &bytes) {
  if (!bytes)
    return bytes;
  formats::Source source = formats::memory_source(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t *>(bytes->data()), bytes->size()));
  formats::RecordKind kind = formats::detect_kind(source);
  if (kind == formats::RecordKind::unknown)
    return bytes;
  formats::AddPoint at = formats::add_point(kind, source);
  return at.broken.ok() ? bytes->substr(0, static_cast<std::size_t>(at.end)) : *bytes;
}

struct Tally {
  std::size_t states = 0, old_or_new = 0, cut = 0, damaged = 0;
};

struct Operation {
  const char *name;
  std::function<void(const TempDir &)> prepare;
  const char *tool;
  std::vector<std::string> args;
  std::string typed;
  bool add; // the next run is an add, which cuts what no counter covers
};

// The files that must come through whole: the record, or every file an output folder holds.
std::vector<std::string> targets_of(const Fs &before, const Fs &after) {
  std::set<std::string> names;
  for (const Fs *fs : {&before, &after})
    for (const auto &[name, ino] : fs->names)
      if (name.rfind(".velmorak-", 0) != 0 && name.find("/.velmorak-") == std::string::npos &&
          name != "VELMORAK.$$$" && name.rfind("in-", 0) != 0)
        names.insert(name);
  return {names.begin(), names.end()};
}

Tally judge(const std::set<Fs> &states, const Fs &before, const Fs &after, bool add) {
  Tally t;
  std::vector<std::string> targets = targets_of(before, after);
  for (const Fs &fs : states) {
    ++t.states;
    bool whole = true, cut = true;
    for (const std::string &name : targets) {
      auto now = content(fs, name), old = content(before, name), made = content(after, name);
      whole = whole && (now == old || now == made);
      auto next = add ? cut_by_next_add(now) : now;
      cut = cut && (next == old || next == made);
    }
    t.old_or_new += whole;
    t.cut += !whole && cut;
    t.damaged += !whole && !cut;
  }
  return t;
}

void picture(const TempDir &dir, const std::string &name, int seed) {
  std::string pixels = random_bytes(3000, static_cast<std::uint32_t>(seed), 0.5);
  write_file(dir / name, bytes({50, 0, 60, 0}) + pixels);
}

void must(const RunResult &r, const char *what) {
  ASSERT_EQ(r.status, 0) << what << r.out << r.err;
}

void image_record(const TempDir &dir) {
  picture(dir, "in-a.pic", 1);
  picture(dir, "in-b.pic", 2);
  must(run_tool_in(dir.path(), "picbind", {"-n", "in-a.pic", "REC"}, "FIRST\n"), "picbind -n");
}

void sound_record(const TempDir &dir, bool with_wav) {
  write_file(dir / "in-a.mod", random_bytes(5000, 3));
  write_file(dir / "in-b.wav", random_bytes(4000, 4));
  must(run_tool_in(dir.path(), "tunebind", {"-n", "in-a.mod", "REC"}), "tunebind -n");
  if (with_wav)
    must(run_tool_in(dir.path(), "tunebind", {"-w", "in-b.wav", "REC"}), "tunebind -w");
}

void map_inputs(const TempDir &dir) {
  write_file(dir / "in-m.map", bytes({20, 0, 10, 0}) + random_bytes(200, 5));
  write_file(dir / "in-t.til", bytes({16, 0, 16, 0, 3, 0, 0}) + random_bytes(768, 6));
}

void map_record(const TempDir &dir) {
  map_inputs(dir);
  must(run_tool_in(dir.path(), "mapbind", {"-n", "in-t.til", "in-m.map", "REC"}), "mapbind -n");
}

std::vector<Operation> operations() {
  auto images = [](const TempDir &d) { image_record(d); };
  auto sounds = [](const TempDir &d) { sound_record(d, false); };
  auto sounds_wavs = [](const TempDir &d) { sound_record(d, true); };
  auto maps = [](const TempDir &d) { map_record(d); };
  return {
      {"picbind -a", images, "picbind", {"-a", "in-b.pic", "REC"}, "SECOND\n", true},
      {"picbind -ac", images, "picbind", {"-ac", "in-b.pic", "REC"}, "SECOND\n", true},
      {"picbind -n, new name",
       [](const TempDir &d) { picture(d, "in-a.pic", 1); },
       "picbind",
       {"-n", "in-a.pic", "REC"},
       "FIRST\n",
       false},
      {"picbind -n over a record", images, "picbind", {"-n", "in-b.pic", "REC"}, "NEW\n", false},
      {"tunebind -a", sounds, "tunebind", {"-a", "in-b.wav", "REC"}, "", true},
      {"tunebind -w", sounds, "tunebind", {"-w", "in-b.wav", "REC"}, "", true},
      {"tunebind -a, melody insertion",
       sounds_wavs,
       "tunebind",
       {"-a", "in-a.mod", "REC"},
       "",
       true},
      {"mapbind -a", maps, "mapbind", {"-a", "in-t.til", "in-m.map", "REC"}, "", true},
      {"mapbind -n over a record",
       maps,
       "mapbind",
       {"-n", "in-t.til", "in-m.map", "REC"},
       "",
       false},
      {"rectool png", images, "rectool", {"png", "REC", "1", "-o", "out.png"}, "", false},
      {"rectool extract", images, "rectool", {"extract", "REC", "-o", "out"}, "", false},
      {"rectool extract --force over files",
       [](const TempDir &d) {
         image_record(d);
         must(run_tool_in(d.path(), "rectool", {"extract", "REC", "-o", "out"}), "extract");
         must(run_tool_in(d.path(), "picbind", {"-a", "in-b.pic", "REC"}, "FIRST\n"), "add");
       },
       "rectool",
       {"extract", "REC", "-o", "out", "--force"},
       "",
       false},
  };
}

std::string fs_record_library() {
  return std::string(CRASH_RECORDER);
}

} // namespace

TEST(CrashStates, EveryPowerCutLeavesTheOldFileOrTheNewOne) {
  if (programs_under_wine())
    GTEST_SKIP() << "the calls are recorded by a library preloaded into Linux programs";
  std::string table =
      "| Operation | Model | States | Old or new | Cut by the next run | Damaged |\n"
      "|---|---|---|---|---|---|\n";
  for (const Operation &op : operations()) {
    SCOPED_TRACE(op.name);
    TempDir dir;
    op.prepare(dir);
    Fs before = read_folder(dir.path());
    std::string log = dir.path() + ".calls";
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_data = op.typed;
    o.env = {"LD_PRELOAD=" + fs_record_library(), "CRASH_LOG=" + log, "CRASH_ROOT=" + dir.path(),
             "ASAN_OPTIONS=verify_asan_link_order=0"};
    RunResult r = run(tool_path(op.tool), op.args, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Fs after = read_folder(dir.path());
    std::vector<Event> events = read_log(log);
    std::filesystem::remove(log);
    ASSERT_FALSE(events.empty()) << "nothing was recorded";

    // The record of the calls is whole: replayed, it gives the folder as the run left it.
    Fs replayed = before;
    for (const Event &e : events)
      apply(replayed, e);
    for (const std::string &name : targets_of(before, after))
      ASSERT_EQ(content(replayed, name), content(after, name)) << name;

    for (bool ext4 : {false, true}) {
      std::set<Fs> states;
      for (std::size_t k = 0; k <= events.size(); ++k)
        (ext4 ? ext4_states : strict_states)(before, events, k, states);
      Tally t = judge(states, before, after, op.add);
      char row[256];
      std::snprintf(row, sizeof row, "| %s | %s | %zu | %zu | %zu | %zu |\n", op.name,
                    ext4 ? "ext4 ordered" : "strict", t.states, t.old_or_new, t.cut, t.damaged);
      table += row;
      // A map record counts nothing: where a file system shows unwritten blocks as zeros, a
      // tail of zeros reads as empty entries. The strict model allows that; it is counted.
      bool zeros_read_as_entries = !ext4 && std::string(op.name) == "mapbind -a";
      if (!zeros_read_as_entries) {
        EXPECT_EQ(t.damaged, 0u) << (ext4 ? "ext4" : "strict");
      }
    }
  }
  std::printf("%s", table.c_str());
}
