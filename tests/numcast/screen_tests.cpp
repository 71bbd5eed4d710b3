// The interrupt key, caught in a child process that writes its console to a pipe.
#include "numcast/screen.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

struct Ending {
  std::string console;
  int status = -1;
};

// Runs `before_key` in a child whose standard error is a pipe, then sends it SIGINT.
Ending key_after(const std::function<void()> &before_key) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    numcast::catch_interrupt_key();
    before_key();
    std::raise(SIGINT);
    _exit(0);
  }
  close(fds[1]);
  Ending ending;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    ending.console.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  ending.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return ending;
}

TEST(InterruptKey, RightAfterAConsoleLineShowsCaretC) {
  Ending e = key_after([] { numcast::put_line(numcast::kCutLabel); });
  EXPECT_EQ(e.status, 255);
  EXPECT_EQ(e.console, "**FILE CUT S:\n^C\n");
}

TEST(InterruptKey, BeforeAnyConsoleLineEndsSilently) {
  Ending e = key_after([] {});
  EXPECT_EQ(e.status, 255);
  EXPECT_EQ(e.console, "");
}

} // namespace
