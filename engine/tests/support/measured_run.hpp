#pragma once

// Runs a piece of work in a forked child and reports what it cost: its
// answer, its wall time and the child's peak resident memory. A child of its
// own gives a peak that earlier work of the test program cannot hide, and a
// crash or a hang of the work cannot take the test program down with it.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace carvolane::testing_support {

// Processor time of the calling thread, in seconds: a bound on work that
// holds however busy the machine is, unlike wall time.
inline double thread_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct MeasuredRun {
  bool finished = false;     // the child ended normally within the time allowed
  std::string answer;        // what the work returned
  double seconds = 0;        // wall time until the child ended or was stopped
  std::size_t peak_rss = 0;  // bytes; the child's high-water mark, parent's pages included
};

// `work` runs in the child; a child still running after `timeout_seconds` is
// killed and the run reported unfinished.
inline MeasuredRun measured_run(const std::function<std::string()>& work, double timeout_seconds = 30) {
  MeasuredRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return run;
  }
  if (child == 0) {
    close(fds[0]);
    const std::string answer = work();
    std::size_t written = 0;
    while (written < answer.size()) {
      const ssize_t n = write(fds[1], answer.data() + written, answer.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  bool killed = false;
  char buffer[4096];
  for (;;) {
    const double left = timeout_seconds - elapsed();
    if (left <= 0) {
      kill(child, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.seconds = elapsed();
  run.peak_rss = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  run.finished = !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace carvolane::testing_support
