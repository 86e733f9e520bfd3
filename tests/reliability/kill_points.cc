#include "reliability/kill_points.h"

#include "support/tool_runner.h"
#include "support/temp_dir.h"

namespace corvane::reliability {

namespace {

// strace ends itself with the signal that killed its program, which the runner
// reports as "did not exit"; the runner's own two-minute limit would read the
// same, and every run ends far sooner.
constexpr int KILLED_STATUS = -1;

// Prepares a run in `dir` and runs it under strace, killed at the `n`-th `call`.
[[nodiscard]] corvane::testing::ToolResult run_killed_at(const std::filesystem::path& strace,
                                                const KillTarget& target, const std::string& call,
                                                std::size_t n, const std::filesystem::path& dir) {
  const std::vector<std::string> command = target.prepare(dir);
  corvane::testing::ToolRun run;
  run.search_path = target.search_path;
  run.arguments = {"-qq", "-o", "/dev/null", "-e", "trace=" + call,
                   "-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(n), "--"};
  run.arguments.insert(run.arguments.end(), command.begin(), command.end());
  return corvane::testing::run_tool(strace, run, dir);
}

}  // namespace

std::vector<std::string> changing_calls() {
  return {"openat",    "write",  "pwrite64", "fsync",  "fdatasync", "ftruncate", "unlink",
          "rename",    "mkdir",  "fchmod",   "fcntl",  "close"};
}

KillReport kill_everywhere(const std::filesystem::path& strace, const KillTarget& target,
                           const std::vector<std::string>& calls, const Schedule& schedule) {
  KillReport report;
  for (const std::string& call : calls) {
    bool completed = false;
    for (std::size_t n = 1; n <= schedule.limit && !completed; n = schedule.next(n)) {
      const testing::TempDir dir;
      const corvane::testing::ToolResult result = run_killed_at(strace, target, call, n, dir.path());
      const bool killed = result.exit_code == KILLED_STATUS;
      const std::string point = call + "#" + std::to_string(n);
      if (!killed && result.exit_code != 0) {
        report.faults.push_back(point + ": exit " + std::to_string(result.exit_code) + " " +
                                result.err);
      }
      const Findings findings = target.check(dir.path(), killed);
      for (const std::string& broken : findings.broken) {
        report.violations.push_back(point + ": " + broken);
      }
      completed = !killed;
      if (killed) {
        ++report.kill_points;
        ++report.per_call[call];
        report.cold_journals += findings.cold_journal ? 1 : 0;
        report.planned += findings.planned ? 1 : 0;
      }
    }
    if (!completed) report.faults.push_back(call + ": no run completed within the limit");
  }
  return report;
}

}  // namespace corvane::reliability
