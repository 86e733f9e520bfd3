/*
 * Drives a target program under strace to stop it at chosen system calls, and gathers what each
 * run left into a KillReport. Every run goes through run_traced, which calls the target's prepare
 * on a fresh temporary directory, builds the strace command line and runs it there.
 * kill_everywhere, signal_at and run_with_fault differ only in the inject option they pass and in
 * how they judge the end of the run. count_calls makes one undisturbed run per call, with its
 * trace kept in a file, and counts the lines. sweep_points turns those counts into signal points.
 * record tallies only the runs a caller passes to it.
 */
#include "reliability/kill_points.h"

#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace corvane::reliability {

namespace {

// Prepares a run in `dir` and runs it under strace with `extra` strace options
// (the injection), tracing `call` only, into `trace` ("/dev/null" to drop it).
[[nodiscard]] corvane::testing::ToolResult run_traced(const std::filesystem::path& strace,
                                                      const KillTarget& target,
                                                      const std::string& call,
                                                      const std::vector<std::string>& extra,
                                                      const std::filesystem::path& trace,
                                                      const std::filesystem::path& dir) {
  const std::vector<std::string> command = target.prepare(dir);
  corvane::testing::ToolRun run;
  run.search_path = target.search_path;
  // "-qq" quiets strace's own attach and exit messages, and "trace=" limits the output to `call`,
  // so the trace file holds only lines of that call for count_calls to count.
  run.arguments = {"-qq", "-o", trace.string(), "-e", "trace=" + call};
  // LeakSanitizer cannot work under ptrace: in a sanitizer build its check at exit
  // would turn every traced run into a failure.
  run.arguments.insert(run.arguments.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
  run.arguments.insert(run.arguments.end(), extra.begin(), extra.end());
  // The injection options must come before "--", because everything after it is taken as the
  // target's command line, program first.
  run.arguments.emplace_back("--");
  run.arguments.insert(run.arguments.end(), command.begin(), command.end());
  return corvane::testing::run_tool(strace, run, dir);
}

[[nodiscard]] std::vector<std::string> injection(const SignalPoint& point) {
  // For example, the point {"fsync", 3, "KILL"} gives "inject=fsync:signal=KILL:when=3", so the
  // third fsync of the run delivers SIGKILL.
  return {"-e",
          "inject=" + point.call + ":signal=" + point.signal + ":when=" + std::to_string(point.n)};
}

[[nodiscard]] std::string name_of(const SignalPoint& point) {
  // For example, "fsync#3 SIGKILL", which is the prefix of every violation and fault message.
  return point.call + "#" + std::to_string(point.n) + " SIG" + point.signal;
}

// Records one run that met its point.
void record(KillReport& report, const std::string& call, RunEnd end, const Findings& findings) {
  // kill_everywhere calls this only for runs that ended Killed, while signal_at calls it for every
  // run.
  ++report.kill_points;
  ++report.per_call[call];
  ++report.per_end[end];
  report.cold_journals += findings.cold_journal ? 1 : 0;
  report.planned += findings.planned ? 1 : 0;
}

}  // namespace

std::vector<std::string> changing_calls() {
  return {"openat", "write",  "pwrite64", "fsync",  "fdatasync", "ftruncate",
          "unlink", "rename", "mkdir",    "fchmod", "fcntl",     "close"};
}

std::vector<std::string> termination_signals() { return {"INT", "TERM", "HUP", "QUIT"}; }

KillReport kill_everywhere(const std::filesystem::path& strace, const KillTarget& target,
                           const std::vector<std::string>& calls, const Schedule& schedule) {
  KillReport report;
  for (const std::string& call : calls) {
    bool completed = false;
    // With the default Schedule, n runs 1, 2, ..., 30 and then 37, 44, and so on. The loop stops
    // at the first run that does not end Killed, or once n passes the limit.
    for (std::size_t n = 1; n <= schedule.limit && !completed; n = schedule.next(n)) {
      const testing::TempDir dir;
      const SignalPoint point{call, n, "KILL"};
      const corvane::testing::ToolResult result =
          run_traced(strace, target, call, injection(point), "/dev/null", dir.path());
      const RunEnd end = run_end(result);
      // Under SIGKILL, only Killed and Completed are expected ends. Any other end is listed as a
      // fault, but the run is still checked below.
      if (end != RunEnd::Killed && end != RunEnd::Completed) {
        report.faults.push_back(name_of(point) + ": exit " + std::to_string(result.exit_code) +
                                " " + result.err);
      }
      const Findings findings = target.check(dir.path(), end, result);
      for (const std::string& broken : findings.broken) {
        report.violations.push_back(name_of(point) + ": " + broken);
      }
      // Any end but Killed stops the sweep of this call. That last run is checked but not tallied
      // as a kill point.
      completed = end != RunEnd::Killed;
      if (!completed) record(report, call, end, findings);
    }
    // Every scheduled run up to the limit was killed, so the sweep of this call never reached its
    // end.
    if (!completed) report.faults.push_back(call + ": no run completed within the limit");
  }
  return report;
}

std::map<std::string, std::size_t> count_calls(const std::filesystem::path& strace,
                                               const KillTarget& target,
                                               const std::vector<std::string>& calls) {
  std::map<std::string, std::size_t> counts;
  for (const std::string& call : calls) {
    const testing::TempDir dir;
    // The trace is kept inside the temporary directory and read before `dir` is removed at the end
    // of the iteration.
    const std::filesystem::path trace = dir.path() / "trace";
    const corvane::testing::ToolResult result =
        run_traced(strace, target, call, {}, trace, dir.path());
    // An undisturbed run must exit 0. Otherwise no count would mean anything, so the whole call
    // throws.
    if (result.exit_code != 0) {
      throw std::runtime_error("the undisturbed run under strace failed: " + result.err);
    }
    // One line per call; a call that a signal or another thread cut in two is
    // printed as "<unfinished ...>" and "<... resumed>", never in these runs.
    std::istringstream lines(testing::read_file(trace));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);)
      count += line.starts_with(call + "(") ? 1 : 0;
    counts[call] = count;
  }
  return counts;
}

KillReport signal_at(const std::filesystem::path& strace, const KillTarget& target,
                     const std::vector<SignalPoint>& points) {
  KillReport report;
  for (const SignalPoint& point : points) {
    const testing::TempDir dir;
    const corvane::testing::ToolResult result =
        run_traced(strace, target, point.call, injection(point), "/dev/null", dir.path());
    const RunEnd end = run_end(result);
    // Catchable signals may end a run as Killed, Interrupted or Completed, so only Other is a
    // fault here.
    if (end == RunEnd::Other) {
      report.faults.push_back(name_of(point) + ": exit " + std::to_string(result.exit_code) + " " +
                              result.err);
    }
    const Findings findings = target.check(dir.path(), end, result);
    for (const std::string& broken : findings.broken) {
      report.violations.push_back(name_of(point) + ": " + broken);
    }
    record(report, point.call, end, findings);
  }
  return report;
}

corvane::testing::ToolResult run_with_fault(const std::filesystem::path& strace,
                                            const KillTarget& target, const FaultPoint& point,
                                            const std::filesystem::path& dir) {
  const std::vector<std::string> fault = {
      "-e", "inject=" + point.call + ":error=" + point.error + ":when=" + std::to_string(point.n)};
  return run_traced(strace, target, point.call, fault, "/dev/null", dir);
}

std::vector<SignalPoint> sweep_points(const std::map<std::string, std::size_t>& counts,
                                      const std::vector<std::string>& signals,
                                      const Schedule& schedule) {
  std::vector<SignalPoint> points;
  for (const auto& [call, count] : counts) {
    // Call numbers stop at the undisturbed count, so every point lies within calls the run makes,
    // and at the limit as well.
    for (std::size_t n = 1; n <= count && n <= schedule.limit; n = schedule.next(n)) {
      // The signal rotates with the index over all points, across calls, so with four signals the
      // fifth point gets the first signal again.
      points.push_back(SignalPoint{call, n, signals[points.size() % signals.size()]});
    }
  }
  return points;
}

}  // namespace corvane::reliability
