// Reads a manifest (the JSON that extract writes and build reads) as a stream: the small
// values at its top come whole, each row of "files" is handed over on its own and dropped, so
// that memory stays the same for ten rows or 32,767.
#pragma once

#include "formats/source.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace rectool::build {

using Json = nlohmann::json;

// Where in the manifest a fault lies and what it is: a JSON pointer ("/files/3/file") or the
// line and column of a syntax error ("line 4, column 7").
struct Fault {
  std::string where;
  std::string text;

  bool none() const { return where.empty() && text.empty(); }
};

// A row of "files", with its number there (from 0); false (with the fault set) stops the read.
using RowVisit = std::function<bool(std::size_t index, const Json &row, Fault &fault)>;

struct ManifestRead {
  Fault fault;
  Json top;                 // the top object without "files"
  std::size_t rows = 0;     // rows handed over
  std::uint64_t digest = 0; // of every byte read, to tell a manifest that changed between reads
  bool has_files = false;   // "files" was there, as an array
};

// The pointer of a key of row `index`.
std::string row_pointer(std::size_t index, const std::string &key = "");

// Reads the whole manifest from its start. A key of the top object that `top_key_known` does
// not take is refused as soon as it is read.
ManifestRead read_manifest(const formats::Source &source,
                           const std::function<bool(const std::string &)> &top_key_known,
                           const RowVisit &visit);

} // namespace rectool::build
