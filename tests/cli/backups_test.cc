// End-to-end tests of `corvane-recover backups` on a backup root holding real
// backups made by the two programs: each listed with its kind, workspace and
// conversation, verified against its own manifest, and checked as its undo would
// find the workspace now; a changed file, wrong permissions and an oversized
// database copy each reported with the sentence of the first check they fail, a
// backup whose recovery was already undone as intact but not undoable, and
// nothing changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "recover/backup.h"
#include "recover/backup_reader.h"
#include "recover/base/json.h"
#include "recover/base/path_text.h"
#include "recover/workspace_paths.h"
#include "support/fake_ps.h"
#include "support/recovery_workspace.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using corvane::testing::read_file;
using corvane::testing::SOURCE;
using corvane::testing::ToolResult;
using corvane::testing::ToolRun;
using recover::Json;

const fs::path PROGRAM = CORVANE_RECOVER_BINARY;
const fs::path QUARANTINE_PROGRAM = CORVANE_QUARANTINE_BINARY;

class BackupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.write("ps", "printf 'init\\nbash\\n'");
    fs::create_directory(storage_);
    fs::create_directory(scratch_);
  }

  [[nodiscard]] ToolResult run(const fs::path& program, std::vector<std::string> arguments) const {
    ToolRun tool_run;
    tool_run.arguments = std::move(arguments);
    tool_run.search_path = fake_.search_path();
    return corvane::testing::run_tool(program, tool_run, scratch_, {});
  }

  // A workspace of its own for each backup, so that each records another one.
  [[nodiscard]] fs::path workspace(char digit) const {
    corvane::testing::RecoverableWorkspace options;
    options.id = std::string(32, digit);
    options.exchanges = 5;
    options.summary_at = 2;
    return corvane::testing::make_recoverable_workspace(storage_, options);
  }

  // The backup folder a program printed.
  [[nodiscard]] static fs::path backup_of(const ToolResult& result) {
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return recover::text_path(*recover::load_json(result.out).find("backup_directory")->as_text());
  }

  // A copy of `folder` in the root, private as the programs make them.
  [[nodiscard]] fs::path private_copy(const fs::path& folder, const std::string& name) const {
    const fs::path copy = root_ / name;
    fs::copy(folder, copy, fs::copy_options::recursive);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(copy)) {
      fs::permissions(entry.path(), entry.is_directory()
                                        ? fs::perms::owner_all
                                        : fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::permissions(copy, fs::perms::owner_all);
    return copy;
  }

  // Every file under the root with its bytes and mode.
  [[nodiscard]] std::map<std::string, std::pair<std::string, fs::perms>> root_files() const {
    std::map<std::string, std::pair<std::string, fs::perms>> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
      // A large (sparse) file by its size, so that the test never reads it.
      std::string content;
      if (entry.is_regular_file()) {
        content = entry.file_size() > (std::uintmax_t{1} << 20)
                      ? "size " + std::to_string(entry.file_size())
                      : read_file(entry.path());
      }
      files[entry.path().string()] = {content, entry.status().permissions()};
    }
    return files;
  }

  corvane::testing::TempDir tmp_;
  corvane::testing::FakePs fake_;
  fs::path storage_ = tmp_ / "workspaceStorage";
  fs::path root_ = tmp_ / "workspaceStorage-recovery";
  fs::path scratch_ = tmp_ / "scratch";
};

TEST_F(BackupsTest, ListsEachBackupAsItIsNow) {
  const fs::path context_workspace = workspace('a');
  const fs::path context =
      backup_of(run(PROGRAM, {"recover", context_workspace.string(), std::string(SOURCE),
                              "--backup-folder", root_.string(), "--yes", "--json"}));
  const fs::path quarantine_workspace = workspace('b');
  const fs::path quarantine = backup_of(run(
      QUARANTINE_PROGRAM, {"--workspace-storage", quarantine_workspace.string(), "--conversation",
                           std::string(SOURCE), "--backup-root", root_.string(), "--apply"}));

  // Names that sort after the two made by the programs, whose names are random.
  const fs::path changed = private_copy(context, "quarantine-~changed");
  corvane::testing::write_file(changed / recover::WORKSPACE_NAME,
                               "{\"folder\":\"file:///elsewhere\"}");
  fs::permissions(changed / recover::WORKSPACE_NAME,
                  fs::perms::owner_read | fs::perms::owner_write);
  const fs::path open_to_all = private_copy(quarantine, "quarantine-~open");
  fs::permissions(open_to_all, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  corvane::testing::write_file(root_ / "notes.txt", "not a backup");
  // A sparse database copy past the cap is refused before it is read.
  const fs::path large = private_copy(context, "quarantine-~large");
  fs::resize_file(large / recover::DB_NAME, recover::MAX_DATABASE_COPY_BYTES + 1);

  const auto before = root_files();
  const ToolResult listed = run(PROGRAM, {"backups", root_.string(), "--json"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const Json report = recover::load_json(listed.out);
  const recover::JsonArray& backups = *report.find("backups")->as_array();
  ASSERT_EQ(backups.size(), 5U) << listed.out;

  std::map<std::string, const Json*> by_folder;
  for (const Json& backup : backups) by_folder[*backup.find("folder")->as_text()] = &backup;
  struct Expected {
    fs::path folder;
    const char* kind;
    fs::path workspace;
    Json refusal;
  };
  const std::vector<Expected> expected = {
      {context, "context", context_workspace, Json()},
      {quarantine, "quarantine", quarantine_workspace, Json()},
      {changed, "context", context_workspace, Json("Backup workspace metadata mismatch.")},
      {open_to_all, "quarantine", quarantine_workspace,
       Json("Backup directory must be owned by this user with mode 0700.")},
      {large, "context", context_workspace, Json(recover::DATABASE_COPY_TOO_LARGE)},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.folder.string());
    const auto found = by_folder.find(recover::path_text(e.folder));
    ASSERT_NE(found, by_folder.end());
    const Json& backup = *found->second;
    EXPECT_EQ(*backup.find("kind"), Json(e.kind));
    EXPECT_EQ(*backup.find("workspace_storage"), Json(recover::path_text(e.workspace)));
    EXPECT_EQ(*backup.find("conversation"), Json(SOURCE));
    EXPECT_EQ(*backup.find("verified"), Json(e.refusal.is_null()));
    EXPECT_EQ(*backup.find("refusal"), e.refusal);
    // The two recoveries stand, so each intact backup can be undone now, and the
    // undo of a broken one stops at the same check.
    EXPECT_EQ(*backup.find("undoable"), Json(e.refusal.is_null()));
    EXPECT_EQ(*backup.find("undo_refusal"), e.refusal);
    EXPECT_TRUE(backup.find("made")->as_text() != nullptr);
  }
  EXPECT_EQ(root_files(), before);

  // The text form says the same, and the suggested folder of a storage root is
  // the one listed by default.
  const ToolResult text = run(PROGRAM, {"backups", "--storage-root", storage_.string()});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_TRUE(text.out.starts_with("5 backup folders in " + recover::path_text(root_) +
                                   ", 2 intact, 2 can be undone now. Nothing was changed.\n"))
      << text.out;
  EXPECT_NE(text.out.find("  Intact (matches its own manifest): no. Backup workspace metadata "
                          "mismatch.\n"),
            std::string::npos);
  EXPECT_NE(text.out.find("  Intact (matches its own manifest): yes\n  Can be undone now: yes\n"
                          "  To undo: corvane-recover undo " +
                          recover::path_text(context_workspace) + " " + std::string(SOURCE) + " " +
                          recover::path_text(context) + " --apply\n"),
            std::string::npos)
      << text.out;
}

// A backup that still matches its manifest cannot be undone once the workspace's
// row is no longer the recovery's: the second verdict is the undo's own.
TEST_F(BackupsTest, AnIntactBackupIsNotUndoableOnceTheRowChanged) {
  const fs::path context_workspace = workspace('a');
  const fs::path context =
      backup_of(run(PROGRAM, {"recover", context_workspace.string(), std::string(SOURCE),
                              "--backup-folder", root_.string(), "--yes", "--json"}));
  const ToolResult undone = run(PROGRAM, {"undo", context_workspace.string(), std::string(SOURCE),
                                          context.string(), "--apply"});
  ASSERT_EQ(undone.exit_code, 0) << undone.err;

  const ToolResult listed = run(PROGRAM, {"backups", root_.string(), "--json"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const Json report = recover::load_json(listed.out);
  const recover::JsonArray& backups = *report.find("backups")->as_array();
  ASSERT_EQ(backups.size(), 1U);
  const char* const not_replacement = "Current native state is not the exact replacement value.";
  EXPECT_EQ(*backups[0].find("verified"), Json(true));
  EXPECT_EQ(*backups[0].find("undoable"), Json(false));
  EXPECT_EQ(*backups[0].find("undo_refusal"), Json(not_replacement));

  // The undo itself says the same.
  const ToolResult again =
      run(PROGRAM, {"undo", context_workspace.string(), std::string(SOURCE), context.string()});
  EXPECT_EQ(again.err, std::string("Recovery refused: ") + not_replacement + "\n");
  const ToolResult text = run(PROGRAM, {"backups", root_.string()});
  EXPECT_NE(text.out.find("  Intact (matches its own manifest): yes\n  Can be undone now: no. " +
                          std::string(not_replacement) + "\n"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("To undo:"), std::string::npos);
}

TEST_F(BackupsTest, RefusesARootThatIsNotAFolder) {
  const ToolResult missing = run(PROGRAM, {"backups", (tmp_ / "missing").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "Recovery refused: Backup root is missing.\n");
  const ToolResult both =
      run(PROGRAM, {"backups", root_.string(), "--storage-root", storage_.string()});
  EXPECT_EQ(both.exit_code, 2);
}

}  // namespace
}  // namespace corvane::cli
