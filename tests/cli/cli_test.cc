// End-to-end tests of the built corvane-recover program against real workspaces (a
// state.vscdb and a KV store written by the LevelDB library), with a fake `ps`
// first on PATH standing in for the process listing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "gui/recovery_workspace.h"
#include "recover/json.h"
#include "recover/quarantine.h"
#include "recover/state_db.h"
#include "support/tool_runner.h"
#include "support/fake_ps.h"
#include "support/temp_dir.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using gui::testing::SOURCE;
using recover::Json;
using corvane::testing::ToolResult;
using corvane::testing::ToolRun;

const fs::path PROGRAM = CORVANE_RECOVER_BINARY;
constexpr std::string_view REFUSED = "Recovery refused: ";

std::string refused(std::string_view sentence) {
  return std::string(REFUSED) + std::string(sentence) + "\n";
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.write("ps", "if [ -e '" + running_.string() +
                          "' ]; then printf 'init\\ncode\\n'; else printf 'init\\nbash\\n'; fi");
    root_ = tmp_ / "User" / "workspaceStorage";
    fs::create_directories(root_);
    gui::testing::RecoverableWorkspace options;
    options.exchanges = 30;
    options.summary_at = 10;
    workspace_ = gui::testing::make_recoverable_workspace(root_, options);
    folder_ = tmp_ / "backups";
    fs::create_directory(scratch_);
  }

  [[nodiscard]] ToolResult tool(std::vector<std::string> arguments, std::string input = {}) const {
    ToolRun run;
    run.arguments = std::move(arguments);
    run.search_path = fake_.search_path();
    return corvane::testing::run_tool(PROGRAM, run, scratch_, input);
  }

  [[nodiscard]] std::string state() const {
    return recover::read_state(workspace_ / recover::DB_NAME);
  }
  [[nodiscard]] std::string database_bytes() const {
    return corvane::testing::read_file(workspace_ / recover::DB_NAME);
  }

  void editor_running() const { corvane::testing::write_file(running_, ""); }

  corvane::testing::TempDir tmp_;
  corvane::testing::FakePs fake_;
  fs::path running_ = tmp_ / "editor-running";
  fs::path scratch_ = tmp_ / "scratch";
  fs::path root_;
  fs::path workspace_;
  fs::path folder_;
};

Json json_line(const ToolResult& result) {
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line";
  return recover::load_json(result.out.substr(0, result.out.size() - 1));
}

TEST_F(CliTest, CheckPassesOnlyWhileTheEditorIsClosed) {
  const ToolResult passed = tool({"check", "--json"});
  EXPECT_EQ(passed.exit_code, 0);
  EXPECT_EQ(passed.out, "{\"closed\":true}\n");
  editor_running();
  const ToolResult refused_run = tool({"check"});
  EXPECT_EQ(refused_run.exit_code, 1);
  EXPECT_EQ(refused_run.out, "");
  EXPECT_TRUE(refused_run.err.starts_with(REFUSED)) << refused_run.err;
}

TEST_F(CliTest, DiscoverListsTheCandidateInBothForms) {
  // A second workspace whose histories are all short.
  gui::testing::RecoverableWorkspace small;
  small.id = std::string(32, 'b');
  small.exchanges = 3;
  small.summary_at = 1;
  small.workspace_json = gui::testing::folder_json("file:///home/me/small");
  static_cast<void>(gui::testing::make_recoverable_workspace(root_, small));

  const ToolResult text = tool({"discover", "--storage-root", root_.string(), "--threshold", "20"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_TRUE(text.out.starts_with("1 recovery candidates · 1 other workspaces hidden\n"))
      << text.out;
  EXPECT_NE(text.out.find(workspace_.string()), std::string::npos);
  EXPECT_EQ(text.out.find((root_ / small.id).string()), std::string::npos);
  EXPECT_NE(text.out.find("Recovery candidate"), std::string::npos);

  const ToolResult all =
      tool({"discover", "--storage-root", root_.string(), "--threshold", "20", "--all", "--json"});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  const Json listing = json_line(all);
  const recover::JsonArray& rows = *listing.find("workspaces")->as_array();
  ASSERT_EQ(rows.size(), 2U);
  // The window's order: the candidate first.
  EXPECT_EQ(*rows[0].find("workspace_storage"), Json(workspace_.string()));
  EXPECT_EQ(*rows[0].find("status"), Json("large"));
  EXPECT_EQ(*rows[0].find("largest_history"), Json(30));
  EXPECT_EQ(*rows[1].find("status"), Json("short"));
  EXPECT_EQ(*listing.find("candidates"), Json(1));
}

TEST_F(CliTest, ScanListsEveryConversationWithItsFullIdentifier) {
  const ToolResult text = tool({"scan", workspace_.string(), "--threshold", "20"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find(std::string(SOURCE) + "  " + std::string(SOURCE).substr(0, 8)),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("stored history: 30 — LARGE (heuristic only)"), std::string::npos);
  // Never a title.
  EXPECT_EQ(text.out.find("Release checklist"), std::string::npos);

  const Json listing = json_line(tool({"scan", workspace_.string(), "--json"}));
  const recover::JsonArray& conversations = *listing.find("conversations")->as_array();
  ASSERT_EQ(conversations.size(), 3U);
  bool found = false;
  for (const Json& conversation : conversations) {
    if (*conversation.find("conversation") != Json(SOURCE)) continue;
    found = true;
    EXPECT_EQ(*conversation.find("history_count"), Json(30));
    EXPECT_EQ(*conversation.find("large"), Json(false));  // below the default threshold
  }
  EXPECT_TRUE(found);
}

TEST_F(CliTest, PreviewWritesNothing) {
  const std::string before = database_bytes();
  const ToolResult text =
      tool({"preview", workspace_.string(), std::string(SOURCE), "--backup-folder",
            folder_.string()});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("Conversation UUID: " + std::string(SOURCE)), std::string::npos);
  EXPECT_NE(text.out.find("subsequent exchanges"), std::string::npos);
  const Json plan = json_line(tool({"preview", workspace_.string(), std::string(SOURCE),
                                    "--backup-folder", folder_.string(), "--json"}));
  EXPECT_EQ(*plan.find("plan")->find("conversation"), Json(SOURCE));
  EXPECT_EQ(*plan.find("plan")->find("subsequent_exchanges"), Json(20));
  EXPECT_EQ(database_bytes(), before);
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(CliTest, RecoverAsksAndAnythingButYesChangesNothing) {
  const std::string before = database_bytes();
  for (const std::string answer : {"n\n", "\n", "", "yes please\n", "nope\n"}) {
    const ToolResult run = tool({"recover", workspace_.string(), std::string(SOURCE),
                                 "--backup-folder", folder_.string()},
                                answer);
    EXPECT_EQ(run.exit_code, 1) << answer;
    EXPECT_EQ(run.out, "") << answer;
    EXPECT_NE(run.err.find("Back up and recover this conversation? [y/N] "), std::string::npos);
    EXPECT_TRUE(run.err.ends_with(refused(NOT_CONFIRMED))) << run.err;
  }
  EXPECT_EQ(database_bytes(), before);
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(CliTest, RecoverThenUndoBringsBackTheOriginalRow) {
  const std::string original = state();
  const ToolResult recovered = tool(
      {"recover", workspace_.string(), std::string(SOURCE), "--backup-folder", folder_.string(),
       "--yes", "--json"});
  ASSERT_EQ(recovered.exit_code, 0) << recovered.err;
  const Json result = json_line(recovered);
  const fs::path backup = *result.find("backup_directory")->as_text();
  EXPECT_EQ(backup.parent_path(), folder_ / ".quarantine-backups");
  EXPECT_TRUE(fs::is_directory(backup / "corvane-kv-store"));
  EXPECT_EQ(*result.find("undo_available"), Json(true));
  EXPECT_NE(state(), original);
  const std::string recovered_bytes = database_bytes();

  // A dry run verifies and changes nothing.
  const std::vector<std::string> undo = {"undo", workspace_.string(), std::string(SOURCE),
                                         backup.string()};
  const ToolResult dry = tool(undo);
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.out.find("--apply"), std::string::npos);
  EXPECT_EQ(database_bytes(), recovered_bytes);

  std::vector<std::string> apply = undo;
  apply.push_back("--apply");
  apply.push_back("--json");
  const ToolResult undone = tool(apply);
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(*json_line(undone).find("operation"), Json("context"));
  EXPECT_EQ(state(), original);

  // Twice is refused: the row is no longer the recovered one.
  const ToolResult again = tool(apply);
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, refused("Current native state is not the exact replacement value."));
}

TEST_F(CliTest, UndoesAQuarantineMadeByTheQuarantineProgram) {
  const std::string original = state();
  recover::RunArguments quarantine;
  quarantine.workspace_storage = workspace_.string();
  quarantine.conversation = std::string(SOURCE);
  quarantine.backup_root = (tmp_ / "quarantines").string();
  quarantine.apply = true;
  fs::create_directory(quarantine.backup_root.value());
  fs::permissions(quarantine.backup_root.value(), fs::perms::owner_all);
  const std::string outcome = corvane::testing::outcome_with_path(fake_.search_path(), [&] {
    const Json result = recover::run(quarantine);
    corvane::testing::write_file(tmp_ / "backup-path", *result.find("backup_directory")->as_text());
  });
  ASSERT_EQ(outcome, corvane::testing::OUTCOME_PASSED);
  const std::string backup = corvane::testing::read_file(tmp_ / "backup-path");
  EXPECT_NE(state(), original);

  const ToolResult undone =
      tool({"undo", workspace_.string(), std::string(SOURCE), backup, "--apply", "--json"});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(*json_line(undone).find("operation"), Json("quarantine"));
  EXPECT_EQ(state(), original);
}

// Every refusal reaches standard error as one fixed sentence, with nothing on
// standard output, and changes nothing.
TEST_F(CliTest, RefusalsAreOneSentenceOnStandardError) {
  const std::string before = database_bytes();
  struct Case {
    std::vector<std::string> arguments;
    std::string sentence;
  };
  const std::string source(SOURCE);
  const std::vector<Case> cases = {
      {{"scan", workspace_.string(), "--threshold", "0"}, "Threshold must be a positive integer."},
      {{"discover", "--storage-root", (tmp_ / "missing").string()},
       "Workspace storage root is missing."},
      {{"preview", workspace_.string(), "not-a-uuid", "--backup-folder", folder_.string()},
       "Select a scanned conversation."},
      {{"preview", workspace_.string(), source, "--backup-folder", (root_ / "inside").string()},
       "Backup path must be outside the active workspace storage directory."},
      {{"undo", workspace_.string(), source, (tmp_ / "no-backup").string()}, ""},
  };
  for (const Case& refusal : cases) {
    const ToolResult run = tool(refusal.arguments);
    EXPECT_EQ(run.exit_code, 1) << refusal.arguments[0];
    EXPECT_EQ(run.out, "") << refusal.arguments[0];
    if (refusal.sentence.empty()) {
      EXPECT_TRUE(run.err.starts_with(REFUSED)) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    } else {
      EXPECT_EQ(run.err, refused(refusal.sentence)) << refusal.arguments[0];
    }
  }
  editor_running();
  const ToolResult guarded = tool({"scan", workspace_.string()});
  EXPECT_EQ(guarded.exit_code, 1);
  EXPECT_TRUE(guarded.err.starts_with(REFUSED));
  EXPECT_EQ(database_bytes(), before);
}

TEST_F(CliTest, BadCommandLinesExitTwoBeforeReadingAnything) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"unknown"},
      {"scan"},
      {"scan", workspace_.string(), "--threshold", "marker-7f3a"},
      {"preview", workspace_.string(), std::string(SOURCE)},
      {"recover", workspace_.string()},
      {"undo", workspace_.string(), std::string(SOURCE)},
      {"check", "--marker-7f3a"},
  };
  editor_running();  // would refuse with status 1 if anything ran
  for (const std::vector<std::string>& arguments : cases) {
    const ToolResult run = tool(arguments);
    EXPECT_EQ(run.exit_code, 2) << (arguments.empty() ? "" : arguments[0]);
    EXPECT_EQ(run.out, "");
    // The usage, never the arguments given.
    EXPECT_NE(run.err.find("Usage:"), std::string::npos);
    EXPECT_EQ(run.err.find("marker-7f3a"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane::cli
