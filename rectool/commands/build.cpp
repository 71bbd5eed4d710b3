// rectool build MANIFEST [-o RECORD] [--force] [--dry-run]: a whole record from a manifest in
// the form extract writes. Every row and file is checked before the record is started; the
// record is written whole beside its place and put there only when it stands complete.
#include "build/record_build.hpp"

#include "code_page.hpp"
#include "commands/commands.hpp"
#include "failure.hpp"
#include "output_file.hpp"
#include "record_reader.hpp"

#include "host/console.hpp"
#include "host/folder.hpp"
#include "host/path.hpp"
#include "host/process.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"

#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace rectool {

namespace {

using build::Fault;
using build::Plan;

constexpr OptionRule kOptions[] = {{"-o", true}, {"--force", false}, {"--dry-run", false}};

int manifest_fault(const std::string &manifest, const Fault &fault) {
  if (fault.where.empty())
    return report_failure(manifest, fault.text);
  return report_failure(manifest, build::shown(fault.where) + ": " + fault.text);
}

// The manifest's "record", read ahead of its rows: the name the record gets without -o.
bool record_named(const formats::Source &manifest, std::string &out, Fault &fault) {
  build::ManifestRead read = build::read_manifest(
      manifest, [](const std::string &) { return true; },
      [](std::size_t, const build::Json &, Fault &) { return true; });
  if (!read.fault.none())
    return fault = read.fault, false;
  if (!read.top.contains("record") || !read.top["record"].is_string())
    return fault = {"", "names no \"record\": say where it goes with -o RECORD"}, false;
  out = read.top["record"].get<std::string>();
  return true;
}

// What stands where the record goes: its identity (so that no source is the record), and a
// file that is not a record of this kind is kept unless --force says otherwise.
struct Standing {
  bool exists = false;
  host::FileId id;
  formats::RecordKind kind = formats::RecordKind::unknown;
  RecordFile file; // a regular file, open to be judged once the record's kind is known
};

bool look_at_target(const std::string &target, Standing &out) {
  host::FileState state;
  if (!host::state_at(target, state))
    return true; // nothing there (or nothing readable): the output's own checks judge it
  out.exists = true;
  out.id = state.id;
  if (state.kind != host::FileState::Kind::regular)
    return true;
  if (!open_for_reading(target, out.file))
    return false;
  out.kind = formats::detect_kind(out.file.source);
  return true;
}

bool may_replace(const std::string &target, const Standing &standing, formats::RecordKind kind,
                 bool force) {
  if (!standing.exists || force || standing.kind == kind)
    return true;
  // An empty file, as a new record of a record tool may replace it.
  if (standing.file.fd && formats::replaceable_by_new_record(kind, standing.file.source))
    return true;
  std::string what =
      standing.kind == formats::RecordKind::unknown
          ? "is not a record file"
          : "is " + build::a_record(standing.kind) + ", not " + build::a_record(kind);
  report_note(target, what + "; not replaced without --force");
  return false;
}

// Rows checked, then entries and bytes written, on standard error when it is a terminal and
// the build has run for more than a second.
class Progress {
public:
  explicit Progress(std::string target)
      : target_(std::move(target)), on_(host::is_terminal(stderr)),
        start_(std::chrono::steady_clock::now()) {}
  ~Progress() { clear(); }

  // Takes the line away, before a failure line or at the end.
  void clear() {
    if (!shown_)
      return;
    std::fputs("\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

  void checked(std::size_t rows) {
    if (on_ && due())
      show("checking the manifest for " + target_ + ": " + std::to_string(rows) + " rows");
  }
  void writing(std::uint32_t entries) {
    entries_ = entries;
    done_ = 0;
  }
  void bytes(std::uint64_t n) {
    bytes_ += n;
    if (on_ && bytes_ - last_check_ >= (1u << 20)) {
      last_check_ = bytes_;
      entry_line();
    }
  }
  void entry() {
    ++done_;
    if (on_)
      entry_line();
  }

private:
  bool due() {
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - shown_at_ < std::chrono::milliseconds(100))
      return false;
    shown_at_ = now;
    return true;
  }
  void entry_line() {
    if (due())
      show("building " + target_ + ": " + std::to_string(done_) + "/" + std::to_string(entries_) +
           " entries, " + std::to_string(bytes_ >> 20) + " MiB");
  }
  // The cursor goes back to the line's start, so that a failure line that a writer prints
  // meanwhile starts there.
  void show(const std::string &line) {
    host::print_text(stderr, "\033[Krectool: %s\r", line.c_str());
    std::fflush(stderr);
    shown_ = true;
  }

  std::string target_;
  bool on_;
  std::chrono::steady_clock::time_point start_, shown_at_{};
  std::uint64_t bytes_ = 0, last_check_ = 0;
  std::uint32_t entries_ = 0, done_ = 0;
  bool shown_ = false;
};

int dry_run(const build::Context &context, const RecordFile &manifest, const Plan &plan,
            const std::string &target) {
  build::Emit emit;
  emit.dry = true;
  host::print_text(stdout, "%5s  %-10s  %10s  %12s  %s\n", "entry", "code name", "stored", "total",
                   "source");
  emit.entry_done = [](const build::EntryRow &row) {
    auto name = std::span(reinterpret_cast<const std::uint8_t *>(row.code_name.data()),
                          row.code_name.size());
    std::string name_text = row.code_name.empty() ? "-" : cp437_text(name, true);
    host::print_text(stdout, "%5" PRIu32 "  %-10s  %10" PRIu64 "  %12" PRIu64 "  %s\n", row.number,
                     name_text.c_str(), row.stored, row.total, build::shown(row.source).c_str());
  };
  Fault fault;
  if (build::emit_record(context, manifest.source, plan, emit, fault) != build::Built::ok)
    return manifest_fault(manifest.path, fault);
  host::print_text(stdout,
                   "%s: would be %s of %" PRIu32 " entries, %" PRIu64 " bytes; nothing written\n",
                   target.c_str(), build::a_record(plan.kind).c_str(), plan.entries, plan.size);
  return host::kExitOk;
}

int write_record(const build::Context &context, const RecordFile &manifest, const Plan &plan,
                 const std::string &target, Progress &progress) {
  OutputFile out;
  if (!out.open(target, file_ids({manifest.fd.get()})))
    return host::kExitFailed;
  progress.writing(plan.entries);
  build::Emit emit;
  std::uint64_t written = 0;
  emit.bytes = [&](const std::uint8_t *bytes, std::size_t n) {
    progress.bytes(n);
    written += n;
    return out.write(bytes, n);
  };
  emit.patch = [&](std::uint64_t offset, const std::uint8_t *bytes, std::size_t n) {
    return out.write_at(offset, bytes, n);
  };
  emit.entry_done = [&](const build::EntryRow &) { progress.entry(); };
  Fault fault;
  switch (build::emit_record(context, manifest.source, plan, emit, fault)) {
  case build::Built::ok:
    break;
  case build::Built::fault:
    out.discard();
    progress.clear();
    return manifest_fault(manifest.path, fault);
  case build::Built::writer_failed:
    return host::kExitFailed;
  }
  progress.clear();
  if (!out.commit())
    return host::kExitFailed;
  host::print_text(stdout, "%s: %s of %" PRIu32 " entries, %" PRIu64 " bytes\n", target.c_str(),
                   build::a_record(plan.kind).c_str(), plan.entries, written);
  return host::kExitOk;
}

int build_from(const Args &args) {
  RecordFile manifest;
  if (!open_for_reading(args.files.front(), manifest))
    return host::kExitFailed;
  std::string target;
  Fault fault;
  if (const std::string *o = args.value("-o")) {
    target = *o;
  } else {
    if (!record_named(manifest.source, target, fault))
      return manifest_fault(manifest.path, fault);
    // Only its last name, by the rules of either system (a manifest may come from the other):
    // a manifest says what the record is called, never where it goes.
    target = host::name_of(target, host::PathRules::windows);
    if (target.empty() || target == "." || target == "..")
      return manifest_fault(manifest.path,
                            {"/record", "is no file name: say where it goes with -o RECORD"});
  }
  Standing standing;
  if (!look_at_target(target, standing))
    return host::kExitFailed;
  build::Context context;
  context.folder = host::folder_of(manifest.path);
  context.manifest = manifest.state.id;
  if (standing.exists)
    context.record = standing.id;
  context.spool_dir = host::spool_dir_for(target);
  Plan plan;
  Progress progress(target);
  bool dry = args.has("--dry-run");
  if (!build::plan_record(
          context, manifest.source, plan, fault, [&](std::size_t rows) { progress.checked(rows); },
          dry)) {
    progress.clear();
    return manifest_fault(manifest.path, fault);
  }
  progress.clear();
  if (!may_replace(target, standing, plan.kind, args.has("--force")))
    return host::kExitFailed;
  standing.file.fd.reset(); // Windows renames more readily over a file that no one holds open
  if (dry)
    return dry_run(context, manifest, plan, target);
  return write_record(context, manifest, plan, target, progress);
}

} // namespace

std::span<const OptionRule> build_options() {
  return kOptions;
}

int run_build(const Args &args) {
  if (args.files.size() != 1)
    return report_failure("build", "usage: rectool build MANIFEST [-o RECORD] [--force] "
                                   "[--dry-run]");
  return build_from(args);
}

} // namespace rectool
