// Crash consistency: both write transactions and their restores, stopped before
// every call that changes a file or a lock (every call up to the schedule's dense
// bound, then a stride), each run on a fresh copy of the workspace. Killed with
// SIGKILL, the state must keep every promise of check_run(); sent a catchable
// termination signal (the four in turn), every promise of check_signalled_run().
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "reliability/crash_check.h"
#include "reliability/kill_points.h"
#include "reliability/transaction_targets.h"
#include "reliability/transaction_tool.h"

namespace corvane::reliability {
namespace {

class CrashConsistencyTest : public ::testing::TestWithParam<TransactionCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(strace_.empty()) << "strace is required (make test installs it)";
  }

  void expect_sound(const std::string& name, const KillReport& report) {
    print_report(name.c_str(), report);
    RecordProperty("points", static_cast<int>(report.kill_points));
    RecordProperty("violations", static_cast<int>(report.violations.size()));
    EXPECT_GT(report.kill_points, 0u);
    for (const std::string& violation : report.violations) ADD_FAILURE() << violation;
    for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
  }

  const std::string strace_ = CORVANE_STRACE;
};

TEST_P(CrashConsistencyTest, EveryKillLeavesTheOriginalOrTheVerifiedReplacement) {
  const TransactionCase& test = GetParam();
  const Workbench bench(test.kind);
  const KillTarget target = transaction_target(bench, test.operation, false);
  expect_sound(std::string(test.name) + " SIGKILL",
               kill_everywhere(strace_, target, changing_calls()));
}

TEST_P(CrashConsistencyTest, EveryTerminationSignalRollsBackOrCompletes) {
  const TransactionCase& test = GetParam();
  const Workbench bench(test.kind);
  const KillTarget target = transaction_target(bench, test.operation, true);
  const std::vector<SignalPoint> points =
      sweep_points(count_calls(strace_, target, changing_calls()), termination_signals(), {});
  const KillReport report = signal_at(strace_, target, points);
  expect_sound(std::string(test.name) + " SIGINT/TERM/HUP/QUIT", report);
  EXPECT_GT(report.per_end.count(RunEnd::Interrupted), 0u) << "no point fell inside the write";
}

INSTANTIATE_TEST_SUITE_P(Transactions, CrashConsistencyTest,
                         ::testing::ValuesIn(transaction_cases()), case_name);

}  // namespace
}  // namespace corvane::reliability
