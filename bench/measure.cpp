// Times a command over several runs and reports its median wall time and peak memory.
//
//   measure RUNS 'SETUP' COMMAND [ARG...]
//
// SETUP is a shell command run before every run and not timed (say, copying a fresh record
// file into place); pass '' for none. The command's standard output is thrown away. Prints
// "median_seconds peak_rss_kib"; the peak is the largest resident set of the command and the
// processes it waited for.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool run_setup(const std::string &setup) {
  return setup.empty() || std::system(setup.c_str()) == 0;
}

// Runs argv once; returns wall seconds and sets peak_kib.
double run_once(char **argv, long &peak_kib) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0)
      dup2(devnull, 1);
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto end = std::chrono::steady_clock::now();
  peak_kib = std::max(peak_kib, usage.ru_maxrss);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "measure: %s ended with status %d\n", argv[0], status);
  return std::chrono::duration<double>(end - start).count();
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: measure RUNS 'SETUP' COMMAND [ARG...]\n");
    return 2;
  }
  int runs = std::max(1, std::atoi(argv[1]));
  std::string setup = argv[2];
  std::vector<double> times;
  long peak_kib = 0;
  for (int i = 0; i < runs; ++i) {
    if (!run_setup(setup)) {
      std::fprintf(stderr, "measure: setup failed: %s\n", setup.c_str());
      return 1;
    }
    times.push_back(run_once(argv + 3, peak_kib));
  }
  std::sort(times.begin(), times.end());
  std::printf("%.4f %ld\n", times[times.size() / 2], peak_kib);
  return 0;
}
