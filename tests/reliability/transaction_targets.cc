/*
 * Builds KillTargets for the apply and restore transactions of a Workbench. It also supplies the
 * gtest parameter cases, test names, printers and the report line that the reliability tests
 * share. A target's prepare copies the workbench into the run's directory, and its check judges
 * what the run left against the value before the change and the value after it.
 */
#include "reliability/transaction_targets.h"

#include <cstdio>

namespace corvane::reliability {

namespace fs = std::filesystem;

KillTarget transaction_target(const Workbench& bench, Operation operation, bool signalled) {
  const bool restoring = operation == Operation::Restore;
  KillTarget target;
  target.search_path = bench.search_path();
  // The lambdas capture bench by reference, so the Workbench must outlive the returned target. For
  // restore, a full apply runs first in the same directory, and its result is handed to
  // restore_command.
  target.prepare = [&bench, restoring](const fs::path& dir) {
    const Layout layout = bench.copy_to(dir);
    if (!restoring) return bench.apply_command(layout);
    return bench.restore_command(layout, bench.apply_fully(layout, dir), true);
  };
  // For restore, the planned value is the starting state and the original is the goal, which is
  // the reverse of apply. Both are references into bench and are captured by reference.
  const std::string& before = restoring ? bench.planned() : bench.original();
  const std::string& finished = restoring ? bench.original() : bench.planned();
  target.check = [&bench, signalled, &before, &finished](
                     const fs::path& dir, RunEnd end, const corvane::testing::ToolResult& result) {
    const Layout layout = bench.layout_in(dir);
    if (signalled) return check_signalled_run(bench, layout, dir, end, result, before, finished);
    // Unsignalled runs pass true to check_run for any end other than Completed.
    return check_run(bench, layout, dir, end != RunEnd::Completed, finished);
  };
  return target;
}

void PrintTo(Operation operation, std::ostream* out) {
  *out << (operation == Operation::Apply ? "apply" : "restore");
}

void PrintTo(const TransactionCase& test, std::ostream* out) { *out << test.name; }

const std::vector<TransactionCase>& transaction_cases() {
  // The names double as the gtest parameter names through case_name.
  static const std::vector<TransactionCase> cases = {
      {"QuarantineApply", Kind::Quarantine, Operation::Apply},
      {"QuarantineRestore", Kind::Quarantine, Operation::Restore},
      {"ContextApply", Kind::Context, Operation::Apply},
      {"ContextRestore", Kind::Context, Operation::Restore},
  };
  return cases;
}

std::string case_name(const ::testing::TestParamInfo<TransactionCase>& info) {
  return info.param.name;
}

void print_report(const char* name, const KillReport& report) {
  std::printf("[ points   ] %s: %zu points,", name, report.kill_points);
  for (const auto& [call, count] : report.per_call) std::printf(" %s %zu", call.c_str(), count);
  std::printf(";");
  // per_end is a std::map, so the ends print in RunEnd order, each with its count.
  for (const auto& [end, count] : report.per_end) std::printf(" %zu %s,", count, name_of(end));
  std::printf(
      " %zu left the planned value (backup verified and restored); %zu left a cold "
      "journal; %zu violations\n",
      report.planned, report.cold_journals, report.violations.size());
}

}  // namespace corvane::reliability
