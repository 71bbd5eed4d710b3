/*
 * Handles what a command-line tool does around its real work: answering long options, reporting
 * failures and making sure the output was written. settle_long_options returns an exit status when
 * the run is already over, or nullopt when the tool should go on with its arguments. finish_run
 * belongs at the very end, because it closes stdout and may turn a successful status into a failed
 * one.
 */
#include "cli.hpp"

#include "console.hpp"
#include "process.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#ifndef PROJECT_VERSION_TEXT
#error "PROJECT_VERSION_TEXT comes from CMake's project(VERSION)"
#endif

namespace host {

namespace {

constexpr const char *kUnknownOption = "OPTION error :%s is not an option...\n";
constexpr const char *kOutputFailed = "%.*s: standard output cannot be written (%s)\n";

} // namespace

std::string_view project_version() {
  return PROJECT_VERSION_TEXT;
}

std::string version_line(std::string_view program) {
  std::string line(program);
  line += ' ';
  line += project_version();
  line += '\n';
  return line;
}

bool is_long_option(std::string_view argument) {
  return argument.starts_with("--");
}

// The message goes to stdout; the fixed return value lets a caller report and leave in one
// statement.
int fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  put_text(stdout, formatted(format, args));
  va_end(args);
  return kExitFailed;
}

int finish_run(std::string_view program, int status) {
  // Cleared so that a non-zero errno after the flush does not stem from an earlier call.
  errno = 0;
  bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  // A write that failed earlier may have left no errno behind.
  int saved = write_error_of(stdout, errno != 0 ? errno : EIO);
  // Everything is flushed by now: a close that finds no descriptor lost nothing.
  if (written && std::fclose(stdout) != 0 && errno != EBADF) {
    written = false;
    saved = errno;
  }
  // A run that failed already has said so in its one line.
  if (written || status != kExitOk)
    return status;
  // Goes to stderr because stdout is the stream that failed; the explicit length is needed as a
  // string_view may lack a terminating zero.
  std::fprintf(stderr, kOutputFailed, static_cast<int>(program.size()), program.data(),
               std::strerror(saved));
  return kExitFailed;
}

void print_banner(const RecordTool &tool) {
  put_own(stdout, record_banner(tool.title));
}

void print_usage(const RecordTool &tool) {
  put_own(stdout, tool.usage());
}

std::optional<int> settle_long_options(const RecordTool &tool, int argc, char **argv) {
  print_banner(tool);
  // No argument at all also counts as success, but prints the usage without the synopsis.
  if (argc < 2 || argv[1] == kHelpOption) {
    print_usage(tool);
    if (argc >= 2)
      std::fwrite(tool.synopsis.data(), 1, tool.synopsis.size(), stdout);
    return kExitOk;
  }
  if (argv[1] == kVersionOption) {
    std::string line = version_line(tool.name);
    std::fwrite(line.data(), 1, line.size(), stdout);
    return kExitOk;
  }
  if (is_long_option(argv[1])) {
    fail(kUnknownOption, argv[1]);
    print_usage(tool);
    return kExitFailed;
  }
  return std::nullopt;
}

} // namespace host
