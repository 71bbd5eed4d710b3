#include "support/run.hpp"

#include "support/files.hpp"
#include "support/spelling.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#ifndef TOOL_BIN_DIR
#error "TOOL_BIN_DIR must name the folder of the built programs"
#endif

namespace testing_support {

namespace {

std::vector<char *> argv_of(const std::string &program, const std::vector<std::string> &args) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// In the child: everything but the exec.
void prepare_child(const RunOptions &options) {
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
    _exit(126);
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_DFL);
  // Without a limit of its own a run still gets a generous one, far above what any test
  // writes: a program that runs away then fails its write instead of filling the disk under
  // every other run on the machine.
  constexpr rlim_t kRunawayLimit = rlim_t{8} << 30;
  rlimit lim{};
  if (options.file_size_limit >= 0) {
    lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(options.file_size_limit);
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
      _exit(126);
  } else if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur > kRunawayLimit) {
    lim.rlim_cur = std::min(kRunawayLimit, lim.rlim_max);
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
      _exit(126);
  }
  for (const auto &kv : options.env)
    putenv(const_cast<char *>(kv.c_str()));
  if (options.run_as_uid >= 0 &&
      (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.run_as_uid)) != 0 ||
       setuid(static_cast<uid_t>(options.run_as_uid)) != 0))
    _exit(126);
}

// The folder that holds copies of the programs for runs as another user: mode 0755, made on
// first use and removed with all it holds when the tests end.
const std::string &copies_folder() {
  static std::unique_ptr<TempDir> folder;
  if (!folder) {
    folder = std::make_unique<TempDir>();
    std::filesystem::permissions(folder->path(), std::filesystem::perms(0755));
  }
  return folder->path();
}

// The program as another user can reach it: a copy, made once per program.
std::string reachable_copy(const std::string &program) {
  static std::map<std::string, std::string> copies;
  auto found = copies.find(program);
  if (found != copies.end())
    return found->second;
  std::string copy = copies_folder() + "/" + std::filesystem::path(program).filename().string();
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  return copies[program] = copy;
}

// The program a run starts: a run as another user starts the reachable copy.
std::string program_for(const std::string &program, const RunOptions &options) {
  return options.run_as_uid >= 0 ? reachable_copy(program) : program;
}

int decode_status(int raw, bool *signaled) {
  if (WIFSIGNALED(raw)) {
    if (signaled)
      *signaled = true;
    return 128 + WTERMSIG(raw);
  }
  return WEXITSTATUS(raw);
}

} // namespace

std::string tool_path(const std::string &name) {
  return std::string(TOOL_BIN_DIR) + "/" + name;
}

RunResult run_tool_in(const std::string &cwd, const std::string &tool,
                      const std::vector<std::string> &args, const std::string &typed) {
  RunOptions o;
  o.cwd = cwd;
  o.stdin_data = typed;
  return run(tool_path(tool), args, o);
}

bool programs_under_wine() {
  return TOOLS_UNDER_WINE != 0;
}

RunResult run(const std::string &named, const std::vector<std::string> &args,
              const RunOptions &options) {
  const std::string program = program_for(named, options);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // Closed before the program starts, so that its first write meets a pipe with no reader.
  bool out_open = true, err_open = true;
  if (options.stdout_closed) {
    close(out[0]);
    out_open = false;
  }
  Spelled spelled =
      spell_paths(program, args, options.cwd, options.respelled ? path_spelling() : "");
  auto argv = argv_of(program, spelled.args);
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    prepare_child(options);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  std::signal(SIGPIPE, SIG_IGN);

  RunResult result;
  std::size_t fed = 0;
  int in_fd = in[1];
  if (options.stdin_closed || options.stdin_data.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  if (out_open)
    fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  time_t deadline = time(nullptr) + options.timeout_seconds;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open)
      fds[n++] = {out[0], POLLIN, 0};
    if (err_open)
      fds[n++] = {err[0], POLLIN, 0};
    if (in_fd >= 0)
      fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, 1000) < 0 && errno != EINTR)
      break;
    if (time(nullptr) > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0)
        continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, options.stdin_data.data() + fed, options.stdin_data.size() - fed);
        if (w > 0)
          fed += static_cast<std::size_t>(w);
        if (w < 0 || fed == options.stdin_data.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == out[0];
      if (r > 0)
        (is_out ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      else if (r == 0 || (errno != EAGAIN && errno != EINTR))
        (is_out ? out_open : err_open) = false;
    }
  }
  if (in_fd >= 0)
    close(in_fd);
  if (!options.stdout_closed)
    close(out[0]);
  close(err[0]);
  int raw = 0;
  rusage usage{};
  while (wait4(pid, &raw, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peak_rss_kib = usage.ru_maxrss;
  result.status = decode_status(raw, &result.signaled);
  result.out = unspell(result.out, spelled);
  result.err = unspell(result.err, spelled);
  return result;
}

RunResult run_on_terminal(const std::string &named, const std::vector<std::string> &args,
                          const RunOptions &options) {
  const std::string program = program_for(named, options);
  auto argv = argv_of(program, args);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0)
    throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    // A carriage return stays one (no ICRNL): wine's console takes it, not a line feed, for
    // Enter, and it may read keys before or after it makes the terminal raw.
    termios tio{};
    if (tcgetattr(0, &tio) == 0) {
      tio.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
      tcsetattr(0, TCSANOW, &tio);
    }
    prepare_child(options);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  RunResult result;
  // Typed on the terminal once the program shows type_after (a console that is still being set
  // up may lose keys that come early): the program reads them as a user's keys, echoed.
  bool typed = options.stdin_data.empty();
  char buf[4096];
  time_t deadline = time(nullptr) + options.timeout_seconds;
  for (;;) {
    if (!typed && result.out.find(options.type_after) != std::string::npos) {
      typed = true;
      if (write(master, options.stdin_data.data(), options.stdin_data.size()) < 0)
        throw std::runtime_error("typing on the terminal failed");
    }
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 1000) == 0) {
      if (time(nullptr) <= deadline)
        continue;
      kill(pid, SIGKILL); // a program that waits for keys that never come
      break;
    }
    ssize_t r = read(master, buf, sizeof buf);
    if (r > 0)
      result.out.append(buf, static_cast<std::size_t>(r));
    else if (r < 0 && errno == EINTR)
      continue;
    else
      break; // EIO once the program has closed its side
  }
  close(master);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  result.status = decode_status(raw, &result.signaled);
  return result;
}

pid_t spawn(const std::string &named, const std::vector<std::string> &args,
            const RunOptions &options) {
  const std::string program = program_for(named, options);
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  Spelled spelled =
      spell_paths(program, args, options.cwd, options.respelled ? path_spelling() : "");
  auto argv = argv_of(program, spelled.args);
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(in[0], 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    prepare_child(options);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  if (!options.stdin_data.empty()) {
    std::signal(SIGPIPE, SIG_IGN);
    ssize_t w = write(in[1], options.stdin_data.data(), options.stdin_data.size());
    (void)w;
  }
  close(in[1]);
  return pid;
}

std::string cannot_run_as(int uid, const std::string &cwd) {
  if (geteuid() != 0)
    return "needs root to run as another user";
  std::string program = reachable_copy(tool_path("tickprobe"));
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
        setuid(static_cast<uid_t>(uid)) != 0)
      _exit(1);
    if (access(program.c_str(), X_OK) != 0)
      _exit(2);
    _exit(access(cwd.c_str(), X_OK | W_OK) == 0 ? 0 : 3);
  }
  switch (wait_for(pid)) {
  case 0:
    return {};
  case 1:
    return "cannot become user " + std::to_string(uid);
  case 2:
    return "user " + std::to_string(uid) + " cannot reach " + copies_folder() +
           " (the temporary folder is private)";
  default:
    return "user " + std::to_string(uid) + " cannot work in " + cwd;
  }
}

int wait_for(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return decode_status(raw, nullptr);
}

} // namespace testing_support
