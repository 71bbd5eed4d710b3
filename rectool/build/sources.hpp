// The rows of a manifest and the files they name. Each kind of row is one line of the table of
// source kinds (sources.cpp): the record it belongs in, the part of an entry it gives, the
// keys it takes and how its file is opened as the input a record tool would have been given.
// A new kind of source (a Tiled map, say) is one more line there and its opener.
#pragma once

#include "manifest_reader.hpp"

#include "formats/record_kind.hpp"
#include "formats/zero_run.hpp"
#include "host/fd.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rectool::build {

// The part of a record entry that a row gives.
enum class Part { picture, melody, sound, map, tile };

// A file as the record tool would read it: its size and its bytes in order.
class Input {
public:
  virtual ~Input() = default;
  virtual std::uint64_t size() const = 0;
  // Hands the sink the bytes [offset, offset + n) in order. False with why set when they
  // cannot be had; false with why empty when the sink stopped.
  virtual bool stream(std::uint64_t offset, std::uint64_t n, const formats::zero_run::Sink &sink,
                      std::string &why) = 0;
};

// What every row is checked against.
struct Context {
  std::string folder;                 // of the manifest: row paths are relative to it
  std::optional<host::FileId> record; // the file that stands where the record goes
  std::optional<host::FileId> manifest;
  std::string spool_dir; // where a pipe named as a source is read to its end
};

struct SourceKind;

// One row of "files", checked.
struct Row {
  std::size_t index = 0;
  const SourceKind *kind = nullptr;
  std::string file;                   // as the manifest says it
  std::optional<std::uint32_t> entry; // the entry extract took it from
  std::string code_name;              // image rows: the bytes of the field, at most 10
  bool compressed = false;            // image rows
  std::string dither = "none";        // png rows
  int transparent = 0;                // png rows
  std::string palette;                // png and tiled rows: an image record whose palette, or ""
  std::string layer;                  // tiled rows: the tile layer's name, or "" for the only one
  int empty_tile = 0;                 // tiled rows: the tile an empty cell becomes
};

struct SourceKind {
  std::string_view word; // the row's "kind"
  formats::RecordKind record;
  Part part;
  std::span<const std::string_view> keys; // beyond "file", "kind", "entry" and "written"
  // Opens the row's file; false with the fault set.
  bool (*open)(const Context &context, const Row &row, std::unique_ptr<Input> &out, Fault &fault);
  // A row that gives a whole map entry (a Tiled map): its MAP and TILE inputs, in place of
  // `open`; null for the others.
  bool (*open_entry)(const Context &context, const Row &row, std::unique_ptr<Input> &map,
                     std::unique_ptr<Input> &tiles, Fault &fault) = nullptr;
};

const SourceKind *source_kind(std::string_view word);

// The kind of a word ("image", "sound", "map"; formats::record_word goes back).
formats::RecordKind record_kind_named(std::string_view word);
// "an image record", "a sound record", "a map record".
std::string a_record(formats::RecordKind kind);

// Checks a row's keys and values; false with the fault set.
bool parse_row(std::size_t index, const Json &value, Row &row, Fault &fault);

// Opens the row's file by its kind; false with the fault set.
bool open_row(const Context &context, const Row &row, std::unique_ptr<Input> &out, Fault &fault);

// A text of the manifest as a line may show it: control bytes as \xNN, so that a name cannot
// move a terminal's cursor; in_quotes puts it in double quotes.
std::string shown(const std::string &text);
std::string in_quotes(const std::string &text);

// The path that a row's file name stands for, from the manifest's folder.
std::string path_in(const Context &context, const std::string &file);

} // namespace rectool::build
