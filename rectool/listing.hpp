// A listing as data: the head of a file and one row per entry, each as fields (for JSON and any
// other reader) and as its line of text. A kind hands the rows to a Listing as it reads them,
// so that memory stays the same however many entries a file holds; the printers here put them
// out as text or as one JSON document, and another command may take them as they come.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

namespace rectool {

using Json = nlohmann::ordered_json;

struct ListHead {
  Json fields;         // "file", "kind" and the counts the head holds
  std::string line;    // "FILE: image record, image count 2"
  std::string columns; // the titles of the rows' columns; empty for a file without entries
};

struct ListRow {
  Json fields;
  std::string line;
};

class Listing {
public:
  virtual ~Listing() = default;
  virtual void head(const ListHead &head) = 0;
  virtual void row(const ListRow &row) = 0;
  // The rows are done; `broken` says where the file breaks, empty when it is whole.
  virtual void end(const std::string &broken) = 0;
};

// The listing as lines on standard output: the head line, the column titles, a line a row.
class TextListing : public Listing {
public:
  void head(const ListHead &head) override;
  void row(const ListRow &row) override;
  void end(const std::string &) override {}
};

// The listing as one JSON document on standard output: the head's fields, "entries" (the
// rows), "listed" and "broken". Every value is written by the library; only the punctuation
// between the rows is written here.
class JsonListing : public Listing {
public:
  void head(const ListHead &head) override;
  void row(const ListRow &row) override;
  void end(const std::string &broken) override;

private:
  std::uint64_t rows_ = 0;
};

// A value as one line of JSON; bytes that are not UTF-8 become U+FFFD.
std::string json_line(const Json &value);

// A row's text by a printf pattern, up to 511 bytes.
std::string formatted(const char *pattern, auto... values) {
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, values...);
  return buf;
}

} // namespace rectool
