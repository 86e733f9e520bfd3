// Our write transactions and another SQLite client of the same database, each a
// process of its own. From BEGIN IMMEDIATE to COMMIT no other connection may take
// the write lock (closing any descriptor of the database in our process would drop
// it); and whatever another writer commits around a run, or a second copy of the
// program started at the same moment, the database stays sound and each program's
// verdict is what the row holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "context_plan/plan.h"
#include "context_plan/plan_support.h"
#include "recover/base/errors.h"
#include "recover/platform/operating_system.h"
#include "recover/quarantine.h"
#include "recover/state_db.h"
#include "recover/step_hooks.h"
#include "recover/workspace_paths.h"
#include "reliability/kill_points.h"
#include "reliability/transaction_targets.h"
#include "reliability/transaction_tool.h"
#include "support/fake_ps.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "surgery/steps.h"
#include "surgery/transactions.h"

extern char** environ;

namespace corvane::reliability {
namespace {

namespace fs = std::filesystem;

constexpr int PEER_FREE = 0;
constexpr int PEER_LOCKED = 3;

// One workbench per kind for the whole program: each builds and applies a
// template workspace, which takes a while.
[[nodiscard]] const Workbench& bench_of(Kind kind) {
  static std::map<Kind, std::unique_ptr<Workbench>> benches;
  std::unique_ptr<Workbench>& bench = benches[kind];
  if (!bench) bench = std::make_unique<Workbench>(kind);
  return *bench;
}

// Another process tries the write lock on a database at the points a write
// passes: it must find it free before our BEGIN IMMEDIATE and taken from then on.
class LockProbe {
 public:
  LockProbe(fs::path database, fs::path scratch)
      : database_(std::move(database)), scratch_(std::move(scratch)) {}

  // Probes at the point `name`; `begun` says whether our BEGIN IMMEDIATE has run.
  void at(const std::string& name, bool begun) {
    testing::ToolRun run;
    run.arguments = {"try-lock", database_.string()};
    const int status = testing::run_tool(CORVANE_SQLITE_PEER, run, scratch_).exit_code;
    const int expected = begun ? PEER_LOCKED : PEER_FREE;
    if (status != expected) {
      wrong_ += name + (begun ? " (after BEGIN)" : " (before BEGIN)") + " gave " +
                std::to_string(status) + "; ";
    }
    ++(begun ? locked_points_ : free_points_);
  }

  // What the probes found, as one line: "locked out at N points after BEGIN, free
  // at M before", or the points that found otherwise.
  [[nodiscard]] std::string report() const {
    if (!wrong_.empty()) return "the lock was wrong at " + wrong_;
    return "locked out at " + std::to_string(locked_points_) + " points after BEGIN, free at " +
           std::to_string(free_points_) + " before";
  }

 private:
  fs::path database_;
  fs::path scratch_;
  std::string wrong_;
  int locked_points_ = 0;
  int free_points_ = 0;
};

// An observer for the steps `Step` of a write: probes at each, and notes when the
// step `begin` has been passed (its observer runs before BEGIN itself).
template <class Step>
[[nodiscard]] std::function<void(Step)> probing(LockProbe& probe, bool& begun, Step begin,
                                                const char* kind) {
  return [&probe, &begun, begin, kind](Step step) {
    probe.at(std::string(kind) + " " + std::to_string(static_cast<int>(step)), begun);
    if (step == begin) begun = true;
  };
}

// Runs the case's write in this process with the lock probed at every step; a
// restore restores `folder`.
void probe_write(const TransactionCase& test, const Layout& layout, const fs::path& folder,
                 LockProbe& probe) {
  const std::string conversation = conversation_of(test.kind);
  bool begun = false;
  if (test.kind == Kind::Quarantine) {
    recover::QuarantineHooks hooks;
    hooks.observer<recover::ApplyStep>() =
        probing(probe, begun, recover::ApplyStep::Begin, "apply step");
    hooks.observer<recover::RestoreStep>() =
        probing(probe, begun, recover::RestoreStep::Begin, "restore step");
    hooks.observer<recover::BackupStep>() = [&probe, &begun](recover::BackupStep step) {
      probe.at("backup step " + std::to_string(static_cast<int>(step)), begun);
    };
    recover::RunArguments arguments;
    arguments.workspace_storage = layout.workspace;
    arguments.conversation = conversation;
    arguments.apply = true;
    if (test.operation == Operation::Apply) {
      arguments.backup_root = layout.backups;
    } else {
      arguments.restore = folder;
    }
    static_cast<void>(recover::run(arguments, hooks));
    return;
  }
  surgery::ContextHooks hooks;
  hooks.observer<surgery::ApplyStep>() =
      probing(probe, begun, surgery::ApplyStep::Begin, "apply step");
  hooks.observer<surgery::RestoreStep>() =
      probing(probe, begun, surgery::RestoreStep::Begin, "restore step");
  const recover::WorkspaceIdentity identity = recover::inspect_workspace(layout.workspace).second;
  if (test.operation == Operation::Apply) {
    const std::string_view replacement = context_plan::testing::REPLACEMENT;
    const surgery::ReplacementPreview preview =
        surgery::preview(layout.workspace, conversation, replacement);
    static_cast<void>(surgery::apply(layout.workspace, conversation, replacement, layout.backups,
                                     preview, identity, context_plan::DEFAULT_KEEP_LIMIT,
                                     recover::current_operating_system(), hooks));
  } else {
    static_cast<void>(surgery::restore(layout.workspace, identity, conversation, folder,
                                       recover::RestoreMode::Write,
                                       recover::current_operating_system(), hooks));
  }
}

class WriteLockTest : public ::testing::TestWithParam<TransactionCase> {
 protected:
  // A fresh copy of the case's workspace; for a restore, with a complete apply
  // made on it first, whose backup folder is `folder_`.
  [[nodiscard]] Layout prepare(const fs::path& dir) {
    const Workbench& bench = bench_of(GetParam().kind);
    const Layout layout = bench.copy_to(dir);
    if (GetParam().operation == Operation::Restore) folder_ = bench.apply_fully(layout, dir);
    return layout;
  }
  // The command line of the case's write on `layout`.
  [[nodiscard]] std::vector<std::string> command(const Layout& layout) const {
    const Workbench& bench = bench_of(GetParam().kind);
    return GetParam().operation == Operation::Apply ? bench.apply_command(layout)
                                                    : bench.restore_command(layout, folder_, true);
  }
  // The row after a write that succeeded.
  [[nodiscard]] const std::string& written() const {
    const Workbench& bench = bench_of(GetParam().kind);
    return GetParam().operation == Operation::Apply ? bench.planned() : bench.original();
  }

  testing::TempDir tmp_;
  fs::path folder_;
};

TEST_P(WriteLockTest, NoOtherProcessTakesTheWriteLockAtAnyStepAfterBegin) {
  const Layout layout = prepare(tmp_.path());
  LockProbe probe(layout.workspace / recover::DB_NAME, tmp_.path());
  const std::string outcome =
      testing::outcome_with_path(bench_of(GetParam().kind).search_path(), [&] {
        probe_write(GetParam(), layout, folder_, probe);
        // The child's one way to tell: its report as the sentence it ends with.
        throw recover::RecoveryError(probe.report().c_str());
      });
  EXPECT_TRUE(outcome.starts_with("locked out at ")) << outcome;
  EXPECT_EQ(outcome.find("locked out at 0 "), std::string::npos) << outcome;
  EXPECT_EQ(outcome.find("free at 0 "), std::string::npos) << outcome;
  std::cout << GetParam().name << ": " << outcome << '\n';
}

// A process of corvane-sqlite-peer that keeps inserting and committing rows of its
// own until it is stopped.
class KeepWriting {
 public:
  KeepWriting(const fs::path& database, const fs::path& started) {
    const std::string program = CORVANE_SQLITE_PEER;
    std::vector<std::string> arguments = {program, "keep-writing", database.string(),
                                          started.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return;
    }
    // Until its first row is committed, bounded by a minute.
    for (int wait = 0; wait < 6000 && !fs::exists(started); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~KeepWriting() { static_cast<void>(stop()); }
  KeepWriting(const KeepWriting&) = delete;
  KeepWriting& operator=(const KeepWriting&) = delete;

  [[nodiscard]] bool running() const { return pid_ > 0; }
  // Stops the writer between two rows; whether it ended well.
  [[nodiscard]] bool stop() {
    if (pid_ <= 0) return false;
    static_cast<void>(::kill(pid_, SIGTERM));
    int status = 0;
    const bool reaped = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
};

// The rows the peer committed, and the extension's row, as an editor reads them.
struct PeerView {
  long peer_rows = -1;
  EditorView editor;
};

[[nodiscard]] PeerView view_of(const fs::path& database) {
  PeerView view;
  view.editor = open_as_editor(database);
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(raw, "SELECT count(*) FROM ItemTable WHERE key LIKE 'peer/%'", -1,
                           &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      view.peer_rows = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
  }
  sqlite3_close_v2(raw);
  return view;
}

TEST_P(WriteLockTest, AnotherWriterCommittingThroughoutLeavesASoundDatabaseAndATrueVerdict) {
  constexpr int ROUNDS = 3;
  for (int round = 0; round < ROUNDS; ++round) {
    const fs::path dir = tmp_ / ("round-" + std::to_string(round));
    fs::create_directories(dir);
    const Layout layout = prepare(dir);
    const fs::path database = layout.workspace / recover::DB_NAME;
    const std::optional<std::string> before = open_as_editor(database).row;

    KeepWriting peer(database, dir / "peer-started");
    ASSERT_TRUE(peer.running());
    ASSERT_TRUE(fs::exists(dir / "peer-started")) << "the peer never committed a row";
    const testing::ToolResult result = bench_of(GetParam().kind).run(command(layout), dir);
    EXPECT_TRUE(peer.stop());

    const PeerView view = view_of(database);
    EXPECT_EQ(view.editor.integrity, "ok") << "round " << round;
    EXPECT_GT(view.peer_rows, 0) << "round " << round;
    ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 1)
        << "round " << round << ": " << result.exit_code << " " << result.err;
    if (result.exit_code == 0) {
      EXPECT_TRUE(view.editor.row == written()) << "round " << round << ": reported done";
    } else {
      EXPECT_TRUE(view.editor.row == before) << "round " << round << ": " << result.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Transactions, WriteLockTest, ::testing::ValuesIn(transaction_cases()),
                         case_name);

// SQLite can report an I/O error from COMMIT past its commit point (releasing its
// locks) or short of it (removing the journal, which the next reader then rolls
// back). Either way the program's verdict must be what the database holds.
class CommitFaultTest : public ::testing::TestWithParam<TransactionCase> {};

TEST_P(CommitFaultTest, AFailureAroundCommitIsReportedAsWhatTheDatabaseHolds) {
  // The last lock calls of a run: those of COMMIT and of closing the database.
  constexpr std::size_t LAST_LOCK_CALLS = 8;
  const std::string strace = CORVANE_STRACE;
  ASSERT_FALSE(strace.empty()) << "strace is required (make test installs it)";
  const TransactionCase& test = GetParam();
  const Workbench& bench = bench_of(test.kind);
  const KillTarget target = transaction_target(bench, test.operation, false);
  const std::map<std::string, std::size_t> counts =
      count_calls(strace, target, {"fcntl", "unlink"});

  std::vector<FaultPoint> points;
  for (std::size_t n = 1; n <= counts.at("unlink"); ++n) points.push_back({"unlink", n, "EIO"});
  const std::size_t locks = counts.at("fcntl");
  for (std::size_t n = locks > LAST_LOCK_CALLS ? locks - LAST_LOCK_CALLS + 1 : 1; n <= locks; ++n) {
    points.push_back({"fcntl", n, "EIO"});
  }
  const bool restoring = test.operation == Operation::Restore;
  const std::string& before = restoring ? bench.planned() : bench.original();
  const std::string& finished = restoring ? bench.original() : bench.planned();
  int completed = 0;
  int refused = 0;
  for (const FaultPoint& point : points) {
    const std::string name = point.call + "#" + std::to_string(point.n);
    const testing::TempDir dir;
    const testing::ToolResult result = run_with_fault(strace, target, point, dir.path());
    const EditorView view =
        open_as_editor(bench.layout_in(dir.path()).workspace / recover::DB_NAME);
    EXPECT_EQ(view.integrity, "ok") << name;
    if (result.exit_code == 0) {
      ++completed;
      EXPECT_TRUE(view.row == finished) << name << ": reported done";
    } else if (result.exit_code == 1) {
      ++refused;
      EXPECT_TRUE(view.row == before) << name << ": reported refused: " << result.err;
    } else {
      ADD_FAILURE() << name << ": exit " << result.exit_code << " " << result.err;
    }
  }
  std::cout << test.name << ": " << points.size() << " faults, " << completed << " completed, "
            << refused << " refused\n";
  EXPECT_GT(completed, 0) << "no fault fell past the commit point";
}

INSTANTIATE_TEST_SUITE_P(Transactions, CommitFaultTest, ::testing::ValuesIn(transaction_cases()),
                         case_name);

// Two copies of one write started at the same moment on one workspace: one
// changes the row, the other is locked out until then and refuses, truthfully.
class TwoInstancesTest : public ::testing::TestWithParam<Kind> {};

TEST_P(TwoInstancesTest, OneWritesAndTheOtherRefuses) {
  constexpr int ROUNDS = 5;
  const Workbench& bench = bench_of(GetParam());
  testing::TempDir tmp;
  for (int round = 0; round < ROUNDS; ++round) {
    const fs::path dir = tmp / ("round-" + std::to_string(round));
    fs::create_directories(dir / "first");
    fs::create_directories(dir / "second");
    const Layout layout = bench.copy_to(dir);
    const std::vector<std::string> command = bench.apply_command(layout);
    std::future<testing::ToolResult> first =
        std::async(std::launch::async, [&] { return bench.run(command, dir / "first"); });
    const testing::ToolResult second = bench.run(command, dir / "second");
    const testing::ToolResult one = first.get();

    const int succeeded = (one.exit_code == 0 ? 1 : 0) + (second.exit_code == 0 ? 1 : 0);
    EXPECT_EQ(succeeded, 1) << "round " << round << ": " << one.err << " / " << second.err;
    EXPECT_TRUE((one.exit_code == 0 && second.exit_code == 1) ||
                (one.exit_code == 1 && second.exit_code == 0))
        << "round " << round;
    const EditorView view = open_as_editor(layout.workspace / recover::DB_NAME);
    EXPECT_EQ(view.integrity, "ok");
    EXPECT_TRUE(view.row == bench.planned()) << "round " << round;
  }
}

[[nodiscard]] std::string kind_name(const ::testing::TestParamInfo<Kind>& kind) {
  return kind.param == Kind::Quarantine ? "Quarantine" : "Context";
}

INSTANTIATE_TEST_SUITE_P(Kinds, TwoInstancesTest,
                         ::testing::Values(Kind::Quarantine, Kind::Context), kind_name);

}  // namespace
}  // namespace corvane::reliability
