// End-to-end tests of `corvane-recover export` against a real workspace (a
// state.vscdb and a KV store written by the LevelDB library): the whole
// conversation written once, as the golden file holds it, into a new private
// file; and every refusal leaving no file and the workspace as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recover/base/json.h"
#include "recover/base/path_text.h"
#include "recover/workspace_paths.h"
#include "support/fake_ps.h"
#include "support/leveldb_store.h"
#include "support/recovery_workspace.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "surgery/export.h"
#include "surgery/kv_store.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using corvane::testing::read_file;
using corvane::testing::SOURCE;
using corvane::testing::ToolResult;
using corvane::testing::ToolRun;
using recover::Json;

// Both paths come from build-time macros; GOLDEN holds the exact Markdown that the first test
// compares byte for byte.
const fs::path PROGRAM = CORVANE_RECOVER_BINARY;
const fs::path GOLDEN = fs::path(CORVANE_CLI_GOLDEN_DIR) / "export.md";

class ExportTest : public ::testing::Test {
 protected:
  // The fake ps lists "code" only while the running_ file exists, so a test makes the editor look
  // open by creating that file and closed by removing it.
  void SetUp() override {
    fake_.write("ps", "if [ -e '" + running_.string() +
                          "' ]; then printf 'init\\ncode\\n'; else printf 'init\\nbash\\n'; fi");
    corvane::testing::RecoverableWorkspace options;
    options.exchanges = 6;
    // With six exchanges and a summary after the second, the report and the text form are expected
    // to count 6 exchanges and 1 summary.
    options.summary_at = 2;  // a summary in the middle
    options.tool_activity = true;
    // Multi-byte UTF-8 text is added to the messages, so the golden comparison also covers
    // non-ASCII bytes going through the export unchanged.
    options.extra_text = " \xE2\x80\x94 caf\xC3\xA9, \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x9A\x80";
    fs::create_directory(tmp_ / "workspaceStorage");
    workspace_ = corvane::testing::make_recoverable_workspace(tmp_ / "workspaceStorage", options);
    fs::create_directory(scratch_);
  }

  // Each run puts the fake ps first on the search path, so the tool's editor check reads the fake
  // listing; scratch_ is the working folder.
  [[nodiscard]] ToolResult tool(std::vector<std::string> arguments) const {
    ToolRun run;
    run.arguments = std::move(arguments);
    run.search_path = fake_.search_path();
    return corvane::testing::run_tool(PROGRAM, run, scratch_, {});
  }

  // The text report is the default; json adds --json so the test can read the output path, counts
  // and byte size as fields.
  [[nodiscard]] ToolResult export_to(const fs::path& output, bool json = false) const {
    std::vector<std::string> arguments = {"export", workspace_.string(), std::string(SOURCE),
                                          "--output", output.string()};
    if (json) arguments.emplace_back("--json");
    return tool(std::move(arguments));
  }

  // Every file of the workspace with its bytes.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> workspace_files() const {
    std::vector<std::pair<std::string, std::string>> files;
    // Only regular files are kept with their bytes, so any rewrite, addition or removal inside the
    // workspace changes the snapshot.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(workspace_)) {
      if (entry.is_regular_file()) {
        files.emplace_back(entry.path().string(), read_file(entry.path()));
      }
    }
    // Sorting by path makes two snapshots comparable whatever order the directory walk yields.
    std::sort(files.begin(), files.end());
    return files;
  }

  corvane::testing::TempDir tmp_;
  corvane::testing::FakePs fake_;
  // These initializers read tmp_, so tmp_ must stay declared above them to be built first.
  fs::path running_ = tmp_ / "editor-running";
  fs::path scratch_ = tmp_ / "scratch";
  fs::path workspace_;
};

TEST_F(ExportTest, WritesTheWholeConversationToANewPrivateFile) {
  const auto before = workspace_files();
  const fs::path output = tmp_ / "Release checklist.md";
  const ToolResult run = export_to(output, true);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Json report = recover::load_json(run.out);
  EXPECT_EQ(*report.find("output"), Json(recover::path_text(output)));
  EXPECT_EQ(*report.find("exchanges"), Json(6));
  EXPECT_EQ(*report.find("summaries"), Json(1));

  const std::string written = read_file(output);
  // The reported byte count must equal the size of what was actually written.
  EXPECT_EQ(*report.find("bytes"), Json(written.size()));
  EXPECT_EQ(written, read_file(GOLDEN));
  struct stat status {};
  ASSERT_EQ(::stat(output.c_str(), &status), 0);
  // Masking with 07777 keeps the permission and special bits, so the file must be exactly owner
  // read and write.
  EXPECT_EQ(status.st_mode & 07777, 0600U);
  EXPECT_EQ(workspace_files(), before);

  // The text form names the counts and the file.
  const ToolResult text = export_to(tmp_ / "again.md");
  EXPECT_EQ(text.exit_code, 0) << text.err;
  // With a count of 1 the text says "summary" in the singular; the file is named in path_text
  // form, as in the JSON report.
  EXPECT_EQ(text.out, "Exported 6 exchanges and 1 saved summary to " +
                          recover::path_text(tmp_ / "again.md") +
                          ". Nothing in the workspace or its backups was changed.\n");
  // A second export of the same conversation yields identical bytes.
  EXPECT_EQ(read_file(tmp_ / "again.md"), written);
}

TEST_F(ExportTest, AfterARecoveryTheBackupGivesTheSameBytes) {
  const fs::path before_recovery = tmp_ / "before.md";
  // This export is kept to compare against the one read from the backup later.
  ASSERT_EQ(export_to(before_recovery).exit_code, 0);
  const fs::path backups = tmp_ / "backups";
  const ToolResult recovered = tool({"recover", workspace_.string(), std::string(SOURCE),
                                     "--backup-folder", backups.string(), "--yes", "--json"});
  ASSERT_EQ(recovered.exit_code, 0) << recovered.err;
  const Json result = recover::load_json(recovered.out);
  // The recover report names the backup folder that the later exports read with --from-backup.
  const std::string backup = *result.find("backup_directory")->as_text();

  // The conversation is no longer in the saved list, only in the backup.
  const ToolResult live = export_to(tmp_ / "live.md");
  // Refusals exit with 1 and write their sentence to the error stream.
  EXPECT_EQ(live.exit_code, 1);
  EXPECT_EQ(live.err, "Recovery refused: Target conversation is absent; no changes made.\n");
  EXPECT_FALSE(fs::exists(tmp_ / "live.md"));

  const auto before = workspace_files();
  const fs::path from_backup = tmp_ / "from-backup.md";
  const ToolResult run = tool({"export", workspace_.string(), std::string(SOURCE), "--output",
                               from_backup.string(), "--from-backup", backup});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(from_backup), read_file(before_recovery));
  EXPECT_EQ(workspace_files(), before);

  // A backup of another conversation's recovery is refused as the undo refuses it.
  const ToolResult other =
      tool({"export", workspace_.string(), std::string(corvane::testing::AFTER), "--output",
            (tmp_ / "other.md").string(), "--from-backup", backup});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(other.err, "Recovery refused: Backup operation or conversation mismatch.\n");
  EXPECT_FALSE(fs::exists(tmp_ / "other.md"));

  // A file inside the backup folder would change what its undo verifies.
  const ToolResult inside = tool({"export", workspace_.string(), std::string(SOURCE), "--output",
                                  backup + "/export.md", "--from-backup", backup});
  EXPECT_EQ(inside.exit_code, 1);
  EXPECT_EQ(inside.err, std::string("Recovery refused: ") + surgery::EXPORT_INSIDE_BACKUP + "\n");
}

TEST_F(ExportTest, NeverOverwritesAndWritesNothingWhileTheEditorRuns) {
  const auto before = workspace_files();
  const fs::path existing = tmp_ / "existing.md";
  corvane::testing::write_file(existing, "kept");
  const fs::path link = tmp_ / "link.md";
  fs::create_symlink(tmp_ / "nowhere.md", link);
  // An existing file and a dangling link are both refused as taken; a write through the link would
  // have created nowhere.md.
  for (const fs::path& taken : {existing, link}) {
    const ToolResult run = export_to(taken);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("Recovery refused: ") + surgery::EXPORT_FILE_EXISTS + "\n");
  }
  EXPECT_EQ(read_file(existing), "kept");
  EXPECT_FALSE(fs::exists(tmp_ / "nowhere.md"));

  // Nor inside the workspace storage folder, where the next recovery reads.
  const ToolResult inside = export_to(workspace_ / "export.md");
  EXPECT_EQ(inside.exit_code, 1);
  EXPECT_EQ(inside.err, std::string("Recovery refused: ") + surgery::EXPORT_INSIDE_STORAGE + "\n");
  EXPECT_FALSE(fs::exists(workspace_ / "export.md"));

  // Nor is a file written through a link to a folder.
  fs::create_directory(tmp_ / "real");
  fs::create_directory_symlink(tmp_ / "real", tmp_ / "linked");
  const ToolResult through = export_to(tmp_ / "linked" / "out.md");
  EXPECT_EQ(through.exit_code, 1);
  EXPECT_EQ(through.err, "Recovery refused: Symlinks are not allowed in recovery paths.\n");
  EXPECT_TRUE(fs::is_empty(tmp_ / "real"));

  // From here the fake ps lists the editor, and the guard refuses; only the sentence's prefix is
  // fixed.
  corvane::testing::write_file(running_, "");
  const fs::path output = tmp_ / "while-running.md";
  const ToolResult guarded = export_to(output);
  EXPECT_EQ(guarded.exit_code, 1);
  EXPECT_TRUE(guarded.err.starts_with("Recovery refused: ")) << guarded.err;
  // symlink_status is used so that even a dangling link left at the path would count as a
  // leftover.
  EXPECT_FALSE(fs::exists(fs::symlink_status(output)));
  EXPECT_EQ(workspace_files(), before);
}

// The library is called directly so a seam can act between rendering the text and writing the
// file.
TEST_F(ExportTest, AStoreChangedDuringTheExportLeavesNoFile) {
  const fs::path output = tmp_ / "changed.md";
  const fs::path store = workspace_ / surgery::KV_STORE_PARENT / surgery::KV_STORE_NAME;
  try {
    surgery::ExportSeams seams;
    // Writing a new key into the KV store after the render must make the export notice the store
    // differs from what it read.
    seams.after_render = [&] {
      corvane::testing::LevelDbStore writer(store);
      writer.put("metadata:late", "{}");
      writer.close();
    };
    // Reaching the next line means export_to_file returned instead of throwing.
    static_cast<void>(surgery::export_to_file(workspace_, SOURCE, output, seams));
    ADD_FAILURE() << "the export was not refused";
  } catch (const recover::RecoveryError& refusal) {
    // The refusal must say exactly this sentence, and no file may remain at the output path.
    EXPECT_EQ(std::string(refusal.what()), "KV store changed.");
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(output)));
}

}  // namespace
}  // namespace corvane::cli
