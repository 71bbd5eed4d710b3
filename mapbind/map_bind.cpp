/*
 * Turns one MAP and one TILE input into an entry of a record file, either in a newly built record
 * or at the end of an existing one. The calls depend on each other in order: open_inputs puts the
 * two descriptors into Inputs, check_inputs reads and judges the headers and stores them there,
 * and create_record or add_record then sizes and copies the blocks from those headers. Both
 * writing paths meet in Make_tot_MAPS. Each step hands back an exit status, and a nonzero one, its
 * line already printed by fail, ends the run.
 */
#include "map_bind.hpp"

#include "picbind/image_record.hpp"
#include "tunebind/sound_record.hpp"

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
#include <initializer_list>
#include <memory>
#include <new>
#include <span>

namespace mapbind {

namespace {

struct OptionLetter {
  char letter;
  Action action;
};

// In precedence order. The usage text below names them.
constexpr OptionLetter kOptionLetters[] = {
    {'n', Action::create_and_add},
    {'a', Action::add},
};

constexpr std::string_view kTitle = " MAP,TILE(KTZ Editor) file converter  ";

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

// Each value needs its row in kMessages: fail looks the text up by id, and for an id without a row
// it would print nothing and still return the failure status.
enum class Msg {
  input_open,
  map_refused,
  map_short_head,
  map_short_data,
  map_negative,
  map_too_large,
  map_read,
  map_no_memory,
  tile_refused,
  tile_short_head,
  tile_short_data,
  tile_count,
  tile_read,
  tile_no_memory,
  record_missing,
  record_open,
  record_refused,
  record_other_kind,
  record_write,
};

struct Message {
  Msg id;
  std::string_view text;
};

// Each %s is filled in turn.
constexpr Message kMessages[] = {
    {Msg::input_open, "MAP file error [ %s, %s ]\n"},
    {Msg::map_refused, "MAP file %s: %s\n"},
    {Msg::map_short_head, "MAP file %s: ends before its 4-byte header\n"},
    {Msg::map_short_data, "MAP file %s: ends before its %s map bytes\n"},
    {Msg::map_negative, "MAP file %s: x %s or y %s below 0\n"},
    {Msg::map_too_large, "MAP file %s: x * y is %s, above 65535\n"},
    {Msg::map_read, "MAP file %s: cannot be read (%s)\n"},
    {Msg::map_no_memory, "MAP file %s: no memory for its block of %s bytes\n"},
    {Msg::tile_refused, "TILE file %s: %s\n"},
    {Msg::tile_short_head, "TILE file %s: ends before its 7-byte header\n"},
    {Msg::tile_short_data, "TILE file %s: ends before its %s tile bytes\n"},
    {Msg::tile_count, "TILE file %s: tile count %s, not 0 to 255\n"},
    {Msg::tile_read, "TILE file %s: cannot be read (%s)\n"},
    {Msg::tile_no_memory, "TILE file %s: no memory for its block of %s bytes\n"},
    {Msg::record_missing, "REC error :%s file not found...\n"},
    {Msg::record_open, "REC error :%s cannot be opened for appending (%s)...\n"},
    {Msg::record_refused, "REC error :%s %s...\n"},
    {Msg::record_other_kind, "REC error :%s is a %s record file, not a map record...\n"},
    {Msg::record_write, "REC error :%s cannot be written (%s)...\n"},
};

// Arguments are copied in without being scanned again, so a file name that contains "%s" comes out
// as it is. A "%s" with no argument left stays in the text, and surplus arguments are dropped:
// open_record passes a name and a reason for record_missing, whose text takes only the name.
std::string fill(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "%s") == 0 && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Prints one failure line; the status goes back to main.
int fail(Msg id, std::initializer_list<std::string_view> args) {
  for (const Message &m : kMessages) {
    if (m.id == id) {
      std::string line = fill(m.text, args);
      // Written by length and not as a format, since the filled line may hold percent signs from a
      // file name.
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
  }
  return host::kExitFailed;
}

std::string reason() {
  return host::reason();
}

// Another tool's record file given by mistake: its signature says so. Any other file is taken,
// as the tool always did.
int refuse_other_kind(int fd, const std::string &record) {
  if (host::file_starts_with(fd, tunebind::kSignature.data(), tunebind::kSignature.size()))
    return fail(Msg::record_other_kind, {record, "sound"});
  if (host::file_starts_with(fd, picbind::HEADER.data(), picbind::HEADER.size()))
    return fail(Msg::record_other_kind, {record, "image"});
  return host::kExitOk;
}

std::string number(long long value) {
  return std::to_string(value);
}

// An input's length and its first bytes: its header, or as much of it as the file holds.
struct InputStart {
  std::uint64_t file_size = 0;
  // Shared by both kinds of input and sized for the tile header, so the head_size given to
  // read_start must not exceed kTileHeadSize.
  std::array<std::uint8_t, kTileHeadSize> bytes{};
  std::size_t got = 0;

  // The span points into this object and covers only the bytes that were read; it must not outlive
  // the InputStart.
  std::span<const std::uint8_t> head() const { return {bytes.data(), got}; }
};

bool read_start(int fd, std::size_t head_size, InputStart &start) {
  long long size = host::file_size(fd);
  if (size < 0)
    return false;
  start.file_size = static_cast<std::uint64_t>(size);
  // Asking for no more than the file holds keeps a short file from counting as a read failure. A
  // 3-byte MAP file with a 4-byte header gives got = 3 and a true result, and the check that
  // follows reports the short header.
  start.got = std::min<std::uint64_t>(start.file_size, head_size);
  return host::pread_exact(fd, start.bytes.data(), start.got, 0);
}

int check_map(const std::string &name, Inputs &inputs) {
  InputStart start;
  if (!read_start(inputs.map.get(), kMapHeadSize, start))
    return fail(Msg::map_read, {name, reason()});
  MapCheck check = check_map_input(start.head(), start.file_size);
  const MapHead &head = check.head;
  switch (check.fault) {
  case InputFault::none:
    // Stored only when the check passes; map_block later takes the entry's map size from this
    // copy.
    inputs.map_head = head;
    return host::kExitOk;
  case InputFault::short_head:
    return fail(Msg::map_short_head, {name});
  case InputFault::negative_dimension:
    return fail(Msg::map_negative, {name, number(head.x), number(head.y)});
  case InputFault::map_too_large:
    // One factor is widened before the multiplication, so the product is printed in full: 300 by
    // 300 gives 90000.
    return fail(Msg::map_too_large, {name, number(head.x * static_cast<long long>(head.y))});
  // Every fault without a case of its own is reported as missing map bytes, so a new InputFault
  // value for maps needs its own case here.
  default:
    return fail(Msg::map_short_data, {name, number(map_block(head).data_size)});
  }
}

int check_tile(const std::string &name, Inputs &inputs) {
  InputStart start;
  if (!read_start(inputs.tile.get(), kTileHeadSize, start))
    return fail(Msg::tile_read, {name, reason()});
  TileCheck check = check_tile_input(start.head(), start.file_size);
  switch (check.fault) {
  case InputFault::none:
    inputs.tile_head = check.head;
    return host::kExitOk;
  case InputFault::short_head:
    return fail(Msg::tile_short_head, {name});
  case InputFault::tile_count_range:
    return fail(Msg::tile_count, {name, number(check.head.size)});
  default:
    return fail(Msg::tile_short_data, {name, number(tile_block(check.head).data_size)});
  }
}

// Where a block's bytes come from, and the lines that name it when it fails.
struct Source {
  int fd;
  // A reference, so the Names it comes from must outlive the Source; the descriptor is borrowed
  // too and is not closed here.
  const std::string &name;
  Msg no_memory;
  Msg read_failed;
};

// Moves one whole block into the record file at `at` through one buffer of the block's size,
// which is released again before the next block takes its own.
int put_block(const Block &block, const Source &from, int out, const std::string &record,
              off_t at) {
  // The non-throwing form gives null when memory runs out, which becomes a message naming the
  // input and the block size.
  std::unique_ptr<std::uint8_t[]> buf(new (std::nothrow) std::uint8_t[block.size()]);
  if (!buf)
    return fail(from.no_memory, {from.name, number(static_cast<long long>(block.size()))});
  // The block's own field bytes come first in the buffer, and the input's data follows directly
  // after them.
  std::copy_n(block.fields.begin(), block.field_count, buf.get());
  // Cleared so that a read which fails without setting errno can be told from a system error: zero
  // afterwards means that the input ended early, for instance because it shrank after its size was
  // checked.
  errno = 0;
  if (!host::pread_exact(from.fd, buf.get() + block.field_count, block.data_size,
                         block.input_offset))
    return fail(from.read_failed, {from.name, errno != 0 ? reason() : "it ends early"});
  // Reached only with the whole block in memory, so a failed input read writes nothing of this
  // block.
  if (!host::pwrite_all(out, buf.get(), block.size(), at))
    return fail(Msg::record_write, {record, reason()});
  return host::kExitOk;
}

// Writes the signature of a new record file.
int Make_Rec_File(int out, const std::string &record) {
  auto header = signature();
  if (!host::pwrite_all(out, header.data(), header.size(), 0))
    return fail(Msg::record_write, {record, reason()});
  return host::kExitOk;
}

// Writes one entry, the map block then the tile block, at `at` in the record file.
int Make_tot_MAPS(const Names &names, const Inputs &inputs, int out, off_t at) {
  Block map = map_block(inputs.map_head);
  Source map_source{inputs.map.get(), names.map, Msg::map_no_memory, Msg::map_read};
  if (int status = put_block(map, map_source, out, names.record, at))
    return status;
  Block tile = tile_block(inputs.tile_head);
  Source tile_source{inputs.tile.get(), names.tile, Msg::tile_no_memory, Msg::tile_read};
  // The tile block starts where the map block ends: with `at` 1000 and a map block of 200 bytes,
  // it goes to 1200.
  return put_block(tile, tile_source, out, names.record, at + static_cast<off_t>(map.size()));
}

int open_record(const std::string &record, host::LockedRecord &locked) {
  // Without O_CREAT a missing record is not made here; it ends as record_missing.
  if (locked.open(record, O_RDWR))
    return host::kExitOk;
  if (locked.fault() == host::RecordFault::open)
    return fail(errno == ENOENT ? Msg::record_missing : Msg::record_open, {record, reason()});
  return fail(Msg::record_refused, {record, host::refusal(locked)});
}

int input_refused(const host::Input &input, Msg refused, const std::string &name) {
  return fail(refused, {name, host::input_refusal(input)});
}

} // namespace

// The letter may stand anywhere in the option, and the table's order decides, not the option's:
// "-an" gives create_and_add because 'n' is tried first. Without either letter the result is
// Action::none.
Action pick_action(std::string_view option) {
  for (const OptionLetter &o : kOptionLetters)
    if (option.find(o.letter) != std::string_view::npos)
      return o.action;
  return Action::none;
}

void Print_banner() {
  host::put_own(stdout, host::record_banner(kTitle));
}

void Help() {
  host::put_own(stdout, usage_text());
}

int open_inputs(const Names &names, Inputs &inputs) {
  // Both are opened before either is judged, so that one line names all that failed.
  std::string spool = host::spool_dir_for(names.record);
  host::Input map = host::open_input(names.map, spool);
  host::Input tile = host::open_input(names.tile, spool);
  // A file that could not be opened is reported before any other refusal, in a line with both
  // names. Other refusals get a line for one file, the map first.
  if (map.fault == host::InputFault::open || tile.fault == host::InputFault::open)
    return fail(Msg::input_open, {names.map, names.tile});
  if (!map.fd)
    return input_refused(map, Msg::map_refused, names.map);
  if (!tile.fd)
    return input_refused(tile, Msg::tile_refused, names.tile);
  // Handed over only once both inputs are accepted, so a failure leaves the caller's Inputs as it
  // was.
  inputs.map = std::move(map.fd);
  inputs.tile = std::move(tile.fd);
  return host::kExitOk;
}

int check_inputs(const Names &names, Inputs &inputs) {
  // The tile is not looked at when the map fails, so only one failure line is printed.
  if (int status = check_map(names.map, inputs))
    return status;
  return check_tile(names.tile, inputs);
}

int create_record(const Names &names, const Inputs &inputs) {
  host::ReplaceTxn txn;
  if (!txn.begin(names.record))
    return fail(Msg::record_refused, {names.record, host::refusal(txn)});
  if (int status = Make_Rec_File(txn.fd(), names.record))
    return status;
  if (int status = Make_tot_MAPS(names, inputs, txn.fd(), kFirstEntryOffset))
    return status;
  // Reached only after the signature and the whole entry have been written to the transaction's
  // descriptor.
  if (!txn.commit())
    return fail(Msg::record_refused, {names.record, host::refusal(txn)});
  return host::kExitOk;
}

int add_record(const Names &names, const Inputs &inputs) {
  host::LockedRecord record;
  if (int status = open_record(names.record, record))
    return status;
  if (int status = refuse_other_kind(record.fd(), names.record))
    return status;
  // Measured after the record is locked, because this size is also the offset of the new entry; a
  // size taken earlier could be out of date after another run's add.
  long long old_size = host::file_size(record.fd());
  host::AppendPlan plan;
  plan.old_size = static_cast<std::uint64_t>(old_size);
  // With 1000 bytes in the record, a map block of 200 and a tile block of 300, the planned size is
  // 1500 and the entry fills bytes 1000 to 1499.
  plan.new_size =
      plan.old_size + map_block(inputs.map_head).size() + tile_block(inputs.tile_head).size();
  // Declared after the record, so on an early return it is destroyed first, while the record
  // object still exists.
  host::AppendTxn txn;
  // The size is tested first: a failed one is negative and has wrapped in the unsigned plan, which
  // must not reach begin.
  if (old_size < 0 || !txn.begin(record, plan))
    return fail(Msg::record_write, {names.record, reason()});
  if (int status = Make_tot_MAPS(names, inputs, record.fd(), static_cast<off_t>(old_size)))
    return status;
  if (!txn.commit())
    return fail(Msg::record_write, {names.record, reason()});
  // Closed by hand and not left to the destructor, because a close can still report a failed write
  // and the exit status has to show it.
  if (!record.handle().close())
    return fail(Msg::record_write, {names.record, reason()});
  return host::kExitOk;
}

} // namespace mapbind
