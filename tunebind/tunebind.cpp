#include "tunebind.hpp"

#include "formats/le.hpp"
#include "formats/record_kind.hpp"
#include "host/cli.hpp"
#include "host/console.hpp"
#include "host/fd.hpp"
#include "host/file_copy.hpp"
#include "host/preallocate.hpp"
#include "host/record_look.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include <vector>

namespace tunebind {

using namespace formats::sound;

namespace {

namespace msg {
// Every line the tool prints besides its banner and usage text.
// "file not found", or what the input is instead
constexpr const char *kInputRefused = "WAV/MOD error :%s %s...\n";
constexpr const char *kInputReadFailed = "WAV/MOD error :%s read failed (%s)...\n";
constexpr const char *kInputTooLarge = "WAV/MOD error :%s too large...\n";
// "file not found", or why the record file is refused
constexpr const char *kRecordRefused = "REC error :%s %s...\n";
constexpr const char *kRecordIsInput =
    "REC error :%s is also the input of this run, not changed...\n";
constexpr const char *kRecordNotSound = "REC error :%s not a sound record file...\n";
constexpr const char *kRecordReadFailed = "REC error :%s read failed (%s)...\n";
constexpr const char *kRecordWriteFailed = "REC error :%s write failed (%s)...\n";
constexpr const char *kRecordNoRoom =
    "REC error :%s has no room for the entry at its WAVPOS %s...\n";
constexpr const char *kMelodiesFull = "REC error :%s holds 255 melodies...\n";
constexpr const char *kWavsFull = "REC error :%s holds 255 WAVs...\n";
constexpr const char *kRecordNotReplaced =
    "REC error :%s is not a sound record file, not replaced...\n";
constexpr const char *kRecordUnreadable =
    "REC error :%s cannot be read (%s), so it is not replaced...\n";
constexpr const char *kRecordDamaged = "REC error :%s is damaged at %s, not changed "
                                       "(rectool check %s tells more)...\n";
constexpr const char *kOldMelodies = "old Melody(s) :%d \n";
constexpr const char *kOldWavs = "old WAV(s) :%d \n";
} // namespace msg

// Prints the failure line naming the file, with the words that say why where the line has a
// place for them (by default the system's reason); the run ends with the status returned.
int fail(const char *text, const std::string &name, const std::string &why = host::reason()) {
  return host::fail(text, name.c_str(), why.c_str());
}

void print_counts(const Counters &counters) {
  std::printf(msg::kOldMelodies, static_cast<int>(counters.mod));
  std::printf(msg::kOldWavs, static_cast<int>(counters.wav));
}

// The failure line for a copy from source to the record file.
int fail_copy(host::Copy result, const char *source_failed, const std::string &source,
              const std::string &record) {
  if (result == host::Copy::write_failed)
    return fail(msg::kRecordWriteFailed, record);
  return fail(source_failed, source);
}

// Writes one entry at out's position: the length field, then the input's first length bytes.
int write_entry(int out, int in, std::uint32_t length, const Paths &paths) {
  auto field = entry_head(length);
  if (!host::write_all(out, field.data(), field.size()))
    return fail(msg::kRecordWriteFailed, paths.record);
  host::Copy result = host::copy_bytes(in, out, length);
  if (result != host::Copy::ok)
    return fail_copy(result, msg::kInputReadFailed, paths.input, paths.record);
  return host::kExitOk;
}

int check_room(const Counters &counters, Kind kind, long long length, const Paths &paths) {
  if (count_is_full(counters, kind))
    return fail(kind == Kind::mod ? msg::kMelodiesFull : msg::kWavsFull, paths.record);
  // A length that fits on its own but not behind the WAVPOS that the file claims: the record
  // file is at fault, not the input.
  if (!entry_fits(counters, kind, length))
    return entry_fits(Counters{}, kind, length)
               ? fail(msg::kRecordNoRoom, paths.record, std::to_string(counters.wavpos))
               : fail(msg::kInputTooLarge, paths.input);
  return host::kExitOk;
}

// Opens the record file for update, locked, as it stands once a half-done add of a killed run
// has been undone.
int open_record(const std::string &record, host::LockedRecord &locked) {
  if (!host::open_existing(record, O_RDWR))
    return fail(msg::kRecordRefused, record, host::open_refusal(errno));
  if (!locked.open(record, O_RDWR))
    return fail(msg::kRecordRefused, record, host::refusal(locked));
  return host::kExitOk;
}

int open_input(const Paths &paths, host::Fd &in) {
  host::Input input = host::open_input(paths.input, host::spool_dir_for(paths.record));
  if (!input.fd)
    return fail(msg::kInputRefused, paths.input, host::input_refusal(input));
  // The record would be written while it is read as the input.
  if (host::names_same_file(input.fd.get(), paths.record))
    return host::fail(msg::kRecordIsInput, paths.record.c_str());
  in = std::move(input.fd);
  return host::kExitOk;
}

// Reads the counters, refusing a file too short for the header or without the signature
// (another tool's record file given by mistake).
int read_counters(int fd, const std::string &record, Counters &counters) {
  Head header{};
  if (host::file_size(fd) < static_cast<long long>(kHeadSize))
    return fail(msg::kRecordNotSound, record);
  if (!host::pread_exact(fd, header.data(), header.size(), 0))
    return fail(msg::kRecordReadFailed, record);
  if (!has_signature(header))
    return fail(msg::kRecordNotSound, record);
  counters = decode_counters(header);
  return host::kExitOk;
}

// Appends the entry where the counted entries end, in place of what a cut add left there,
// then commits it by writing the counters (see host::AppendTxn).
int append_entry(host::LockedRecord &locked, const Paths &paths, int in, Kind kind,
                 std::uint32_t length, const Counters &old, std::uint64_t counted_end) {
  int rec = locked.fd();
  CounterBytes before = encode_counters(old);
  CounterBytes after = encode_counters(counters_after_add(old, kind, length));
  host::AppendPlan plan;
  plan.counted_end = counted_end;
  plan.head_offset = kCountersOffset;
  plan.old_head.assign(before.begin(), before.end());
  plan.new_head.assign(after.begin(), after.end());
  host::AppendTxn txn;
  if (!txn.begin(locked, plan))
    return fail(msg::kRecordWriteFailed, paths.record);
  if (int status = write_entry(rec, in, length, paths); status != host::kExitOk)
    return status;
  if (!txn.commit() || !locked.handle().close())
    return fail(msg::kRecordWriteFailed, paths.record);
  return host::kExitOk;
}

// Copies n bytes of the old record file from its position into the new one.
int copy_record_part(int rec, int out, std::uint64_t n, const std::string &record) {
  host::Copy result = host::copy_bytes(rec, out, n);
  if (result != host::Copy::ok)
    return fail_copy(result, msg::kRecordReadFailed, record, record);
  return host::kExitOk;
}

// The record file again with the new MOD entry at the end of the MOD section: the header,
// the MOD section, the new entry, the WAV section.
int write_with_mod_inserted(int rec, long long size, int out, int in, std::uint32_t length,
                            const Counters &old, const Paths &paths) {
  Head header = encode_head(counters_after_add(old, Kind::mod, length));
  if (!host::write_all(out, header.data(), header.size()) || !host::seek_to(rec, kHeadSize))
    return fail(msg::kRecordWriteFailed, paths.record);
  int status = copy_record_part(rec, out, old.wavpos - kHeadSize, paths.record);
  if (status == host::kExitOk)
    status = write_entry(out, in, length, paths);
  if (status == host::kExitOk)
    status =
        copy_record_part(rec, out, static_cast<std::uint64_t>(size) - old.wavpos, paths.record);
  return status;
}

// Moving the WAV section back rewrites it, so the new file is written beside the old one and
// renamed over it (the lock is held already).
int insert_mod(host::LockedRecord &locked, const Paths &paths, int in, std::uint32_t length,
               const Counters &old, std::uint64_t counted_end) {
  int rec = locked.fd();
  // What no count covers, behind the counted sounds, is not carried into the new file.
  auto size = static_cast<long long>(counted_end);
  if (old.wavpos < kHeadSize || static_cast<long long>(old.wavpos) > size)
    return fail(msg::kRecordNotSound, paths.record);
  host::ReplaceTxn txn;
  if (!txn.begin(paths.record))
    return fail(msg::kRecordRefused, paths.record, host::refusal(txn));
  if (!host::preallocate(txn.fd(), static_cast<std::uint64_t>(size) + kLengthFieldSize + length))
    return fail(msg::kRecordWriteFailed, paths.record);
  if (int status = write_with_mod_inserted(rec, size, txn.fd(), in, length, old, paths);
      status != host::kExitOk)
    return status;
  if (!txn.commit(&locked))
    return fail(msg::kRecordRefused, paths.record, host::refusal(txn));
  return host::kExitOk;
}

// A new file's header, counting its one MOD entry, and the entry.
int write_new_file(int out, int in, std::uint32_t length, const Paths &paths) {
  Head header = encode_head(counters_after_add(Counters{}, Kind::mod, length));
  if (!host::write_all(out, header.data(), header.size()))
    return fail(msg::kRecordWriteFailed, paths.record);
  return write_entry(out, in, length, paths);
}

// Renames the new file over the record file under its lock, after undoing any add that a
// killed run left half done on the old one: its rollback note must not outlive that file.
int replace_record(host::ReplaceTxn &txn, const std::string &record) {
  if (!txn.commit())
    return fail(msg::kRecordRefused, record, host::refusal(txn));
  return host::kExitOk;
}

// A new record takes the place only of a sound record or an empty file: with the arguments
// swapped, the name given as the record is the user's MOD.
int refuse_replacing_other_file(const std::string &record) {
  return host::look_before_replacing(
      record,
      [&](const formats::Source &file) {
        if (formats::replaceable_by_new_record(formats::RecordKind::sound, file))
          return host::kExitOk;
        return fail(msg::kRecordNotReplaced, record);
      },
      [&](const std::string &why) {
        return host::fail(msg::kRecordUnreadable, record.c_str(), why.c_str());
      });
}

// Where a walk of the counted entries broke, as the failure line names it.
std::string damage_place(const formats::Break &broken) {
  if (broken.section == formats::Section::none)
    return "its header";
  const char *kind = broken.section == formats::Section::melodies ? "melody " : "WAV ";
  return kind + std::to_string(broken.entry);
}

// An add never builds on entries that the counts promise but the file does not hold.
int refuse_damaged_record(const std::string &record) {
  return host::look_before_writing(record, [&](const formats::Source &file) {
    // Another file than a sound record is refused in its own words once the writer has it.
    if (formats::detect_kind(file) != formats::RecordKind::sound)
      return host::kExitOk;
    formats::Break broken = formats::counted_entries_fit(formats::RecordKind::sound, file);
    if (broken.ok())
      return host::kExitOk;
    return host::fail(msg::kRecordDamaged, record.c_str(), damage_place(broken).c_str(),
                      record.c_str());
  });
}

} // namespace

std::string usage_text() {
  std::string usage = " TUNEBIND   <Option>   <MOD/WAV file:input>  <RECORD file:output>\n";
  usage += "\t   " + host::cp437_run(host::kCpLine, 43) + "\n";
  usage += "\t   " + host::cp437_run(host::kCpSquare, 1) + "OPTION" +
           host::cp437_run(host::kCpSquare, 1) + "\n";
  usage += " \t     -n        : NEW RECORD FILE,INPUT MOD DATA\n";
  usage += " \t     -a\t       : ADD <MOD> TO RECORD FILE\n";
  usage += " \t     -w\t       : ADD <WAV> TO RECORD FILE\n";
  usage += host::rule_line();
  return usage;
}

int create_record_with_melody(const Paths &paths) {
  if (int status = refuse_replacing_other_file(paths.record))
    return status;
  host::Fd in;
  if (int status = open_input(paths, in))
    return status;
  host::ReplaceTxn txn;
  if (!txn.begin(paths.record))
    return fail(msg::kRecordRefused, paths.record, host::refusal(txn));
  Counters fresh;
  print_counts(fresh);
  long long rolsize = host::file_size(in.get());
  if (int status = check_room(fresh, Kind::mod, rolsize, paths); status != host::kExitOk)
    return status;
  if (int status = write_new_file(txn.fd(), in.get(), static_cast<std::uint32_t>(rolsize), paths);
      status != host::kExitOk)
    return status;
  return replace_record(txn, paths.record);
}

int add_entry(const Paths &paths, Kind kind) {
  if (int status = refuse_damaged_record(paths.record))
    return status;
  host::Fd in;
  if (int status = open_input(paths, in))
    return status;
  host::LockedRecord rec;
  if (int status = open_record(paths.record, rec); status != host::kExitOk)
    return status;
  Counters old;
  if (int status = read_counters(rec.fd(), paths.record, old); status != host::kExitOk)
    return status;
  print_counts(old);
  long long rolsize = host::file_size(in.get());
  if (int status = check_room(old, kind, rolsize, paths); status != host::kExitOk)
    return status;
  formats::AddPoint at = formats::add_point(formats::RecordKind::sound, host::fd_source(rec.fd()));
  if (!at.broken.ok())
    return host::fail(msg::kRecordDamaged, paths.record.c_str(), damage_place(at.broken).c_str(),
                      paths.record.c_str());
  auto size = static_cast<std::uint32_t>(rolsize);
  if (goes_before_wav_section(old, kind))
    return insert_mod(rec, paths, in.get(), size, old, at.end);
  return append_entry(rec, paths, in.get(), kind, size, old, at.end);
}

} // namespace tunebind
