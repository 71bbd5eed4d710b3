#include "map_bind.hpp"

#include "host/cli.hpp"
#include "host/console.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>

namespace mapbind {

using namespace formats::map;
using formats::Fault;

std::string usage_text() {
  std::string text = " MAPBIND   <Option>   <TILE , MAP file:input>  <RECORD file:output>\n";
  text += "\t   " + host::cp437_run(host::kCpLine, 43) + "\n";
  text += "\t   " + host::cp437_run(host::kCpSquare, 1) + "OPTION" +
          host::cp437_run(host::kCpSquare, 1) + "\n";
  text += " \t     -n        : NEW RECORD FILE,INPUT DATA\n";
  text += " \t     -a\t       : ADD RECORD FILE\n";
  text += host::rule_line();
  return text;
}

namespace {

namespace msg {
// Every line the tool prints besides its banner and usage text; each %s is filled in turn.
constexpr const char *kInputOpen = "MAP file error [ %s, %s ]\n";
constexpr const char *kMapShortHead = "MAP file %s: ends before its 4-byte header\n";
constexpr const char *kMapShortData = "MAP file %s: ends before its %s map bytes\n";
constexpr const char *kMapNegative = "MAP file %s: x %s or y %s below 0\n";
constexpr const char *kMapTooLarge = "MAP file %s: x * y is %s, above 65535\n";
constexpr const char *kMapRead = "MAP file %s: cannot be read: %s\n";
constexpr const char *kMapNoMemory = "MAP file %s: no memory for its block of %s bytes\n";
constexpr const char *kTileShortHead = "TILE file %s: ends before its 7-byte header\n";
constexpr const char *kTileShortData = "TILE file %s: ends before its %s tile bytes\n";
constexpr const char *kTileCount = "TILE file %s: tile count %s, not 0 to 255\n";
constexpr const char *kTileRead = "TILE file %s: cannot be read: %s\n";
constexpr const char *kTileNoMemory = "TILE file %s: no memory for its block of %s bytes\n";
constexpr const char *kRecordMissing = "REC error :%s file not found...\n";
constexpr const char *kRecordOpen = "REC error :%s cannot be opened for appending: %s\n";
constexpr const char *kRecordCreate = "REC error :%s cannot be created: %s\n";
constexpr const char *kRecordLock = "REC error :%s cannot be locked: %s\n";
constexpr const char *kRecordRecover =
    "REC error :%s holds an unfinished add that cannot be undone: %s\n";
constexpr const char *kRecordWrite = "REC error :%s cannot be written: %s\n";
} // namespace msg

// Prints one failure line, each %s of text filled with the next of texts in turn; the status
// goes back to main.
template <typename... Texts> int fail(const char *text, const Texts &...texts) {
  return host::fail(text, std::string(texts).c_str()...);
}

std::string reason() {
  return std::strerror(errno);
}

std::string number(long long value) {
  return std::to_string(value);
}

// An input's length and its first bytes: its header, or as much of it as the file holds.
struct InputStart {
  std::uint64_t file_size = 0;
  std::array<std::uint8_t, kTileHeadSize> bytes{};
  std::size_t got = 0;

  std::span<const std::uint8_t> head() const { return {bytes.data(), got}; }
};

bool read_start(int fd, std::size_t head_size, InputStart &start) {
  long long size = host::file_size(fd);
  if (size < 0)
    return false;
  start.file_size = static_cast<std::uint64_t>(size);
  start.got = std::min<std::uint64_t>(start.file_size, head_size);
  return host::pread_exact(fd, start.bytes.data(), start.got, 0);
}

int check_map(const std::string &name, Inputs &inputs) {
  InputStart start;
  if (!read_start(inputs.map.get(), kMapHeadSize, start))
    return fail(msg::kMapRead, name, reason());
  MapInput check = check_map_input(start.head(), start.file_size);
  const MapHead &head = check.head;
  switch (check.broken.fault) {
  case Fault::none:
    inputs.map_head = head;
    return host::kExitOk;
  case Fault::head_cut:
    return fail(msg::kMapShortHead, name);
  case Fault::dimension_negative:
    return fail(msg::kMapNegative, name, number(head.x), number(head.y));
  case Fault::map_too_large:
    return fail(msg::kMapTooLarge, name, number(check.broken.value));
  default:
    return fail(msg::kMapShortData, name, number(check.broken.value));
  }
}

int check_tile(const std::string &name, Inputs &inputs) {
  InputStart start;
  if (!read_start(inputs.tile.get(), kTileHeadSize, start))
    return fail(msg::kTileRead, name, reason());
  TileInput check = check_tile_input(start.head(), start.file_size);
  switch (check.broken.fault) {
  case Fault::none:
    inputs.tile_head = check.head;
    return host::kExitOk;
  case Fault::head_cut:
    return fail(msg::kTileShortHead, name);
  case Fault::tile_count_range:
    return fail(msg::kTileCount, name, number(check.head.count));
  default:
    return fail(msg::kTileShortData, name, number(check.broken.value));
  }
}

// Where a block's bytes come from, and the lines that name it when it fails.
struct Source {
  int fd;
  const std::string &name;
  const char *no_memory;
  const char *read_failed;
};

// Moves one whole block into the record file at `at` through one buffer of the block's size,
// which is released again before the next block takes its own.
int put_block(const Block &block, const Source &from, int out, const std::string &record,
              off_t at) {
  std::unique_ptr<std::uint8_t[]> buf(new (std::nothrow) std::uint8_t[block.size()]);
  if (!buf)
    return fail(from.no_memory, from.name, number(static_cast<long long>(block.size())));
  std::copy_n(block.fields.begin(), block.field_count, buf.get());
  errno = 0;
  if (!host::pread_exact(from.fd, buf.get() + block.field_count, block.data_size,
                         block.input_offset))
    return fail(from.read_failed, from.name, errno != 0 ? reason() : "it ends early");
  if (!host::pwrite_all(out, buf.get(), block.size(), at))
    return fail(msg::kRecordWrite, record, reason());
  return host::kExitOk;
}

// Writes the signature of a new record file.
int write_signature(int out, const std::string &record) {
  auto header = signature();
  if (!host::pwrite_all(out, header.data(), header.size(), 0))
    return fail(msg::kRecordCreate, record, reason());
  return host::kExitOk;
}

// Writes one entry, the map block then the tile block, at `at` in the record file.
int write_entry(const Names &names, const Inputs &inputs, int out, off_t at) {
  Block map = map_block(inputs.map_head);
  Source map_source{inputs.map.get(), names.map, msg::kMapNoMemory, msg::kMapRead};
  if (int status = put_block(map, map_source, out, names.record, at))
    return status;
  Block tile = tile_block(inputs.tile_head);
  Source tile_source{inputs.tile.get(), names.tile, msg::kTileNoMemory, msg::kTileRead};
  return put_block(tile, tile_source, out, names.record, at + static_cast<off_t>(map.size()));
}

int take_lock(host::RecordLock &lock, const std::string &record) {
  if (lock.acquire(record))
    return host::kExitOk;
  return fail(lock.failed_step() == host::RecordLock::Step::lock ? msg::kRecordLock
                                                                 : msg::kRecordRecover,
              record, reason());
}

int open_record(const std::string &record, host::Fd &fd) {
  fd = host::Fd(::open(record.c_str(), O_RDWR | O_CLOEXEC));
  if (fd)
    return host::kExitOk;
  if (errno == ENOENT)
    return fail(msg::kRecordMissing, record);
  return fail(msg::kRecordOpen, record, reason());
}

// A run of n may have renamed a new file over the record while this one waited for the lock.
bool replaced_since_open(int fd, const std::string &record) {
  struct stat held {};
  struct stat now {};
  if (::fstat(fd, &held) != 0 || ::stat(record.c_str(), &now) != 0)
    return true;
  return held.st_dev != now.st_dev || held.st_ino != now.st_ino;
}

} // namespace

int open_inputs(const Names &names, Inputs &inputs) {
  // Both are opened before either is judged, so that one line names all that failed.
  inputs.map = host::open_input(names.map);
  inputs.tile = host::open_input(names.tile);
  if (!inputs.map || !inputs.tile)
    return fail(msg::kInputOpen, names.map, names.tile);
  return host::kExitOk;
}

int check_inputs(const Names &names, Inputs &inputs) {
  if (int status = check_map(names.map, inputs))
    return status;
  return check_tile(names.tile, inputs);
}

int create_record(const Names &names, const Inputs &inputs) {
  host::ReplaceTxn txn;
  if (!txn.begin(names.record))
    return fail(msg::kRecordCreate, names.record, reason());
  if (int status = write_signature(txn.fd(), names.record))
    return status;
  if (int status = write_entry(names, inputs, txn.fd(), kFirstEntryOffset))
    return status;
  host::RecordLock lock;
  if (int status = take_lock(lock, names.record))
    return status;
  if (!txn.commit())
    return fail(msg::kRecordCreate, names.record, reason());
  return host::kExitOk;
}

int add_record(const Names &names, const Inputs &inputs) {
  host::Fd record;
  if (int status = open_record(names.record, record))
    return status;
  host::RecordLock lock;
  if (int status = take_lock(lock, names.record))
    return status;
  if (replaced_since_open(record.get(), names.record))
    if (int status = open_record(names.record, record))
      return status;
  long long old_size = host::file_size(record.get());
  host::AppendTxn txn;
  if (old_size < 0 ||
      !txn.begin(record.get(), names.record, static_cast<std::uint64_t>(old_size), 0, {}))
    return fail(msg::kRecordWrite, names.record, reason());
  if (int status = write_entry(names, inputs, record.get(), static_cast<off_t>(old_size)))
    return status;
  if (!txn.commit())
    return fail(msg::kRecordWrite, names.record, reason());
  if (!record.close())
    return fail(msg::kRecordWrite, names.record, reason());
  return host::kExitOk;
}

} // namespace mapbind
