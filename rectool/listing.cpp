/*
 * Prints a listing to standard output as text or as one JSON document. Calls must come in the
 * order head, rows, end. The text form keeps nothing between them, while the JSON form leaves its
 * object and array open after the head and counts rows to place the commas.
 */
#include "listing.hpp"

#include "host/console.hpp"

#include <cstdio>

namespace rectool {

std::string json_line(const Json &value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void TextListing::head(const ListHead &head) {
  host::print_text(stdout, "%s\n%s%s", head.line.c_str(), head.columns.c_str(),
                   head.columns.empty() ? "" : "\n");
}

void TextListing::row(const ListRow &row) {
  host::print_text(stdout, "%s\n", row.line.c_str());
}

void JsonListing::head(const ListHead &head) {
  std::string text = json_line(head.fields);
  text.pop_back(); // the closing brace: the entries follow inside the same object
  host::print_text(stdout, "%s%s\"entries\":[", text.c_str(), head.fields.empty() ? "" : ",");
}

void JsonListing::row(const ListRow &row) {
  host::print_text(stdout, "%s%s", rows_ == 0 ? "" : ",", json_line(row.fields).c_str());
  ++rows_;
}

// A file without rows still needs this call, and ends as "entries":[],"listed":0.
void JsonListing::end(const std::string &broken) {
  Json tail;
  tail["listed"] = rows_;
  tail["broken"] = broken.empty() ? Json() : Json(broken);
  std::string text = json_line(tail);
  text.erase(0, 1); // the opening brace: these keys close the document's object
  host::print_text(stdout, "],%s\n", text.c_str());
}

} // namespace rectool
