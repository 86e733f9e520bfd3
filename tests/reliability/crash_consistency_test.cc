// Crash consistency: both write transactions and their restores, killed with
// SIGKILL before every call that changes a file or a lock (every call up to the
// schedule's dense bound, then a stride), each run on a fresh copy of the
// workspace. After each kill the state must keep every promise of crash_check.h.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "reliability/crash_check.h"
#include "reliability/kill_points.h"
#include "reliability/transaction_tool.h"

namespace corvane::reliability {
namespace {

namespace fs = std::filesystem;

enum class Operation { Apply, Restore };

struct Case {
  const char* name;
  Kind kind;
  Operation operation;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const Case& test, std::ostream* out) { *out << test.name; }

class CrashConsistencyTest : public ::testing::TestWithParam<Case> {};

void print(const char* name, const KillReport& report) {
  std::printf("[ kills    ] %s: %zu kill points,", name, report.kill_points);
  for (const auto& [call, count] : report.per_call) std::printf(" %s %zu", call.c_str(), count);
  std::printf("; %zu left the planned value (backup verified and restored); %zu left a cold "
              "journal; %zu violations\n",
              report.planned, report.cold_journals, report.violations.size());
}

TEST_P(CrashConsistencyTest, EveryKillLeavesTheOriginalOrTheVerifiedReplacement) {
  const std::string strace = CORVANE_STRACE;
  ASSERT_FALSE(strace.empty()) << "strace is required (scripts/install-deps installs it)";
  const Case& test = GetParam();
  const Workbench bench(test.kind);
  const bool restoring = test.operation == Operation::Restore;

  KillTarget target;
  target.search_path = bench.search_path();
  target.prepare = [&](const fs::path& dir) {
    const Layout layout = bench.copy_to(dir);
    if (!restoring) return bench.apply_command(layout);
    return bench.restore_command(layout, bench.apply_fully(layout, dir), true);
  };
  target.check = [&](const fs::path& dir, bool killed) {
    return check_run(bench, bench.layout_in(dir), dir, killed,
                           restoring ? bench.original() : bench.planned());
  };

  const KillReport report = kill_everywhere(strace, target, changing_calls());
  print(test.name, report);
  RecordProperty("kill_points", static_cast<int>(report.kill_points));
  RecordProperty("cold_journals", static_cast<int>(report.cold_journals));
  RecordProperty("violations", static_cast<int>(report.violations.size()));
  EXPECT_GT(report.kill_points, 0u);
  for (const std::string& violation : report.violations) ADD_FAILURE() << violation;
  for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(
    Transactions, CrashConsistencyTest,
    ::testing::Values(Case{"QuarantineApply", Kind::Quarantine, Operation::Apply},
                      Case{"QuarantineRestore", Kind::Quarantine, Operation::Restore},
                      Case{"ContextApply", Kind::Context, Operation::Apply},
                      Case{"ContextRestore", Kind::Context, Operation::Restore}),
    [](const ::testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace corvane::reliability
