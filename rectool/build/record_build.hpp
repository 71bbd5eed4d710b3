// A record from a manifest in two reads of it: the first checks every row and its file and
// works out the record's layout, writing nothing; the second hands the record's bytes, made
// by formats/ (heads, entry fields, the zero-run encoder), to the writer in order.
#pragma once

#include "manifest_reader.hpp"
#include "sources.hpp"

#include "formats/record_kind.hpp"
#include "formats/sound_record.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rectool::build {

// A compressed picture whose stored size is learnt only as it is written: its entry length is
// filled in behind it. Only where the largest size it could pack to fits the length field.
inline constexpr std::uint32_t kPacked = 0xFFFFFFFF;

// What the first read found, before a byte is written.
struct Plan {
  formats::RecordKind kind = formats::RecordKind::unknown;
  std::string record;        // the manifest's "record", if it says one
  std::uint32_t entries = 0; // pictures; melodies and sounds; maps
  formats::sound::Counters counters;
  std::uint64_t size = 0;            // of the whole record
  std::vector<std::uint32_t> stored; // each picture's stored data size, in order, or kPacked
  bool exact = true;                 // size counts every entry (no kPacked in stored)
  std::uint64_t sizes_digest = 0;    // of every source's size, to tell one that changed
  std::uint64_t manifest_digest = 0;
};

// Checks the manifest and every file it names; false with the fault set.
// checked, when given, hears of each row once it is checked. With measure, every compressed
// picture is packed once to learn its size (for --dry-run); without, only those that might not
// fit their length field.
bool plan_record(const Context &context, const formats::Source &manifest, Plan &plan, Fault &fault,
                 const std::function<void(std::size_t rows)> &checked = {}, bool measure = true);

// One entry as the record holds it, for the rows of --dry-run and the progress line.
struct EntryRow {
  std::uint32_t number = 0; // in the record, from 1
  std::string code_name;    // image entries
  std::string source;       // the file or files as the manifest names them
  std::uint64_t stored = 0; // bytes the entry takes in the record
  std::uint64_t total = 0;  // the record's size once it stands
};

struct Emit {
  // Takes the record's bytes in order; false when the writer failed (having said why).
  formats::zero_run::Sink bytes;
  // Writes over bytes already taken, at their offset in the record (an entry length filled in
  // behind a kPacked picture).
  std::function<bool(std::uint64_t offset, const std::uint8_t *bytes, std::size_t n)> patch;
  std::function<void(const EntryRow &)> entry_done;
  bool dry = false; // rows only: no byte is read or handed over
};

enum class Built { ok, fault, writer_failed };

// Reads the manifest again and hands over the record; the manifest and every source must
// stand as the plan found them.
Built emit_record(const Context &context, const formats::Source &manifest, const Plan &plan,
                  const Emit &emit, Fault &fault);

} // namespace rectool::build
