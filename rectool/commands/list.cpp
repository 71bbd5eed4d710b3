// rectool list FILE [--json]: the head of a file and one row per entry, as text or as one JSON
// document. The kind reads the rows (kinds/); this prints them as they come.
#include "commands/commands.hpp"

#include "failure.hpp"
#include "fault_text.hpp"
#include "kinds/kind.hpp"
#include "listing.hpp"
#include "record_reader.hpp"

#include "host/process.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"

#include <cerrno>
#include <cstdio>

namespace rectool {

std::span<const OptionRule> list_options() {
  static constexpr OptionRule kOptions[] = {{"--kind", true}, {"--json", false}};
  return kOptions;
}

int run_list(const Args &args) {
  const Kind *forced = nullptr;
  if (!kind_option(args, "list", nullptr, forced))
    return host::kExitFailed;
  if (args.files.size() != 1)
    return report_failure("list", args.files.empty()
                                      ? "no file named (rectool list FILE [--json])"
                                      : "lists one file at a time (rectool list FILE [--json])");
  const std::string &path = args.files.front();
  const Kind *kind = nullptr;
  RecordFile file;
  if (!open_known_input(path, forced, file, kind))
    return host::kExitFailed;
  TextListing text;
  JsonListing json;
  Listing &out = args.has("--json") ? static_cast<Listing &>(json) : text;
  formats::Break broken = kind->list(file, out);
  std::string broken_text = broken.ok() ? "" : fault_text(broken, *kind);
  out.end(broken_text);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    errno = host::write_error_of(stdout, errno);
    return report_failure("list", "standard output cannot be written (" + errno_text() + ")");
  }
  int status = host::kExitOk;
  if (file.note != host::NoteFinding::none)
    report_note(host::rollback_note_of(path), rollback_note_text(file.note));
  if (!broken.ok())
    status = report_failure(path, broken_text);
  return status;
}

} // namespace rectool
