// rectool check FILE...: every invariant of each file's kind, one line per file, and a line for
// each finding that breaks no rule of the layout but that the game will meet (a failure only
// with --strict).
#include "commands/commands.hpp"

#include "failure.hpp"
#include "fault_text.hpp"
#include "kinds/kind.hpp"
#include "record_reader.hpp"

#include "formats/record_kind.hpp"
#include "host/console.hpp"
#include "host/process.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"

#include <cerrno>
#include <cstdio>

namespace rectool {

namespace {

void say(const std::string &what, const std::string &text) {
  host::print_text(stdout, "%s: %s\n", what.c_str(), text.c_str());
}

// Bytes behind the entries that the counters promise are what a cut add left: said so, with
// what the next add does with them, in place of the fault they make the walk find.
std::optional<std::string> uncounted_text(const RecordFile &file, const Kind &kind) {
  // A file under another signature is not cut by an add: it goes behind what stands there.
  if (!kind.is_record() || formats::detect_kind(file.source) != kind.record)
    return std::nullopt;
  formats::AddPoint at = formats::add_point(kind.record, file.source);
  if (!at.broken.ok() || at.end >= file.source.size)
    return std::nullopt;
  return std::to_string(file.source.size - at.end) + " bytes follow the entries that " +
         std::string(kind.entries_end) +
         ", what a cut add left; the next add cuts them off and writes its entry in their place";
}

// Checks one file; true when it holds (and, with strict, when nothing was found).
bool check_one(const std::string &path, const Kind *forced, bool strict) {
  Verdict verdict;
  const Kind *kind = nullptr;
  RecordFile file;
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
  if (!kind) {
    say(path, no_kind_text());
    return false;
  }
  if (file.note != host::NoteFinding::none)
    say(host::rollback_note_of(path), rollback_note_text(file.note));
  if (!verdict.broken.ok()) {
    say(path, uncounted_text(file, *kind).value_or(fault_text(verdict.broken, *kind)));
    return false;
  }
  say(path, verdict.summary + ", ok");
  for (const Finding &finding : verdict.findings)
    say(path, finding.text);
  return !(strict && !verdict.findings.empty());
}

} // namespace

std::span<const OptionRule> check_options() {
  static constexpr OptionRule kOptions[] = {{"--kind", true}, {"--strict", false}};
  return kOptions;
}

int run_check(const Args &args) {
  const Kind *forced = nullptr;
  if (!kind_option(args, "check", nullptr, forced))
    return host::kExitFailed;
  if (args.files.empty())
    return report_failure("check", "no file named (rectool check FILE...)");
  bool all_hold = true;
  for (const std::string &path : args.files)
    all_hold = check_one(path, forced, args.has("--strict")) && all_hold;
  if (std::fflush(stdout) != 0) {
    errno = host::write_error_of(stdout, errno);
    return report_failure("check", "standard output cannot be written (" + errno_text() + ")");
  }
  return all_hold ? host::kExitOk : host::kExitFailed;
}

} // namespace rectool
