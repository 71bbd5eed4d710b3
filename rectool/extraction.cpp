/*
 * Writes the wanted entries of a record into the output folder and keeps the manifest rows. put()
 * takes one entry through open, content and commit: a fault in the entry is reported and the walk
 * goes on, while an output that fails ends the walk with a sink_stopped Break. Either way failed_
 * is set, so the caller can still tell after a walk that ran to its end. The free functions supply
 * bytes, file names and JSON names.
 */
#include "extraction.hpp"

#include "code_page.hpp"
#include "failure.hpp"
#include "fault_text.hpp"

#include <cstdio>

namespace rectool {

using formats::Break;
using formats::Fault;

bool Selection::wants(std::uint32_t number, const std::string &label,
                      std::span<const std::uint8_t> name, bool by_name) {
  bool wanted = words_.empty();
  for (std::size_t i = 0; i < words_.size(); ++i) {
    const std::string &w = words_[i];
    // The loop goes on after a hit, so two words for one entry, such as its number and its label,
    // both count as matched.
    bool hit = picks_entry(w, number, name, by_name) || w == label;
    if (hit)
      matched_[i] = true;
    wanted = wanted || hit;
  }
  return wanted;
}

std::vector<std::string> Selection::unmatched() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words_.size(); ++i)
    if (!matched_[i])
      out.push_back(words_[i]);
  return out;
}

Break Extraction::put(const std::string &name, Json row, const Content &content) {
  if (look_only_)
    return {};
  OutputFile out;
  if (!out.open_in(folder_, name, force_, {file_.state.id}))
    return unplaced(out, row);
  Break broken =
      content([&](const std::uint8_t *bytes, std::size_t n) { return out.write(bytes, n); });
  // Tested ahead of the general case, because a stopped sink is the output's failure and must not
  // be reported as a fault of the entry.
  if (broken.fault == Fault::sink_stopped)
    return unplaced(out, row);
  if (!broken.ok()) {
    out.discard();
    return entry_fault(broken);
  }
  if (!out.commit())
    return unplaced(out, row);
  row["written"] = true;
  files_.push_back(std::move(row));
  return {};
}

Break Extraction::entry_fault(const Break &broken) {
  report_note(file_.path, fault_text(broken, kind_));
  failed_ = true;
  return {};
}

// The file has said why in its line. A taken name keeps its row in the manifest, marked not
// written; a file that cannot be written stops the walk.
Break Extraction::unplaced(const OutputFile &out, Json &row) {
  failed_ = true;
  switch (out.unplaced()) {
  case Unplaced::taken:
    row["written"] = false;
    files_.push_back(std::move(row));
    return {};
  case Unplaced::none:
  case Unplaced::refused:
    return {};
  case Unplaced::failed:
    break;
  }
  stopped_ = true;
  return {Fault::sink_stopped, 0, 0, 0, 0};
}

Break copy_range(const formats::Source &source, std::uint64_t offset, std::uint64_t size,
                 const formats::zero_run::Sink &sink) {
  std::vector<std::uint8_t> block(formats::kStreamBlock);
  while (size > 0) {
    // Compared in 64 bits before the cast, so a size beyond size_t is not cut short. The last
    // block holds what remains.
    std::size_t n = size < block.size() ? static_cast<std::size_t>(size) : block.size();
    if (!source.read(offset, block.data(), n))
      return {Fault::read_failed, 0, offset, 0, 0};
    if (!sink(block.data(), n))
      return {Fault::sink_stopped, 0, offset, 0, 0};
    offset += n;
    size -= n;
  }
  return {};
}

std::string padded(std::uint32_t number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03u", number);
  return buf;
}

std::string safe_name(std::span<const std::uint8_t> name) {
  constexpr std::string_view kRefused = "/\\*?\"<>|:";
  std::string out;
  for (std::uint8_t b : name) {
    bool plain = b > 0x20 && b < 0x7F && kRefused.find(static_cast<char>(b)) == kRefused.npos;
    out += plain ? static_cast<char>(b) : '_';
  }
  if (!out.empty() && out[0] == '.')
    out[0] = '_';
  // Works back from the end until a byte is no dot: "a.." becomes "a__".
  for (std::size_t i = out.size(); i > 0 && out[i - 1] == '.'; --i)
    out[i - 1] = '_';
  return out;
}

Json code_name_json(std::span<const std::uint8_t> name) {
  return Json{{"text", cp437_text(name, false)}, {"bytes", hex_of(name)}};
}

} // namespace rectool
