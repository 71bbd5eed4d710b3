// rectool check FILE...: every invariant of each file's kind, one line per file.
#include "commands.hpp"

#include "failure.hpp"
#include "fault_text.hpp"
#include "kinds/kind.hpp"
#include "record_reader.hpp"

#include "host/record_update.hpp"
#include "host/status.hpp"

#include <cstdio>

namespace rectool {

namespace {

void say(const std::string &what, const std::string &text) {
  std::printf("%s: %s\n", what.c_str(), text.c_str());
}

// Checks one file; true when it holds.
bool check_one(const std::string &path, const Kind *forced) {
  Verdict verdict;
  const Kind *kind = nullptr;
  RecordFile file;
  // The callback leaves its results in `kind` and `verdict`, which the code below reads. It
  // accepts the file only when a kind was found and its check found nothing broken.
  bool opened = open_settled(
      path,
      [&](const RecordFile &f) {
        kind = kind_of(f, forced);
        if (kind)
          verdict = kind->check(f.source);
        return kind && verdict.broken.ok();
      },
      file);
  if (!opened)
    return false;
  // Tested ahead of the verdict: without a kind no check has run, so `verdict` would say nothing
  // about the file.
  if (!kind) {
    say(path, no_kind_text());
    return false;
  }
  if (file.note != host::NoteFinding::none)
    say(host::rollback_note_of(path), rollback_note_text(file.note));
  if (!verdict.broken.ok()) {
    say(path, fault_text(verdict.broken, *kind));
    return false;
  }
  say(path, verdict.summary + ", ok");
  // A note finding makes the file count as failed even though its own line ends in "ok".
  return file.note == host::NoteFinding::none;
}

} // namespace

std::span<const OptionRule> check_options() {
  static constexpr OptionRule kOptions[] = {{"--kind", true}};
  return kOptions;
}

int run_check(const Args &args) {
  const Kind *forced = nullptr;
  if (!kind_option(args, "check", nullptr, forced))
    return host::kExitFailed;
  if (args.files.empty())
    return report_failure("check", "no file named (rectool check FILE...)");
  bool all_hold = true;
  // The call stands left of `&&` so that each file is checked and gets its line; the other way
  // round, the first failure would skip the rest.
  for (const std::string &path : args.files)
    all_hold = check_one(path, forced) && all_hold;
  // Output may still sit in the buffer, so a full disk can show only at this flush.
  if (std::fflush(stdout) != 0)
    return report_failure("check", "standard output cannot be written (" + errno_text() + ")");
  return all_hold ? host::kExitOk : host::kExitFailed;
}

} // namespace rectool
