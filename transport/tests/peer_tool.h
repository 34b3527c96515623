// Running the real peers of the transport formats (the zstd and age
// command-line tools) from tests, when they are installed.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace borelith::testing_support {

// The full path of `name` on PATH, or empty.
inline std::string find_tool(const std::string& name) {
  const char* path = ::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

// Runs `argv` with stdout to `out_path` (when given) and stderr silenced;
// returns the exit status.
inline int run_tool(const std::vector<std::string>& argv, const std::string& out_path = {}) {
  std::fflush(nullptr);  // or the child would write our buffered output again
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!out_path.empty() && !::freopen(out_path.c_str(), "wb", stdout)) ::_exit(126);
    if (!::freopen("/dev/null", "wb", stderr)) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `argv` on a pseudo-terminal and types `password` and Enter at every
// prompt that asks for a passphrase, as a person would. Returns the exit
// status, or -1 when the tool did not finish within a minute.
inline int run_tool_with_passphrase(const std::vector<std::string>& argv, const std::string& password,
                                    std::string* screen = nullptr) {
  int master = -1;
  std::fflush(nullptr);
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  std::string shown;
  std::size_t answered = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool timed_out = false;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      timed_out = true;
      break;
    }
    struct pollfd pfd{master, POLLIN, 0};
    if (::poll(&pfd, 1, 200) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // the tool closed the terminal
    shown.append(buf, static_cast<std::size_t>(n));
    // A prompt is complete once its ": " has been shown.
    std::size_t prompts = 0;
    for (std::size_t at = shown.find("passphrase"); at != std::string::npos; at = shown.find("passphrase", at + 1)) {
      if (shown.find(": ", at) != std::string::npos) ++prompts;
    }
    while (answered < prompts) {
      // Give the tool a moment to switch echo off before typing.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::string line = password + "\n";
      if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
      ++answered;
    }
  }
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  if (screen) *screen = shown;
  if (timed_out) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace borelith::testing_support
