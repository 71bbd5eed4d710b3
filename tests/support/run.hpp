// Runs the built programs as a user would: in a folder of the test's own, with standard input
// fed and both output streams captured.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

struct RunOptions {
  std::string cwd;                // empty: the test's current folder
  std::string stdin_data;         // fed to standard input, then closed
  bool stdin_closed = false;      // standard input at its end from the start
  bool stdout_closed = false;     // standard output a pipe that nobody reads (out stays empty)
  long long file_size_limit = -1; // RLIMIT_FSIZE in bytes; SIGXFSZ is ignored
  std::vector<std::string> env;   // NAME=value pairs added to the environment
  int timeout_seconds = 120;      // the run is killed after this
  int run_as_uid = -1;            // when root: the user (and group of the same number) to run as
  std::string type_after;         // on a terminal: stdin_data is typed once this was shown
  // The paths given in the spelling of the run (TEST_PATH_SPELLING); false: as the test wrote
  // them, for a device name, which a "\\?\" spelling turns into a file's.
  bool respelled = true;
};

// A run as another user (run_as_uid) runs a copy of the program in a folder of the test run's
// own under the temporary folder, as the build may stand under a folder that user cannot
// enter (any clone in root's home). Empty when that user can run the copies and work in
// cwd; otherwise the reason, for a test to skip with.
std::string cannot_run_as(int uid, const std::string &cwd);

struct RunResult {
  int status = -1; // exit status, or 128 + signal number
  bool signaled = false;
  long peak_rss_kib = 0; // largest resident set of the program (run() only)
  std::string out;
  std::string err;
};

// Path of a program in build/bin.
std::string tool_path(const std::string &name);
// True when the programs under test are Windows programs run through wine: a name reaches
// them only as valid UTF-8, and faults that only Linux can make (a file size limit, FIFOs)
// mean nothing to them.
bool programs_under_wine();

RunResult run(const std::string &program, const std::vector<std::string> &args,
              const RunOptions &options = {});
// Runs the built program `tool` in the folder cwd, with typed on its standard input.
RunResult run_tool_in(const std::string &cwd, const std::string &tool,
                      const std::vector<std::string> &args, const std::string &typed = "");

// Runs a program with a terminal as its standard input and output (a pseudo-terminal whose
// other side the test reads); standard error goes there too, and stdin_data is typed on it.
RunResult run_on_terminal(const std::string &program, const std::vector<std::string> &args,
                          const RunOptions &options = {});

// Starts a program with its output thrown away and returns its pid (for kill tests).
pid_t spawn(const std::string &program, const std::vector<std::string> &args,
            const RunOptions &options = {});
// Waits for a spawned program; returns its status as RunResult does.
int wait_for(pid_t pid);

} // namespace testing_support
