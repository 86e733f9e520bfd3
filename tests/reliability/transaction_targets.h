// The write transactions as targets of kill and signal points: each run on a fresh
// copy of a workbench's workspace, checked by what its end promises.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "reliability/kill_points.h"
#include "reliability/transaction_tool.h"

namespace corvane::reliability {

enum class Operation { Apply, Restore };
// Names the operation in test listings.
void PrintTo(Operation operation, std::ostream* out);

// One write transaction as a test case: which workspace, which operation.
struct TransactionCase {
  const char* name;
  Kind kind;
  Operation operation;
};
// Names the case in test listings instead of its bytes.
void PrintTo(const TransactionCase& test, std::ostream* out);

// The four write transactions: quarantine and context, apply and restore.
[[nodiscard]] const std::vector<TransactionCase>& transaction_cases();
// The test name of a case.
[[nodiscard]] std::string case_name(const ::testing::TestParamInfo<TransactionCase>& info);

// Runs of `operation` (a restore from a backup that a complete apply wrote first)
// on copies of `bench`'s workspace. `bench` must outlive the target.
// check_signalled_run() checks every run when `signalled`; check_run() otherwise.
[[nodiscard]] KillTarget transaction_target(const Workbench& bench, Operation operation,
                                            bool signalled);

// One line of a report: the points tried, per call and per end, and what they left.
void print_report(const char* name, const KillReport& report);

}  // namespace corvane::reliability
