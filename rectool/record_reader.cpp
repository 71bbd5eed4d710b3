/*
 * Opens files for the reading commands and repeats a reading whose verdict may have been upset by
 * an add running beside it. On each attempt open_settled takes the shared hold, opens the file,
 * looks at its note and then calls the judge. open_input supplies a judge that finds the kind and
 * checks the entry heads. picks_entry stands apart and matches a command-line word against one
 * entry.
 */
#include "record_reader.hpp"

#include "failure.hpp"
#include "kinds/kind.hpp"

#include "host/process.hpp"
#include "host/record_update.hpp"

#include <cerrno>
#include <fcntl.h>

namespace rectool {

namespace {

// How long a reader waits for an add that holds the lock, and how often it reads a file again
// that moved under it before it gives the verdict it has.
constexpr int kPatienceMs = 20000;
constexpr int kSettleAttempts = 50;

host::NoteFinding note_of(const RecordFile &file) {
  return host::inspect_note(file.path, file.fd.get());
}

// Something an add does happened since the file was opened without the lock.
bool moved_since(const RecordFile &file) {
  if (note_of(file) != file.note)
    return true;
  host::FileState now;
  // Looked up by path, not through the open descriptor; a path whose state cannot be had counts as
  // moved.
  return !host::state_at(file.path, now) || !(now == file.state);
}

void say_hold(const RecordFile &file) {
  if (file.hold.state == host::ReadHold::State::timed_out)
    report_note(file.path, "held by another run for " + std::to_string(kPatienceMs / 1000) +
                               " s; reading without it");
}

void pause_a_moment(int attempt) {
  // Attempts 0 to 9 wait 1 to 10 ms, then the cycle restarts; the 49 pauses possible within 50
  // attempts add up to 265 ms.
  host::pause_ms(1 + attempt % 10);
}

} // namespace

bool open_for_reading(const std::string &path, RecordFile &file) {
  file.path = path;
  file.fd = host::open_existing(path, O_RDONLY);
  if (!file.fd && errno == EISDIR) {
    report_note(path, "is a folder, not a file");
    return false;
  }
  if (!file.fd || !host::state_of(file.fd.get(), file.state)) {
    report_note(path, "cannot be read (" + errno_text() + ")");
    return false;
  }
  if (file.state.kind != host::FileState::Kind::regular) {
    report_note(path, file.state.kind == host::FileState::Kind::folder ? "is a folder, not a file"
                                                                       : "is not a regular file");
    return false;
  }
  int fd = file.fd.get();
  file.source.size = file.state.size;
  // Captures the descriptor number, not `file`, because open_settled moves the RecordFile
  // afterwards. The source works only while that descriptor stays open.
  file.source.read_at = [fd](std::uint64_t offset, std::uint8_t *buf, std::size_t n) {
    return host::pread_exact(fd, buf, n, offset);
  };
  return true;
}

const Kind *kind_of(const RecordFile &file, const Kind *forced) {
  return forced ? forced : kind_by_signature(file.source);
}

std::string no_kind_text() {
  return "carries no record signature (--kind names the kind of file)";
}

bool open_settled(const std::string &path, const Judge &judge, RecordFile &file) {
  for (int attempt = 0;; ++attempt) {
    RecordFile fresh;
    fresh.hold = host::hold_record_shared(path, kPatienceMs);
    // Said on the first attempt only, so that a lock held throughout does not repeat the line.
    if (attempt == 0)
      say_hold(fresh);
    if (!open_for_reading(path, fresh))
      return false;
    fresh.note = note_of(fresh);
    bool holds = judge(fresh) && fresh.note == host::NoteFinding::none;
    // True means that the file is open, not that the judge approved: a bad verdict also stands
    // when it was reached under the lock, on the last attempt, or with nothing moved. Callers
    // learn the verdict from what their judge stored.
    if (holds || fresh.hold.state == host::ReadHold::State::held ||
        attempt + 1 == kSettleAttempts || !moved_since(fresh)) {
      file = std::move(fresh);
      return true;
    }
    pause_a_moment(attempt);
  }
}

bool open_input(const std::string &path, const Kind *forced, RecordFile &file, const Kind *&kind) {
  return open_settled(
      path,
      [&](const RecordFile &f) {
        // Each attempt overwrites kind, so the caller gets the one found in the reading that was
        // kept.
        kind = kind_of(f, forced);
        return kind && kind->check_heads(f.source).ok();
      },
      file);
}

bool open_known_input(const std::string &path, const Kind *forced, RecordFile &file,
                      const Kind *&kind) {
  if (!open_input(path, forced, file, kind))
    return false;
  if (!kind)
    report_failure(path, no_kind_text());
  return kind != nullptr;
}

bool picks_entry(const std::string &word, std::uint32_t number,
                 std::span<const std::uint8_t> code_name, bool by_name) {
  std::string name(reinterpret_cast<const char *>(code_name.data()), code_name.size());
  if (word.starts_with(kByNamePrefix))
    return by_name && word.substr(kByNamePrefix.size()) == name;
  // Nine digits reach 999999999 at most, which fits 32 bits and keeps stoul from throwing. Longer
  // runs of digits are compared as code names.
  bool is_number = !word.empty() && word.size() <= 9 &&
                   word.find_first_not_of("0123456789") == std::string::npos;
  if (is_number)
    return static_cast<std::uint32_t>(std::stoul(word)) == number;
  return by_name && word == name;
}

std::string rollback_note_text(host::NoteFinding) {
  return "a rollback note of an earlier build; nothing applies it now (an add cuts what no "
         "count covers by itself), so it is left alone and may be removed";
}

} // namespace rectool
