// Ctrl-C, a closed terminal, a service stop, Ctrl-\: SIGINT, SIGHUP, SIGTERM and
// SIGQUIT sent to every write transaction, as real processes, at chosen calls that
// change a file or a lock (a quarter, a half, three quarters and the last of an
// undisturbed run's calls, the signals in turn). Each run must end by the signal
// outside the write, roll back with the interruption sentence and then end by the
// signal, or complete with its result line, and never leave a rollback journal: the
// database file alone is always whole. `make crash-check` sends the same signals at
// every point of the schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "recover/base/json.h"
#include "recover/state_db.h"
#include "recover/workspace_paths.h"
#include "reliability/crash_check.h"
#include "reliability/kill_points.h"
#include "reliability/transaction_targets.h"
#include "reliability/transaction_tool.h"
#include "support/temp_dir.h"

namespace corvane::reliability {
namespace {

namespace fs = std::filesystem;

// Writes of the journal and the database, their syncs, the journal's removal at
// COMMIT, the locks, and the closing of the files before and after it.
const std::vector<std::string>& point_calls() {
  static const std::vector<std::string> calls = {"pwrite64", "fsync", "unlink",
                                                 "fcntl",    "close", "openat"};
  return calls;
}

// For each counted call, its calls at a quarter, a half, three quarters and the
// last, the signals of `signals` taken in turn from one point to the next.
[[nodiscard]] std::vector<SignalPoint> chosen_points(
    const std::map<std::string, std::size_t>& counts, const std::vector<std::string>& signals) {
  std::vector<SignalPoint> points;
  for (const auto& [call, count] : counts) {
    std::vector<std::size_t> picks = {count / 4, count / 2, 3 * count / 4, count};
    std::erase(picks, 0);
    picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
    for (const std::size_t n : picks) {
      points.push_back(SignalPoint{call, n, signals[points.size() % signals.size()]});
    }
  }
  return points;
}

class SignalPointsTest : public ::testing::TestWithParam<TransactionCase> {};

TEST_P(SignalPointsTest, EverySignalEndsOutsideTheWriteRollsBackOrCompletes) {
  const std::string strace = CORVANE_STRACE;
  ASSERT_FALSE(strace.empty()) << "strace is required (make test installs it)";
  const TransactionCase& test = GetParam();
  const Workbench bench(test.kind);
  const KillTarget target = transaction_target(bench, test.operation, true);
  const std::vector<SignalPoint> points =
      chosen_points(count_calls(strace, target, point_calls()), termination_signals());
  const KillReport report = signal_at(strace, target, points);
  print_report(test.name, report);
  for (const std::string& violation : report.violations) ADD_FAILURE() << violation;
  for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
  EXPECT_GT(report.per_end.count(RunEnd::Interrupted), 0u) << "no point fell inside the write";
  EXPECT_GT(report.per_end.count(RunEnd::Completed), 0u) << "no point fell after the COMMIT";
}

INSTANTIATE_TEST_SUITE_P(Transactions, SignalPointsTest, ::testing::ValuesIn(transaction_cases()),
                         case_name);

// corvane-recover's recover and undo --apply: the context transactions through the
// command line people use, whose replacement identifier is new on every run.
class RecoverCommandSignalTest : public ::testing::TestWithParam<Operation> {};

[[nodiscard]] const char* command_of(Operation operation) {
  return operation == Operation::Apply ? "Recover" : "Undo";
}

// The backup a complete `corvane-recover recover` of the workspace in `layout`
// wrote.
[[nodiscard]] std::string recover_fully(const Workbench& bench, const Layout& layout,
                                        const fs::path& scratch) {
  const corvane::testing::ToolResult result = bench.run(
      {CORVANE_RECOVER_BINARY, "recover", layout.workspace.string(), conversation_of(Kind::Context),
       "--backup-folder", (layout.backups / "recovery").string(), "--yes", "--json"},
      scratch);
  if (result.exit_code != 0) throw std::runtime_error("recover failed: " + result.err);
  const recover::Json printed = recover::load_json(result.out);
  const recover::Json* folder = printed.find("backup_directory");
  if (folder == nullptr || folder->as_text() == nullptr) {
    throw std::runtime_error("recover printed no backup folder: " + result.out);
  }
  return *folder->as_text();
}

TEST_P(RecoverCommandSignalTest, RollsBackWithTheSentenceOrCompletes) {
  const std::string strace = CORVANE_STRACE;
  ASSERT_FALSE(strace.empty()) << "strace is required (make test installs it)";
  const bool undoing = GetParam() == Operation::Restore;
  const Workbench bench(Kind::Context);
  KillTarget target;
  target.search_path = bench.search_path();
  target.prepare = [&](const fs::path& dir) -> std::vector<std::string> {
    const Layout layout = bench.copy_to(dir);
    fs::create_directories(layout.backups);
    const std::string workspace = layout.workspace.string();
    const std::string conversation = conversation_of(Kind::Context);
    if (!undoing) {
      return {CORVANE_RECOVER_BINARY,
              "recover",
              workspace,
              conversation,
              "--backup-folder",
              (layout.backups / "recovery").string(),
              "--yes",
              "--json"};
    }
    const std::string backup = recover_fully(bench, layout, dir);
    testing::write_file(dir / "recovered",
                        recover::read_state(layout.workspace / recover::DB_NAME));
    return {CORVANE_RECOVER_BINARY, "undo", workspace, conversation, backup, "--apply", "--json"};
  };
  target.check = [&](const fs::path& dir, RunEnd end, const corvane::testing::ToolResult& result) {
    Findings findings;
    const Layout layout = bench.layout_in(dir);
    const fs::path database = layout.workspace / recover::DB_NAME;
    if (fs::exists(fs::path(database.string() + "-journal"))) {
      findings.broken.push_back("a rollback journal was left");
    }
    fs::create_directories(dir / "alone");
    fs::copy_file(database, dir / "alone" / recover::DB_NAME);
    const EditorView alone = open_as_editor(dir / "alone" / recover::DB_NAME);
    if (alone.integrity != "ok")
      findings.broken.push_back("the database alone: " + alone.integrity);
    const std::string before = undoing ? testing::read_file(dir / "recovered") : bench.original();
    const bool changed = alone.row != before;
    if (end == RunEnd::Interrupted && changed)
      findings.broken.push_back("rolled back, yet changed");
    if (end == RunEnd::Completed && (!changed || (undoing && alone.row != bench.original()))) {
      findings.broken.push_back("completed without its change");
    }
    if (end == RunEnd::Completed && recover::load_json(result.out).as_object() == nullptr) {
      findings.broken.push_back("completed without its result line");
    }
    findings.planned = changed;
    return findings;
  };
  const std::vector<SignalPoint> points = chosen_points(
      count_calls(strace, target, {"pwrite64", "fsync", "unlink", "close"}), termination_signals());
  const KillReport report = signal_at(strace, target, points);
  print_report(undoing ? "corvane-recover undo" : "corvane-recover recover", report);
  for (const std::string& violation : report.violations) ADD_FAILURE() << violation;
  for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
  EXPECT_GT(report.per_end.count(RunEnd::Interrupted), 0u) << "no point fell inside the write";
}

INSTANTIATE_TEST_SUITE_P(Commands, RecoverCommandSignalTest,
                         ::testing::Values(Operation::Apply, Operation::Restore),
                         [](const ::testing::TestParamInfo<Operation>& param_info) {
                           return std::string(command_of(param_info.param));
                         });

}  // namespace
}  // namespace corvane::reliability
