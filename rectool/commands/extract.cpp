// rectool extract FILE [-o DIR] [--force] [ENTRY...]: the entries back as the files they were
// added from, and manifest.json, which says how to build the record again with the record
// tools.
#include "commands/commands.hpp"

#include "extraction.hpp"
#include "failure.hpp"
#include "fault_text.hpp"
#include "kinds/kind.hpp"
#include "output_file.hpp"
#include "record_reader.hpp"

#include "host/path.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <vector>

namespace rectool {

namespace {

using formats::Break;

constexpr const char *kManifestName = "manifest.json";

std::string default_folder(const std::string &path) {
  return host::name_of(path) + ".d";
}

bool write_manifest(OutputFolder &folder, const Json &manifest, bool force,
                    const host::FileState &record) {
  std::string text = manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  OutputFile out;
  return out.open_in(folder, kManifestName, force, {record.id}) &&
         out.write(text.data(), text.size()) && out.commit();
}

void say_failure(bool &failed, const std::string &what, const std::string &text) {
  report_note(what, text);
  failed = true;
}

// An entry asked for that a whole file does not hold fails the run before the folder or any
// file is made: a failed run writes nothing. (In a file that breaks, the entries before the
// break are still written, and the break is said.)
bool all_entries_there(const RecordFile &file, const Kind &kind,
                       const std::vector<std::string> &words, bool force) {
  if (words.empty())
    return true;
  Selection probe(words);
  OutputFolder unopened;
  Extraction look(file, kind, unopened, probe, force);
  look.look_only();
  Json ignored;
  if (!kind.extract(file, look, ignored).ok())
    return true;
  std::vector<std::string> missing = probe.unmatched();
  for (const std::string &word : missing)
    report_note(file.path, "holds no entry \"" + word + "\"");
  return missing.empty();
}

int extract_file(const Args &args, const Kind *forced) {
  const std::string &path = args.files.front();
  bool force = args.has("--force");
  const Kind *kind = nullptr;
  RecordFile file;
  if (!open_known_input(path, forced, file, kind))
    return host::kExitFailed;
  if (!kind->extract)
    return report_failure(path, "is a " + std::string(kind->title) +
                                    ", which holds no entries to extract");
  std::vector<std::string> words(args.files.begin() + 1, args.files.end());
  if (!all_entries_there(file, *kind, words, force))
    return host::kExitFailed;
  OutputFolder folder;
  if (!(args.has("-o") ? folder.open(*args.value("-o"))
                       : folder.open_default(default_folder(path))))
    return host::kExitFailed;
  Selection selection(words);
  Extraction out(file, *kind, folder, selection, force);
  Json manifest{{"record", path}, {"kind", kind->word}};
  Break broken = kind->extract(file, out, manifest);
  bool failed = out.failed();
  manifest["whole"] = broken.ok();
  manifest["files"] = out.manifest_files();
  if (!out.stopped() && !write_manifest(folder, manifest, force, file.state))
    failed = true;
  if (file.note != host::NoteFinding::none)
    report_note(host::rollback_note_of(path), rollback_note_text(file.note));
  if (!broken.ok())
    say_failure(failed, path, fault_text(broken, *kind));
  else
    for (const std::string &word : selection.unmatched())
      say_failure(failed, path, "holds no entry \"" + word + "\"");
  return failed ? host::kExitFailed : host::kExitOk;
}

} // namespace

std::span<const OptionRule> extract_options() {
  static constexpr OptionRule kOptions[] = {{"--kind", true}, {"-o", true}, {"--force", false}};
  return kOptions;
}

int run_extract(const Args &args) {
  const Kind *forced = nullptr;
  if (!kind_option(args, "extract", nullptr, forced))
    return host::kExitFailed;
  if (args.files.empty())
    return report_failure("extract",
                          "no file named (rectool extract FILE [-o DIR] [--force] [ENTRY...])");
  return extract_file(args, forced);
}

} // namespace rectool
