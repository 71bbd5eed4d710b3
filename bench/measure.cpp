// Times commands and reports medians of wall time and the peak memory.
//
//   measure RUNS 'SETUP' COMMAND [ARG...]
//       prints "median_seconds peak_rss_kib" of RUNS runs of COMMAND
//   measure pair RUNS 'SETUP_A' 'A' 'SETUP_B' 'B'
//       runs A and B in turn, RUNS times each (A B A B ...), and prints
//       "median_a median_b median_ratio peak_a_kib peak_b_kib"; the ratio is A's time over B's
//       taken pair by pair, so that a drift of the machine's speed moves both sides alike
//
// SETUP is a shell command run before every run and not timed (copying a fresh record file
// into place, a sync so that no run pays for the writes of the one before); '' for none.
// A and B are shell commands, run as `sh -c`. A command's standard output is thrown away.
// The peak is the largest resident set of the command and the processes it waited for.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool run_setup(const std::string &setup) {
  if (setup.empty() || std::system(setup.c_str()) == 0)
    return true;
  std::fprintf(stderr, "measure: setup failed: %s\n", setup.c_str());
  return false;
}

// Runs argv once; returns wall seconds and raises peak_kib to the run's peak.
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

double run_shell(const std::string &command, long &peak_kib) {
  std::string text = command;
  char sh[] = "/bin/sh", dash_c[] = "-c";
  char *argv[] = {sh, dash_c, text.data(), nullptr};
  return run_once(argv, peak_kib);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int measure_one(int runs, const std::string &setup, char **argv) {
  std::vector<double> times;
  long peak_kib = 0;
  for (int i = 0; i < runs; ++i) {
    if (!run_setup(setup))
      return 1;
    times.push_back(run_once(argv, peak_kib));
  }
  std::printf("%.4f %ld\n", median(times), peak_kib);
  return 0;
}

int measure_pair(int runs, char **argv) {
  std::vector<double> a, b, ratio;
  long peak_a = 0, peak_b = 0;
  for (int i = 0; i < runs; ++i) {
    if (!run_setup(argv[0]))
      return 1;
    a.push_back(run_shell(argv[1], peak_a));
    if (!run_setup(argv[2]))
      return 1;
    b.push_back(run_shell(argv[3], peak_b));
    ratio.push_back(a.back() / b.back());
  }
  std::printf("%.4f %.4f %.4f %ld %ld\n", median(a), median(b), median(ratio), peak_a, peak_b);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 7 && std::strcmp(argv[1], "pair") == 0)
    return measure_pair(std::max(1, std::atoi(argv[2])), argv + 3);
  if (argc < 4) {
    std::fprintf(stderr, "usage: measure RUNS 'SETUP' COMMAND [ARG...]\n"
                         "       measure pair RUNS 'SETUP_A' 'A' 'SETUP_B' 'B'\n");
    return 2;
  }
  return measure_one(std::max(1, std::atoi(argv[1])), argv[2], argv + 3);
}
