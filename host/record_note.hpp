// Inside host/: the rollback note of an add and what every platform's record updates share.
#pragma once

#include "host/record_update.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The last bytes of the old file that a note keeps, to tell the file it was written for
// from another one that took its name or its inode number since.
inline constexpr std::size_t kMaxNoteTail = 64;
// magic, device, inode, old size, new size, head offset, head length, tail length
inline constexpr std::size_t kNoteFixed = 4 + 8 + 8 + 8 + 8 + 4 + 4 + 4;
// The longest note there is, tail and check included.
inline constexpr std::size_t kMaxNote = kNoteFixed + 2 * kMaxNoteHead + kMaxNoteTail + 4;

struct Note {
  std::uint64_t dev = 0; // the file's FileId
  std::uint64_t ino = 0;
  AppendPlan plan;
  std::uint64_t tail_start = 0;
  std::vector<std::uint8_t> tail;
};

std::vector<std::uint8_t> encode_note(const Note &note);
bool decode_note(const std::uint8_t *p, std::size_t n, Note &note);
// The old file's last bytes, behind its head part: what the add does not touch.
bool read_tail(int fd, const AppendPlan &plan, std::vector<std::uint8_t> &tail);

enum class State { matches, differs, unreadable };
// Whether the file stands as the add the note describes could have left it, and so whether the
// note may be applied to it. head_now gets the head bytes as they stand.
State file_state(int fd, const Note &note, std::vector<std::uint8_t> &head_now);
// Puts the file back to its old length and head, writing only what differs.
bool restore(int fd, const AppendPlan &plan, const std::vector<std::uint8_t> &head_now);

std::string hex(unsigned long long value, int digits);
// ".new-" and twelve random hex digits.
std::string random_suffix();
std::string base_of(const std::string &path);

// Given by each platform: reads the note at path and tells whether it is a note of the file
// with identity id (note_id gets the note file's own identity); undo when it is.
NoteFinding read_note(const std::string &path, const FileId &id, Note &decoded, FileId &note_id);

// Given by each platform: removes path only while it is still the file `ours`; the longest
// name the folder takes.
bool unlink_if_ours(const std::string &path, const FileId &ours);
long name_limit(const std::string &dir);

} // namespace host
