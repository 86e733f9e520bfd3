// Stopping a program at many points of its run: under strace, the n-th call of one
// system call delivers a signal to the program as the call begins
// (`strace -e inject=CALL:signal=SIG:when=N`). strace counts each system call
// separately, so every n-th call of every listed call is one point.
//
// SIGKILL ends the program before the call takes effect. A catchable termination
// signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends it at once outside a write; inside
// one the program holds it off and either rolls back, says so and then dies by the
// signal, or completes, prints its result and exits 0.
//
// Children the program starts (the process listing) are not traced: every point
// is a signal to the program itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "reliability/crash_check.h"
#include "support/tool_runner.h"

namespace corvane::reliability {

// The system calls through which a program changes files or takes locks; a signal
// before each of them reaches every state the disk can be left in.
[[nodiscard]] std::vector<std::string> changing_calls();

// The catchable termination signals, as strace names them.
[[nodiscard]] std::vector<std::string> termination_signals();

// Which call numbers are tried: every one up to `dense`, then every `stride`-th.
struct Schedule {
  std::size_t dense = 30;
  std::size_t stride = 7;
  // A run never completes past this call number: a fault of the harness.
  std::size_t limit = 5'000;
  [[nodiscard]] std::size_t next(std::size_t n) const { return n < dense ? n + 1 : n + stride; }
};

struct KillTarget {
  // Prepares a fresh run in the empty directory `dir` and returns its command line
  // (program first).
  std::function<std::vector<std::string>(const std::filesystem::path& dir)> prepare;
  // After the run in `dir` ended as `end` (its output in `result`): what the state
  // shows.
  std::function<Findings(const std::filesystem::path& dir, RunEnd end,
                         const corvane::testing::ToolResult& result)>
      check;
  std::string search_path;  // the program's PATH
};

struct KillReport {
  std::size_t kill_points = 0;                  // runs that met their point
  std::map<std::string, std::size_t> per_call;  // points per system call
  std::map<RunEnd, std::size_t> per_end;        // points per way the run ended
  std::size_t cold_journals = 0;                // points that left one
  std::size_t planned = 0;                      // points after the change
  std::vector<std::string> violations;          // "call#n SIG: what"
  std::vector<std::string> faults;              // runs that ended in no expected way
};

// For each call of `calls`, kills runs of `target` with SIGKILL at its first,
// second, ... call (as `schedule` picks) until a run completes without meeting the
// kill point; checks every run. `strace` is the strace program.
[[nodiscard]] KillReport kill_everywhere(const std::filesystem::path& strace,
                                         const KillTarget& target,
                                         const std::vector<std::string>& calls,
                                         const Schedule& schedule = {});

// One signal point: the `n`-th call of `call` delivers `signal`.
struct SignalPoint {
  std::string call;
  std::size_t n = 0;
  std::string signal;
};

// How many times an undisturbed run of `target` makes each call of `calls`.
// Throws std::runtime_error when that run does not succeed.
[[nodiscard]] std::map<std::string, std::size_t> count_calls(const std::filesystem::path& strace,
                                                             const KillTarget& target,
                                                             const std::vector<std::string>& calls);

// Runs `target` once per point of `points`, each on a fresh directory, and checks
// every run. A run must end by the signal, at once or after rolling back with the
// interruption sentence, or complete.
[[nodiscard]] KillReport signal_at(const std::filesystem::path& strace, const KillTarget& target,
                                   const std::vector<SignalPoint>& points);

// One injected failure: the `n`-th call of `call` fails with `error` (an errno
// name such as "EIO") without being made.
struct FaultPoint {
  std::string call;
  std::size_t n = 0;
  std::string error;
};

// Prepares a run of `target` in the empty directory `dir` and runs it once with the
// failure of `point`; returns how it ended. The caller checks what it left.
[[nodiscard]] corvane::testing::ToolResult run_with_fault(const std::filesystem::path& strace,
                                                          const KillTarget& target,
                                                          const FaultPoint& point,
                                                          const std::filesystem::path& dir);

// The points of a sweep: for each call of `calls`, every call number that
// `schedule` picks up to the count of an undisturbed run, the signals of `signals`
// taken in turn from one point to the next.
[[nodiscard]] std::vector<SignalPoint> sweep_points(
    const std::map<std::string, std::size_t>& counts, const std::vector<std::string>& signals,
    const Schedule& schedule);

}  // namespace corvane::reliability
