// Faults of the world around a context replacement, each met by apply() on a real
// workspace: a full disk and a read-only file system under the backup root (a
// small tmpfs, remounted read-only between two steps, since root passes every
// permission check), another SQLite connection holding the write lock past the
// 5-second busy timeout, state.vscdb replaced by another file between two steps,
// and a KV file that grows before the copy or while it is read. Each ends with its fixed sentence
// and leaves the workspace database byte for byte as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "reliability/small_file_system.h"
#include "reliability/transaction_tool.h"
#include "support/fake_ps.h"
#include "support/workspace_builder.h"
#include "surgery/surgery_fixture.h"

namespace corvane::surgery::testing {
namespace {

constexpr const char* KV_STORE_CHANGED = "KV store changed.";
constexpr const char* IDENTITY_CHANGED = "Workspace identity changed.";

// A separate process holding SQLite's write lock on a database ("BEGIN
// IMMEDIATE", nothing written) until it is destroyed or `hold_seconds` pass.
class LockHolder {
 public:
  LockHolder(const fs::path& database, int hold_seconds) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      sqlite3* db = nullptr;
      const bool locked =
          sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
          sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
      const char answer = locked ? 'L' : 'F';
      static_cast<void>(::write(ready[1], &answer, 1));
      ::sleep(static_cast<unsigned>(hold_seconds));
      ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    locked_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'L';
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    static_cast<void>(::kill(pid_, SIGKILL));
    int status = 0;
    static_cast<void>(::waitpid(pid_, &status, 0));
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  [[nodiscard]] bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

class FaultInjectionTest : public SurgeryFixture {
 protected:
  void SetUp() override {
    SurgeryFixture::SetUp();
    fake_ps_.write("ps", "printf 'PID COMMAND\\n1 init\\n2 bash\\n'");
    database_before_ = corvane::testing::read_file(database());
  }

  // The outcome of previewing and then applying with `seams`, run in a child
  // process with the fake `ps` first on PATH.
  [[nodiscard]] std::string apply_outcome(const ContextHooks& seams = {}) const {
    return corvane::testing::outcome_with_path(fake_ps_.search_path(), [&] {
      static_cast<void>(apply_now(preview_now(), REPLACEMENT, seams));
    });
  }

  [[nodiscard]] bool database_unchanged() const {
    return corvane::testing::read_file(database()) == database_before_;
  }

  // The backup root on a small file system of its own; skips, saying why, where
  // this process may not mount one.
  [[nodiscard]] std::unique_ptr<reliability::SmallFileSystem> small_backup_root() {
    auto file_system = std::make_unique<reliability::SmallFileSystem>(backups_, 1 << 20);
    return file_system->mounted() ? std::move(file_system) : nullptr;
  }

  corvane::testing::FakePs fake_ps_;
  std::string database_before_;
};

TEST_F(FaultInjectionTest, FullDiskDuringTheKvCopy) {
  const auto file_system = small_backup_root();
  if (file_system == nullptr) GTEST_SKIP() << "mounting a tmpfs needs CAP_SYS_ADMIN";
  ContextHooks seams;
  seams.observer<ApplyStep>() = [&](ApplyStep step) {
    if (step == ApplyStep::CopyKv) file_system->fill();
  };
  EXPECT_EQ(apply_outcome(seams), BOUNDARY_SENTENCE);
  EXPECT_TRUE(database_unchanged());
}

TEST_F(FaultInjectionTest, FullDiskBeforeTheBackup) {
  const auto file_system = small_backup_root();
  if (file_system == nullptr) GTEST_SKIP() << "mounting a tmpfs needs CAP_SYS_ADMIN";
  file_system->fill();
  EXPECT_EQ(apply_outcome(), BOUNDARY_SENTENCE);
  EXPECT_TRUE(database_unchanged());
}

TEST_F(FaultInjectionTest, BackupRootTurnsReadOnlyBeforeTheKvCopy) {
  const auto file_system = small_backup_root();
  if (file_system == nullptr) GTEST_SKIP() << "mounting a tmpfs needs CAP_SYS_ADMIN";
  ContextHooks seams;
  seams.observer<ApplyStep>() = [&](ApplyStep step) {
    if (step == ApplyStep::CopyKv && !file_system->make_read_only()) {
      throw std::runtime_error("remount failed");
    }
  };
  EXPECT_EQ(apply_outcome(seams), BOUNDARY_SENTENCE);
  EXPECT_TRUE(database_unchanged());
}

TEST_F(FaultInjectionTest, AnotherWriterHoldsTheLockPastTheBusyTimeout) {
  const LockHolder holder(database(), 8);
  ASSERT_TRUE(holder.locked());
  EXPECT_EQ(apply_outcome(), BOUNDARY_SENTENCE);
  EXPECT_TRUE(database_unchanged());
}

TEST_F(FaultInjectionTest, DatabaseReplacedBetweenSteps) {
  struct Point {
    ApplyStep step;
    const char* sentence;
  };
  // Before the transaction and inside it, after the backup was verified.
  for (const Point point : {Point{ApplyStep::Guard, IDENTITY_CHANGED},
                            Point{ApplyStep::BeforeReplace, IDENTITY_CHANGED}}) {
    // The earlier point's replacement is the workspace the caller now confirms.
    identity_ = recover::inspect_workspace(workspace_).second;
    ContextHooks seams;
    seams.observer<ApplyStep>() = [&](ApplyStep step) {
      if (step == point.step) corvane::testing::replace_with_copy(database());
    };
    EXPECT_EQ(apply_outcome(seams), point.sentence) << static_cast<int>(point.step);
    EXPECT_TRUE(database_unchanged()) << static_cast<int>(point.step);
  }
}

TEST_F(FaultInjectionTest, KvFileGrowsBeforeTheCopy) {
  fs::path log;
  for (const auto& entry : fs::directory_iterator(kv_)) {
    if (entry.path().extension() == ".log") log = entry.path();
  }
  ASSERT_FALSE(log.empty());
  ContextHooks seams;
  seams.observer<ApplyStep>() = [&](ApplyStep step) {
    if (step != ApplyStep::CopyKv) return;
    std::ofstream(log, std::ios::binary | std::ios::app) << std::string(100, '\0');
  };
  EXPECT_EQ(apply_outcome(seams), KV_STORE_CHANGED);
  EXPECT_TRUE(database_unchanged());
}

// The context apply as a program, with a KV log that grows right after its N-th
// read of that log, for N = 1, 2, ... until N passes the reads there are: growth
// in the middle of a file's read, between a file's reads, during the preview's
// reads and during the copy's. Every disturbed run refuses with a sentence saying
// that the store changed and leaves the database byte for byte as it was.
TEST(KvGrowthTest, ALogGrowingAtAnyOfItsReadsEndsWithAFixedSentence) {
  constexpr int MAX_READS = 200;
  const std::set<std::string> change_sentences = {
      "refused: LevelDB source changed.\n", "refused: KV store changed.\n",
      "refused: KV files changed.\n", "refused: KV source changed before backup.\n"};
  const reliability::Workbench bench(reliability::Kind::Context);
  std::map<std::string, int> refusals;
  int grown_runs = 0;
  bool passed_the_last_read = false;
  for (int at = 1; at <= MAX_READS && !passed_the_last_read; ++at) {
    const corvane::testing::TempDir dir;
    const reliability::Layout layout = bench.copy_to(dir.path());
    fs::path log;
    for (const auto& entry : fs::directory_iterator(layout.kv)) {
      if (entry.path().extension() == ".log") log = fs::canonical(entry.path());
    }
    ASSERT_FALSE(log.empty());
    const fs::path database = layout.workspace / recover::DB_NAME;
    const std::string database_before = corvane::testing::read_file(database);
    const std::uintmax_t log_size = fs::file_size(log);

    std::vector<std::string> command = {
        "/usr/bin/env", std::string("LD_PRELOAD=") + CORVANE_GROW_ON_READ,
        // A sanitizer build wants its runtime first; the preloaded library needs none.
        "ASAN_OPTIONS=verify_asan_link_order=0", "CORVANE_GROW_PATH=" + log.string(),
        "CORVANE_GROW_AT=" + std::to_string(at)};
    const std::vector<std::string> apply = bench.apply_command(layout);
    command.insert(command.end(), apply.begin(), apply.end());
    const corvane::testing::ToolResult result = bench.run(command, dir.path());

    if (fs::file_size(log) == log_size) {
      // Fewer than `at` reads: the undisturbed run must have succeeded.
      EXPECT_EQ(result.exit_code, 0) << at << " " << result.err;
      passed_the_last_read = true;
      continue;
    }
    ++grown_runs;
    ++refusals[result.err];
    EXPECT_EQ(result.exit_code, 1) << at;
    EXPECT_TRUE(change_sentences.contains(result.err)) << at << ": " << result.err;
    EXPECT_EQ(corvane::testing::read_file(database), database_before) << at;
  }
  std::printf("[ growth   ] %d disturbed reads:", grown_runs);
  for (const auto& [sentence, count] : refusals) {
    std::printf(" %d x %.*s;", count, static_cast<int>(sentence.size()) - 1, sentence.c_str());
  }
  std::printf("\n");
  EXPECT_TRUE(passed_the_last_read);
  EXPECT_GT(grown_runs, 1);
}

// The quarantine command line meets the same full disk and the same held lock.
TEST(QuarantineFaultTest, FullDiskAndAHeldLockEndWithTheCommandLinesSentence) {
  constexpr const char* GENERIC =
      "Recovery refused: filesystem, SQLite, or state validation failure.\n";
  const reliability::Workbench bench(reliability::Kind::Quarantine);
  for (const bool full_disk : {true, false}) {
    const corvane::testing::TempDir dir;
    const reliability::Layout layout = bench.copy_to(dir.path());
    const fs::path database = layout.workspace / recover::DB_NAME;
    const std::string before = corvane::testing::read_file(database);
    reliability::SmallFileSystem file_system(layout.backups, 1 << 20);
    if (full_disk) {
      if (!file_system.mounted()) GTEST_SKIP() << "mounting a tmpfs needs CAP_SYS_ADMIN";
      file_system.fill();
    }
    const std::unique_ptr<LockHolder> holder =
        full_disk ? nullptr : std::make_unique<LockHolder>(database, 8);
    ASSERT_TRUE(holder == nullptr || holder->locked());
    const corvane::testing::ToolResult result = bench.run(bench.apply_command(layout), dir.path());
    EXPECT_EQ(result.exit_code, 1) << full_disk;
    EXPECT_EQ(result.err, GENERIC) << full_disk;
    EXPECT_EQ(corvane::testing::read_file(database), before) << full_disk;
  }
}

}  // namespace
}  // namespace corvane::surgery::testing
