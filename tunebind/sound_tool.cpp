#include "sound_tool.hpp"

#include "file_copy.hpp"

#include "host/console.hpp"
#include "host/fd.hpp"
#include "host/le.hpp"
#include "host/preallocate.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace tunebind {

namespace {

enum class Text {
  input_not_found,
  input_read_failed,
  input_too_large,
  record_not_found,
  record_not_sound,
  record_not_created,
  record_read_failed,
  record_write_failed,
  record_not_locked,
  record_not_recovered,
  melodies_full,
  wavs_full,
  old_melodies,
  old_wavs,
};

// Every line the tool prints besides its banner and usage text, in the order of Text.
constexpr const char *kTexts[] = {
    "WAV/MOD error :%s file not found...\n",
    "WAV/MOD error :%s read failed...\n",
    "WAV/MOD error :%s too large...\n",
    "REC error :%s file not found...\n",
    "REC error :%s not a sound record file...\n",
    "REC error :%s cannot be created...\n",
    "REC error :%s read failed...\n",
    "REC error :%s write failed...\n",
    "REC error :%s cannot be locked...\n",
    "REC error :%s unfinished add cannot be undone...\n",
    "REC error :%s holds 255 melodies...\n",
    "REC error :%s holds 255 WAVs...\n",
    "old Melody(s) :%d \n",
    "old WAV(s) :%d \n",
};

const char *text(Text which) {
  return kTexts[static_cast<int>(which)];
}

// Prints the failure line naming the file; the run ends with the status returned.
int fail(Text which, const std::string &name) {
  std::printf(text(which), name.c_str());
  return host::kExitFailed;
}

void print_counts(const Counters &counters) {
  std::printf(text(Text::old_melodies), static_cast<int>(counters.mod));
  std::printf(text(Text::old_wavs), static_cast<int>(counters.wav));
}

// The failure line for a copy from source to the record file.
int fail_copy(host::Copy result, Text source_failed, const std::string &source,
              const std::string &record) {
  if (result == host::Copy::write_failed)
    return fail(Text::record_write_failed, record);
  return fail(source_failed, source);
}

// Writes one entry at out's position: the length field, then the input's first length bytes.
int write_entry(int out, int in, std::uint32_t length, const Paths &paths) {
  std::uint8_t field[kLengthFieldSize];
  host::put_u32(field, length);
  if (!host::write_all(out, field, sizeof field))
    return fail(Text::record_write_failed, paths.record);
  host::Copy result = copy_bytes(in, out, length);
  if (result != host::Copy::ok)
    return fail_copy(result, Text::input_read_failed, paths.input, paths.record);
  return host::kExitOk;
}

int check_room(const Counters &counters, Kind kind, long long length, const Paths &paths) {
  if (count_is_full(counters, kind))
    return fail(kind == Kind::mod ? Text::melodies_full : Text::wavs_full, paths.record);
  if (!entry_fits(counters, kind, length))
    return fail(Text::input_too_large, paths.input);
  return host::kExitOk;
}

int lock_failed(const host::RecordLock &lock, const std::string &record) {
  return fail(lock.failed_step() == host::RecordLock::Step::lock ? Text::record_not_locked
                                                                 : Text::record_not_recovered,
              record);
}

// Takes the record file's lock and opens the file for update as it stands once a half-done
// add of a killed run has been undone.
int open_record(const std::string &record, host::RecordLock &lock, host::Fd &fd) {
  if (!host::Fd(::open(record.c_str(), O_RDWR | O_CLOEXEC)))
    return fail(Text::record_not_found, record);
  if (!lock.acquire(record))
    return lock_failed(lock, record);
  // Opened again under the lock: a run that held it may have renamed a new file over this one.
  fd = host::Fd(::open(record.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd)
    return fail(Text::record_not_found, record);
  return host::kExitOk;
}

// Reads the counters, refusing a file too short for the header or without the signature
// (another tool's record file given by mistake).
int read_counters(int fd, const std::string &record, Counters &counters) {
  Header header{};
  if (host::file_size(fd) < static_cast<long long>(kHeaderSize))
    return fail(Text::record_not_sound, record);
  if (!host::pread_exact(fd, header.data(), header.size(), 0))
    return fail(Text::record_read_failed, record);
  if (!has_signature(header))
    return fail(Text::record_not_sound, record);
  counters = decode_counters(header);
  return host::kExitOk;
}

// Appends the entry, then rewrites the counters; the rollback note lets a failure or the next
// run after a kill cut the file back to what it was.
int append_entry(host::Fd &record_fd, const Paths &paths, int in, Kind kind, std::uint32_t length,
                 const Counters &old) {
  int rec = record_fd.get();
  long long end = host::file_size(rec);
  CounterBytes before = encode_counters(old);
  CounterBytes after = encode_counters(counters_after_add(old, kind, length));
  host::AppendTxn txn;
  if (end < 0 || !txn.begin(rec, paths.record, static_cast<std::uint64_t>(end), kCountersOffset,
                            std::vector<std::uint8_t>(before.begin(), before.end())))
    return fail(Text::record_write_failed, paths.record);
  if (::lseek(rec, end, SEEK_SET) < 0)
    return fail(Text::record_write_failed, paths.record);
  if (int status = write_entry(rec, in, length, paths); status != host::kExitOk)
    return status;
  if (!host::pwrite_all(rec, after.data(), after.size(), kCountersOffset) || !txn.commit() ||
      !record_fd.close())
    return fail(Text::record_write_failed, paths.record);
  return host::kExitOk;
}

// Copies n bytes of the old record file from its position into the new one.
int copy_record_part(int rec, int out, std::uint64_t n, const std::string &record) {
  host::Copy result = copy_bytes(rec, out, n);
  if (result != host::Copy::ok)
    return fail_copy(result, Text::record_read_failed, record, record);
  return host::kExitOk;
}

// The record file again with the new MOD entry at the end of the MOD section: the header,
// the MOD section, the new entry, the WAV section.
int write_with_mod_inserted(int rec, long long size, int out, int in, std::uint32_t length,
                            const Counters &old, const Paths &paths) {
  Header header = encode_header(counters_after_add(old, Kind::mod, length));
  if (!host::write_all(out, header.data(), header.size()) ||
      ::lseek(rec, kHeaderSize, SEEK_SET) < 0)
    return fail(Text::record_write_failed, paths.record);
  int status = copy_record_part(rec, out, old.wavpos - kHeaderSize, paths.record);
  if (status == host::kExitOk)
    status = write_entry(out, in, length, paths);
  if (status == host::kExitOk)
    status =
        copy_record_part(rec, out, static_cast<std::uint64_t>(size) - old.wavpos, paths.record);
  return status;
}

// Moving the WAV section back rewrites it, so the new file is written beside the old one and
// renamed over it (the lock is held already).
int insert_mod(int rec, const Paths &paths, int in, std::uint32_t length, const Counters &old) {
  long long size = host::file_size(rec);
  if (old.wavpos < kHeaderSize || static_cast<long long>(old.wavpos) > size)
    return fail(Text::record_not_sound, paths.record);
  host::ReplaceTxn txn;
  if (!txn.begin(paths.record) ||
      !host::preallocate(txn.fd(), static_cast<std::uint64_t>(size) + kLengthFieldSize + length))
    return fail(Text::record_write_failed, paths.record);
  if (int status = write_with_mod_inserted(rec, size, txn.fd(), in, length, old, paths);
      status != host::kExitOk)
    return status;
  if (!txn.commit())
    return fail(Text::record_write_failed, paths.record);
  return host::kExitOk;
}

// A new file's header, counting its one MOD entry, and the entry.
int write_new_file(int out, int in, std::uint32_t length, const Paths &paths) {
  Header header = encode_header(counters_after_add(Counters{}, Kind::mod, length));
  if (!host::write_all(out, header.data(), header.size()))
    return fail(Text::record_write_failed, paths.record);
  return write_entry(out, in, length, paths);
}

// Renames the new file over the record file under its lock, after undoing any add that a
// killed run left half done on the old one: its rollback note must not outlive that file.
int replace_record(host::ReplaceTxn &txn, const std::string &record) {
  host::RecordLock lock;
  if (!lock.acquire(record))
    return lock_failed(lock, record);
  if (!txn.commit())
    return fail(Text::record_not_created, record);
  return host::kExitOk;
}

} // namespace

void print_banner() {
  host::put_own(stdout, host::record_banner(" MOD,WAV file manager "));
}

void helper() {
  std::string usage = " TUNEBIND   <Option>   <MOD/WAV file:input>  <RECORD file:output>\n";
  usage += "\t   " + host::cp437_run(host::kCpLine, 43) + "\n";
  usage += "\t   " + host::cp437_run(host::kCpSquare, 1) + "OPTION" +
           host::cp437_run(host::kCpSquare, 1) + "\n";
  usage += " \t     -n        : NEW RECORD FILE,INPUT MOD DATA\n";
  usage += " \t     -a\t       : ADD <MOD> TO RECORD FILE\n";
  usage += " \t     -w\t       : ADD <WAV> TO RECORD FILE\n";
  usage += host::rule_line();
  host::put_own(stdout, usage);
}

int Make_rec_file(const Paths &paths) {
  host::Fd in = host::open_input(paths.input);
  if (!in)
    return fail(Text::input_not_found, paths.input);
  host::ReplaceTxn txn;
  if (!txn.begin(paths.record))
    return fail(Text::record_not_created, paths.record);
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

int Add_ROL(const Paths &paths, Kind kind) {
  host::Fd in = host::open_input(paths.input);
  if (!in)
    return fail(Text::input_not_found, paths.input);
  host::RecordLock lock;
  host::Fd rec;
  if (int status = open_record(paths.record, lock, rec); status != host::kExitOk)
    return status;
  Counters old;
  if (int status = read_counters(rec.get(), paths.record, old); status != host::kExitOk)
    return status;
  print_counts(old);
  long long rolsize = host::file_size(in.get());
  if (int status = check_room(old, kind, rolsize, paths); status != host::kExitOk)
    return status;
  auto size = static_cast<std::uint32_t>(rolsize);
  if (goes_before_wav_section(old, kind))
    return insert_mod(rec.get(), paths, in.get(), size, old);
  return append_entry(rec, paths, in.get(), kind, size, old);
}

} // namespace tunebind
