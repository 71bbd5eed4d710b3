// Opening a file for the reading commands, and reading a record file beside the record tools:
// rectool never changes a record file or anything beside it, and never takes the half-written
// entry of an add that runs at that moment for damage.
#pragma once

#include "formats/source.hpp"
#include "host/fd.hpp"
#include "host/folder.hpp"
#include "host/record_read_lock.hpp"
#include "host/record_update.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rectool {

struct Kind;

struct RecordFile {
  std::string path;
  host::Fd fd;
  formats::Source source; // reads through fd; size as it was when opened
  host::FileState state;  // as it was when opened
  host::ReadHold hold;
  // What stands where the file's rollback note goes: none unless an add was cut short.
  host::NoteFinding note = host::NoteFinding::none;
};

// Opens a regular file for reading without waiting on a FIFO; false after one line.
bool open_for_reading(const std::string &path, RecordFile &file);

// The kind given by --kind, else the one that the file's signature tells, if any.
const Kind *kind_of(const RecordFile &file, const Kind *forced);
std::string no_kind_text();

// Verdict of one reading: true when the file holds.
using Judge = std::function<bool(const RecordFile &)>;

// Opens the file and judges it, under a shared hold of its lock where it has one. A verdict
// against a file read without the lock counts only when nothing moved meanwhile (no lock file
// appeared, the file and its rollback note stayed as they were); otherwise the file is read
// again. The file stays open (and held) for the caller. false after one line when it cannot be
// opened.
bool open_settled(const std::string &path, const Judge &judge, RecordFile &file);

// Opens a file as open_settled does, judged by the walk over its entry heads where it is (or
// is read as) a record file, and finds its kind: `forced`, else its signature's. false after
// one line when it cannot be opened; the kind stays empty for a file of no kind known.
bool open_input(const std::string &path, const Kind *forced, RecordFile &file, const Kind *&kind);
// The same, and false after one line also where the file is of no kind known.
bool open_known_input(const std::string &path, const Kind *forced, RecordFile &file,
                      const Kind *&kind);

// Whether a word of the command line picks an entry: a number of up to 9 digits picks the
// entry of that number, any other word (with by_name) the entry of that code name, and
// "name:" followed by a code name that code name only, so that a picture named "3" can be
// picked by its name.
inline constexpr std::string_view kByNamePrefix = "name:";
bool picks_entry(const std::string &word, std::uint32_t number,
                 std::span<const std::uint8_t> code_name, bool by_name);

// The line that says what the next run of a record tool will do with what stands where the
// file's rollback note goes.
std::string rollback_note_text(host::NoteFinding note);

} // namespace rectool
