// Running a short-lived program directly (never through a shell) with a time limit
// and a bound on how much output is accepted from it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace corvane::recover {

enum class RunStatus {
  Exited,          // ended by itself; exit_code holds its status
  Signalled,       // ended by a signal that did not come from run_command
  NotStarted,      // could not be started: not found on the search path, not executable
  TimedOut,        // running or holding its output open at the deadline; killed
  OutputTooLarge,  // wrote more than the bound; killed
};

struct RunResult {
  RunStatus status = RunStatus::NotStarted;
  int exit_code = 0;   // the exit status when status is Exited, else 0
  std::string output;  // everything written to standard output when Exited, else empty
};

// Runs `program` with `arguments` (not including the program name). The program is
// looked up on the PATH of this process's environment, as execvp does, and gets
// that environment unchanged; standard input reads /dev/null, standard error goes
// to /dev/null, and standard output is collected.
//
// The program runs in a process group of its own. When `time_limit` passes before
// it has ended and closed its output, or it writes more than `max_output` bytes,
// the whole group (the program and anything it started there) is killed with
// SIGKILL. In every case the program has been waited for when this returns.
//
// On Windows the program is looked up in the PATH directories only (with ".exe"
// added when it names no extension), never in the current directory; it runs in a
// job object of its own, which is terminated instead of the process group, and
// there are no signals.
//
// Throws std::system_error when creating the pipe or the spawn attributes, polling,
// reading or waiting fails in this process.
[[nodiscard]] RunResult run_command(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds time_limit, std::size_t max_output);

}  // namespace corvane::recover
