// End-to-end tests of `corvane-recover backups` on a backup root holding real
// backups made by the two programs: each listed with its kind, workspace and
// conversation, and verified now as its undo would verify it; a changed file and
// wrong permissions each reported with the sentence of the first check they fail,
// and nothing changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gui/recovery_workspace.h"
#include "recover/base/json.h"
#include "recover/base/path_text.h"
#include "recover/workspace_paths.h"
#include "support/fake_ps.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using corvane::testing::read_file;
using corvane::testing::ToolResult;
using corvane::testing::ToolRun;
using gui::testing::SOURCE;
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
    gui::testing::RecoverableWorkspace options;
    options.id = std::string(32, digit);
    options.exchanges = 5;
    options.summary_at = 2;
    return gui::testing::make_recoverable_workspace(storage_, options);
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
      files[entry.path().string()] = {entry.is_regular_file() ? read_file(entry.path()) : "",
                                      entry.status().permissions()};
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

  const auto before = root_files();
  const ToolResult listed = run(PROGRAM, {"backups", root_.string(), "--json"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const Json report = recover::load_json(listed.out);
  const recover::JsonArray& backups = *report.find("backups")->as_array();
  ASSERT_EQ(backups.size(), 4U) << listed.out;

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
    EXPECT_TRUE(backup.find("made")->as_text() != nullptr);
  }
  EXPECT_EQ(root_files(), before);

  // The text form says the same, and the suggested folder of a storage root is
  // the one listed by default.
  const ToolResult text = run(PROGRAM, {"backups", "--storage-root", storage_.string()});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_TRUE(text.out.starts_with("4 backup folders in " + recover::path_text(root_) +
                                   ", 2 verifying now. Nothing was changed.\n"))
      << text.out;
  EXPECT_NE(text.out.find("  Verifies now: no. Backup workspace metadata mismatch.\n"),
            std::string::npos);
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
