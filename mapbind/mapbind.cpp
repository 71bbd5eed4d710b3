#include "mapbind.hpp"

#include "formats/record_kind.hpp"
#include "host/cli.hpp"
#include "host/console.hpp"
#include "host/record_look.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"

#include <fcntl.h>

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
constexpr const char *kMapRefused = "MAP file %s: %s\n";
constexpr const char *kMapShortHead = "MAP file %s: ends before its 4-byte header\n";
constexpr const char *kMapShortData = "MAP file %s: ends before its %s map bytes\n";
constexpr const char *kMapNegative = "MAP file %s: x %s or y %s below 0\n";
constexpr const char *kMapTooLarge = "MAP file %s: x * y is %s, above 65535\n";
constexpr const char *kMapRead = "MAP file %s: cannot be read (%s)\n";
constexpr const char *kMapNoMemory = "MAP file %s: no memory for its block of %s bytes\n";
constexpr const char *kTileRefused = "TILE file %s: %s\n";
constexpr const char *kTileShortHead = "TILE file %s: ends before its 7-byte header\n";
constexpr const char *kTileShortData = "TILE file %s: ends before its %s tile bytes\n";
constexpr const char *kTileCount = "TILE file %s: tile count %s, not 0 to 255\n";
constexpr const char *kTileRead = "TILE file %s: cannot be read (%s)\n";
constexpr const char *kTileNoMemory = "TILE file %s: no memory for its block of %s bytes\n";
constexpr const char *kRecordMissing = "REC error :%s file not found...\n";
constexpr const char *kRecordOpen = "REC error :%s cannot be opened for appending (%s)...\n";
constexpr const char *kRecordRefused = "REC error :%s %s...\n";
constexpr const char *kRecordOtherKind = "REC error :%s is a %s record file, not a map record...\n";
constexpr const char *kRecordNoSignature =
    "REC error :%s does not begin with the map record signature, nothing added...\n";
constexpr const char *kRecordIsInput =
    "REC error :%s is also an input of this run, not changed...\n";
constexpr const char *kRecordWrite = "REC error :%s cannot be written (%s)...\n";
constexpr const char *kRecordNotReplaced =
    "REC error :%s is not a map record file, not replaced...\n";
constexpr const char *kRecordUnreadable =
    "REC error :%s cannot be read (%s), so it is not replaced...\n";
} // namespace msg

// Prints one failure line, each %s of text filled with the next of texts in turn; the status
// goes back to main.
template <typename... Texts> int fail(const char *text, const Texts &...texts) {
  return host::fail(text, std::string(texts).c_str()...);
}

std::string reason() {
  return host::reason();
}

// Another tool's record file given by mistake is named by its signature. Any other file without
// the map signature (a text, a MAP or TILE input given in the record's place) is refused too:
// the entry appended to it would damage it, and the signature has only ever had one form.
int refuse_other_kind(int fd, const std::string &record) {
  formats::Source file = host::fd_source(fd);
  std::string other(formats::other_record_word(formats::RecordKind::map, file));
  if (!other.empty())
    return fail(msg::kRecordOtherKind, record, other);
  std::array<std::uint8_t, kSignatureSize> head{};
  if (file.size < kSignatureSize || !file.read(0, head.data(), head.size()) || head != signature())
    return fail(msg::kRecordNoSignature, record);
  return host::kExitOk;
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
              std::uint64_t at) {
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
    return fail(msg::kRecordWrite, record, reason());
  return host::kExitOk;
}

// Writes one entry, the map block then the tile block, at `at` in the record file.
int write_entry(const Names &names, const Inputs &inputs, int out, std::uint64_t at) {
  Block map = map_block(inputs.map_head);
  Source map_source{inputs.map.get(), names.map, msg::kMapNoMemory, msg::kMapRead};
  if (int status = put_block(map, map_source, out, names.record, at))
    return status;
  Block tile = tile_block(inputs.tile_head);
  Source tile_source{inputs.tile.get(), names.tile, msg::kTileNoMemory, msg::kTileRead};
  return put_block(tile, tile_source, out, names.record, at + map.size());
}

int open_record(const std::string &record, host::LockedRecord &locked) {
  if (locked.open(record, O_RDWR))
    return host::kExitOk;
  if (locked.fault() == host::RecordFault::open)
    return errno == ENOENT ? fail(msg::kRecordMissing, record)
                           : fail(msg::kRecordOpen, record, reason());
  return fail(msg::kRecordRefused, record, host::refusal(locked));
}

int input_refused(const host::Input &input, const char *refused, const std::string &name) {
  return fail(refused, name, host::input_refusal(input));
}

} // namespace

int open_inputs(const Names &names, Inputs &inputs) {
  // Both are opened before either is judged, so that one line names all that failed.
  std::string spool = host::spool_dir_for(names.record);
  host::Input map = host::open_input(names.map, spool);
  host::Input tile = host::open_input(names.tile, spool);
  if (map.fault == host::InputFault::open || tile.fault == host::InputFault::open)
    return fail(msg::kInputOpen, names.map, names.tile);
  if (!map.fd)
    return input_refused(map, msg::kMapRefused, names.map);
  if (!tile.fd)
    return input_refused(tile, msg::kTileRefused, names.tile);
  // The record would be written while it is read as an input.
  if (host::names_same_file(map.fd.get(), names.record) ||
      host::names_same_file(tile.fd.get(), names.record))
    return fail(msg::kRecordIsInput, names.record);
  inputs.map = std::move(map.fd);
  inputs.tile = std::move(tile.fd);
  return host::kExitOk;
}

int check_inputs(const Names &names, Inputs &inputs) {
  if (int status = check_map(names.map, inputs))
    return status;
  return check_tile(names.tile, inputs);
}

namespace {

// A new record takes the place only of a map record or an empty file: with the arguments
// swapped, the name given as the record is the user's MAP or TILE file.
int refuse_replacing_other_file(const std::string &record) {
  return host::look_before_replacing(
      record,
      [&](const formats::Source &file) {
        if (formats::replaceable_by_new_record(formats::RecordKind::map, file))
          return host::kExitOk;
        return fail(msg::kRecordNotReplaced, record);
      },
      [&](const std::string &why) {
        return host::fail(msg::kRecordUnreadable, record.c_str(), why.c_str());
      });
}

} // namespace

int create_record(const Names &names, const Inputs &inputs) {
  if (int status = refuse_replacing_other_file(names.record))
    return status;
  host::ReplaceTxn txn;
  if (!txn.begin(names.record))
    return fail(msg::kRecordRefused, names.record, host::refusal(txn));
  if (int status = write_signature(txn.fd(), names.record))
    return status;
  if (int status = write_entry(names, inputs, txn.fd(), kFirstEntryOffset))
    return status;
  if (!txn.commit())
    return fail(msg::kRecordRefused, names.record, host::refusal(txn));
  return host::kExitOk;
}

int add_record(const Names &names, const Inputs &inputs) {
  host::LockedRecord record;
  if (int status = open_record(names.record, record))
    return status;
  if (int status = refuse_other_kind(record.fd(), names.record))
    return status;
  // A map record counts nothing: a last entry that runs past the end is what a cut add left.
  host::AppendPlan plan;
  plan.counted_end = formats::add_point(formats::RecordKind::map, host::fd_source(record.fd())).end;
  host::AppendTxn txn;
  if (!txn.begin(record, plan))
    return fail(msg::kRecordWrite, names.record, reason());
  if (int status = write_entry(names, inputs, record.fd(), plan.counted_end))
    return status;
  if (!txn.commit())
    return fail(msg::kRecordWrite, names.record, reason());
  if (!record.handle().close())
    return fail(msg::kRecordWrite, names.record, reason());
  return host::kExitOk;
}

} // namespace mapbind
