// Writing a record's entries out as files: which entries the command line asks for, each file
// through one OutputFile in the output folder, and the rows of manifest.json. The kinds name
// the files and hand over their bytes; extract (and what builds on it) drives them.
#pragma once

#include "listing.hpp"
#include "output_file.hpp"
#include "output_folder.hpp"
#include "record_reader.hpp"

#include "formats/fault.hpp"
#include "formats/zero_run.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace rectool {

struct Kind;

// Hands the sink one output file's bytes; a Break that is not ok means the file is not whole.
using Content = std::function<formats::Break(const formats::zero_run::Sink &)>;

// Which entries the command line asks for: numbers, "melody-N" and "sound-N" in a sound
// record, code names in an image record; none means all.
class Selection {
public:
  explicit Selection(std::vector<std::string> words)
      : words_(std::move(words)), matched_(words_.size(), false) {}

  // Whether the entry of that number, label ("melody-3", or empty) and code name (with
  // by_name) is asked for; the words it answers count as matched.
  bool wants(std::uint32_t number, const std::string &label, std::span<const std::uint8_t> name,
             bool by_name);
  // Words that no entry answered.
  std::vector<std::string> unmatched() const;

private:
  std::vector<std::string> words_;
  std::vector<bool> matched_;
};

class Extraction {
public:
  Extraction(const RecordFile &file, const Kind &kind, OutputFolder &folder, Selection &selection,
             bool force)
      : file_(file), kind_(kind), folder_(folder), selection_(selection), force_(force) {}

  bool wants(std::uint32_t number, const std::string &label, std::span<const std::uint8_t> name,
             bool by_name) {
    return selection_.wants(number, label, name, by_name);
  }
  // From here on put() writes nothing: a walk that only finds which entries are asked for.
  void look_only() { look_only_ = true; }

  // Writes one file; the entry's row goes into the manifest when the entry is whole. A Break
  // that is not ok stops the walk (the folder cannot be written); the entry's own faults are
  // said here and the walk goes on.
  formats::Break put(const std::string &name, Json row, const Content &content);

  bool failed() const { return failed_; }
  bool stopped() const { return stopped_; }
  Json manifest_files() const { return Json(files_); }

private:
  formats::Break entry_fault(const formats::Break &broken);
  formats::Break unplaced(const OutputFile &out, Json &row);

  const RecordFile &file_;
  const Kind &kind_;
  OutputFolder &folder_;
  Selection &selection_;
  bool force_;
  bool look_only_ = false;
  bool failed_ = false;
  bool stopped_ = false;
  std::vector<Json> files_;
};

// Hands the sink `size` bytes of the source at `offset`, in fixed blocks.
formats::Break copy_range(const formats::Source &source, std::uint64_t offset, std::uint64_t size,
                          const formats::zero_run::Sink &sink);

// A number as three digits at least: "007".
std::string padded(std::uint32_t number);

// A code name as part of a file name, the same on every system: printable ASCII only, none of
// the characters that a path or NTFS gives a meaning (a separator, a wildcard, a stream's ":"),
// no leading dot and no trailing one (Windows drops it from a name).
std::string safe_name(std::span<const std::uint8_t> name);

// A code name or title in JSON: its text (code page 437) and its bytes in hexadecimal.
Json code_name_json(std::span<const std::uint8_t> name);

} // namespace rectool
