// End-to-end tests of the built corvane-recover program against real workspaces (a
// state.vscdb and a KV store written by the LevelDB library), with a fake `ps`
// first on PATH standing in for the process listing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/shell_word.h"
#include "recover/base/json.h"
#include "recover/base/path_text.h"
#include "recover/base/utf8.h"
#include "recover/state_db.h"
#include "recover/workspace_paths.h"
#include "support/escaped_path.h"
#include "support/fake_ps.h"
#include "support/recovery_workspace.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using corvane::testing::SOURCE;
using corvane::testing::ToolResult;
using corvane::testing::ToolRun;
using recover::Json;

// Both paths come from build definitions, so the tests run the programs that were just built.
const fs::path PROGRAM = CORVANE_RECOVER_BINARY;
const fs::path QUARANTINE_PROGRAM = CORVANE_QUARANTINE_BINARY;
constexpr std::string_view REFUSED = "Recovery refused: ";

// The full standard-error text of a refusal: the fixed prefix, the sentence and one newline.
std::string refused(std::string_view sentence) {
  return std::string(REFUSED) + std::string(sentence) + "\n";
}

class CliTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary home holding the data root, with a backup folder beside it
  // that is not created yet.
  void SetUp() override { lay_out(tmp_.path(), tmp_ / "backups"); }

  // The fake `ps`, and a data root below `home` whose workspace storage root holds
  // the recoverable workspace; `folder` is the backup folder the tests choose.
  void lay_out(const fs::path& home, const fs::path& folder) {
    // The fake ps lists a process named code only while the running_ file exists, so
    // editor_running() makes the editor look open without starting anything.
    fake_.write("ps", "if [ -e '" + running_.string() +
                          "' ]; then printf 'init\\ncode\\n'; else printf 'init\\nbash\\n'; fi");
    root_ = home / "User" / "workspaceStorage";
    fs::create_directories(root_);
    corvane::testing::RecoverableWorkspace options;
    // Thirty exchanges with a summary at the tenth; the preview test expects 20 subsequent
    // exchanges, and discover at threshold 20 marks this workspace large.
    options.exchanges = 30;
    options.summary_at = 10;
    workspace_ = corvane::testing::make_recoverable_workspace(root_, options);
    folder_ = folder;
    fs::create_directory(scratch_);
  }

  [[nodiscard]] ToolResult tool(std::vector<std::string> arguments, std::string input = {}) const {
    ToolRun run;
    run.arguments = std::move(arguments);
    run.search_path = fake_.search_path();
    // Commands run from scratch_ with the fake ps first on PATH, and the input string is fed to
    // standard input.
    return corvane::testing::run_tool(PROGRAM, run, scratch_, input);
  }

  // The row's text, for checking what a command changed, while database_bytes compares the raw
  // file, to show nothing was written at all.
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
  // JSON output must be one line: its only newline is the last character.
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line";
  return recover::load_json(result.out.substr(0, result.out.size() - 1));
}

TEST_F(CliTest, CheckPassesOnlyWhileTheEditorIsClosed) {
  // When the check passes, its JSON output is exactly {"closed":true} followed by a newline.
  const ToolResult passed = tool({"check", "--json"});
  EXPECT_EQ(passed.exit_code, 0);
  EXPECT_EQ(passed.out, "{\"closed\":true}\n");
  editor_running();
  // Once the editor appears open, the check exits 1 with nothing on standard output.
  const ToolResult refused_run = tool({"check"});
  EXPECT_EQ(refused_run.exit_code, 1);
  EXPECT_EQ(refused_run.out, "");
  EXPECT_TRUE(refused_run.err.starts_with(REFUSED)) << refused_run.err;
}

TEST_F(CliTest, DiscoverListsTheCandidateInBothForms) {
  // A second workspace whose histories are all short.
  corvane::testing::RecoverableWorkspace small;
  small.id = std::string(32, 'b');
  small.exchanges = 3;
  small.summary_at = 1;
  // A folder of its own, so the two workspaces differ in their metadata as well as their
  // identifiers.
  small.workspace_json = corvane::testing::folder_json("file:///home/me/small");
  static_cast<void>(corvane::testing::make_recoverable_workspace(root_, small));

  // With threshold 20 the small workspace (3 exchanges) is not a candidate, so it is hidden from
  // the text listing and counted in the first line.
  const ToolResult text = tool({"discover", "--storage-root", root_.string(), "--threshold", "20"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_TRUE(text.out.starts_with("1 recovery candidate · 1 other workspace hidden\n"))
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
  // The scan line gives the full identifier, two spaces, then its first eight characters.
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
  // The text form names the conversation in full and reports the subsequent exchanges.
  const ToolResult text = tool(
      {"preview", workspace_.string(), std::string(SOURCE), "--backup-folder", folder_.string()});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("Conversation UUID: " + std::string(SOURCE)), std::string::npos);
  EXPECT_NE(text.out.find("subsequent exchanges"), std::string::npos);
  const Json plan = json_line(tool({"preview", workspace_.string(), std::string(SOURCE),
                                    "--backup-folder", folder_.string(), "--json"}));
  EXPECT_EQ(*plan.find("plan")->find("conversation"), Json(SOURCE));
  EXPECT_EQ(*plan.find("plan")->find("subsequent_exchanges"), Json(20));
  EXPECT_EQ(database_bytes(), before);
  // Besides the database bytes, the backup folder must not have been created.
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(CliTest, RecoverAsksAndAnythingButYesChangesNothing) {
  const std::string before = database_bytes();
  // Only a plain yes is accepted: a no, an empty line, end of input with no line, and answers that
  // merely start with yes or n are all refused.
  for (const std::string answer : {"n\n", "\n", "", "yes please\n", "nope\n"}) {
    const ToolResult run = tool(
        {"recover", workspace_.string(), std::string(SOURCE), "--backup-folder", folder_.string()},
        answer);
    EXPECT_EQ(run.exit_code, 1) << answer;
    EXPECT_EQ(run.out, "") << answer;
    // The prompt goes to standard error, which keeps standard output empty for anything that reads
    // it.
    EXPECT_NE(run.err.find("Back up and recover this conversation? [y/N] "), std::string::npos);
    EXPECT_TRUE(run.err.ends_with(refused(NOT_CONFIRMED))) << run.err;
  }
  EXPECT_EQ(database_bytes(), before);
  EXPECT_FALSE(fs::exists(folder_));
}

// The folders that hold the data root and the backups, named in UTF-8, in Latin-1
// (not UTF-8) and in plain ASCII. Every path in a JSON output is text, each byte
// that does not decode as U+DC80 + byte; the tests read a path back the way a
// script does (escaped_path()) and give its bytes to the next command. The text
// output shows a path's own bytes, quoted for a shell (shell_path()).
struct FolderNames {
  const char* name;
  std::string home;    // the folder holding the data root
  std::string folder;  // the backup folder
};

// Test names show the case's name, not its bytes.
void PrintTo(const FolderNames& names, std::ostream* out) { *out << names.name; }

class FolderNamesTest : public CliTest, public ::testing::WithParamInterface<FolderNames> {
 protected:
  // Both the data root's home and the backup folder are named by the case, so every path printed
  // passes through such a name.
  void SetUp() override { lay_out(tmp_ / GetParam().home, tmp_ / GetParam().folder); }

  [[nodiscard]] ToolResult quarantine_tool(std::vector<std::string> arguments) const {
    ToolRun run;
    run.arguments = std::move(arguments);
    run.search_path = fake_.search_path();
    // The quarantine program is run with the same fake ps and working folder but no input.
    return corvane::testing::run_tool(QUARANTINE_PROGRAM, run, scratch_);
  }
};

INSTANTIATE_TEST_SUITE_P(Names, FolderNamesTest,
                         ::testing::Values(FolderNames{"Plain", "home", "backups"},
                                           FolderNames{"Utf8", "Jos\xC3\xA9", "Sicherung-\xC3\xA4"},
                                           FolderNames{"Latin1", "Jos\xE9", "Sicherung-\xE4"}),
                         [](const ::testing::TestParamInfo<FolderNames>& names) {
                           // The case's plain name becomes the test name, since the folder bytes
                           // themselves could not serve as one.
                           return std::string(names.param.name);
                         });

// Every text member of `value`, at any depth, named `name`.
void texts_named(const Json& value, std::string_view name, std::vector<std::string>& found) {
  // Arrays and objects are both searched, and a member that matched is searched into as well, so
  // nested members with the same name are all collected.
  if (const recover::JsonArray* items = value.as_array()) {
    for (const Json& item : *items) texts_named(item, name, found);
  }
  if (const recover::JsonObject* members = value.as_object()) {
    for (const recover::JsonMember& member : *members) {
      if (member.name == name && member.value.as_text() != nullptr) {
        found.push_back(*member.value.as_text());
      }
      texts_named(member.value, name, found);
    }
  }
}

TEST_P(FolderNamesTest, ReadOnlyCommandsWriteEachPathAsText) {
  // The preview case expects the backup root under the chosen folder, which the preview names but
  // does not create.
  const fs::path backup_root = folder_ / ".quarantine-backups";
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, fs::path> paths;  // JSON member name -> the path it names
    std::string text;                       // a line of the text output
  };
  const std::string source(SOURCE);
  const std::vector<Case> cases = {
      {{"discover", "--storage-root", root_.string(), "--all"},
       {{"storage_root", root_}, {"workspace_storage", workspace_}},
       shell_path(workspace_)},
      {{"scan", workspace_.string()},
       {{"workspace_storage", workspace_}},
       "Workspace storage: " + shell_path(workspace_) + "\n"},
      {{"preview", workspace_.string(), source, "--backup-folder", folder_.string()},
       {{"workspace_storage", workspace_}, {"backup_root", backup_root}},
       "Private backup root: " + shell_path(backup_root) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const ToolResult text = tool(c.arguments);
    ASSERT_EQ(text.exit_code, 0) << text.err;
    // The text output must be valid UTF-8 even when a folder name is not.
    EXPECT_TRUE(recover::utf8::valid(text.out, true));
    EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;

    std::vector<std::string> arguments = c.arguments;
    arguments.emplace_back("--json");
    const ToolResult json = tool(arguments);
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const Json line = json_line(json);
    // Each named member must occur at least once, and every occurrence must decode back to the
    // exact bytes of the path.
    for (const auto& [name, path] : c.paths) {
      std::vector<std::string> found;
      texts_named(line, name, found);
      EXPECT_FALSE(found.empty()) << name;
      for (const std::string& found_text : found) {
        EXPECT_EQ(corvane::testing::escaped_path(found_text), path) << name;
      }
    }
  }
  // None of the read-only commands created the backup folder.
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_P(FolderNamesTest, RecoverThenUndoBringsBackTheOriginalRow) {
  const std::string original = state();
  const ToolResult recovered = tool({"recover", workspace_.string(), std::string(SOURCE),
                                     "--backup-folder", folder_.string(), "--yes", "--json"});
  ASSERT_EQ(recovered.exit_code, 0) << recovered.err;
  const Json result = json_line(recovered);
  // The JSON path is read back the way a script would, so the bytes given to undo come from the
  // program's own output.
  const fs::path backup =
      corvane::testing::escaped_path(*result.find("backup_directory")->as_text());
  // A recovery places its backup one level down, inside .quarantine-backups under the chosen
  // folder.
  EXPECT_EQ(backup.parent_path(), folder_ / ".quarantine-backups");
  EXPECT_TRUE(fs::is_directory(backup / "corvane-kv-store"));
  // The nested result repeats the backup directory exactly as the top level gives it.
  EXPECT_EQ(*result.find("result")->find("backup_directory"), *result.find("backup_directory"));
  EXPECT_EQ(
      corvane::testing::escaped_path(*result.find("result")->find("workspace_storage")->as_text()),
      workspace_);
  EXPECT_EQ(*result.find("undo_available"), Json(true));
  EXPECT_NE(state(), original);
  const std::string recovered_bytes = database_bytes();

  // A dry run verifies and changes nothing.
  const std::vector<std::string> undo = {"undo", workspace_.string(), std::string(SOURCE),
                                         backup.string()};
  // Without --apply, undo verifies the backup, suggests the --apply form and leaves the database
  // untouched.
  const ToolResult dry = tool(undo);
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.out.find("--apply"), std::string::npos);
  EXPECT_EQ(database_bytes(), recovered_bytes);

  std::vector<std::string> apply = undo;
  apply.push_back("--apply");
  const ToolResult undone = tool(apply);
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_TRUE(recover::utf8::valid(undone.out, true));
  EXPECT_NE(undone.out.find("Backup kept at: " + shell_path(backup) + "\n"), std::string::npos)
      << undone.out;
  // After undo the row's text equals what it was before the recovery.
  EXPECT_EQ(state(), original);

  // Twice is refused: the row is no longer the recovered one.
  apply.push_back("--json");
  const ToolResult again = tool(apply);
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, refused("Current native state is not the exact replacement value."));
}

// The arguments that bash gives a command line printed after `lead` in `out`, the
// program's name dropped.
std::vector<std::string> pasted(const std::string& out, const std::string& lead,
                                const fs::path& scratch) {
  // The lead must appear in the output; when it does not, no arguments come back and the caller's
  // comparison fails.
  const std::size_t at = out.find(lead);
  if (at == std::string::npos) return {};
  const std::size_t start = at + lead.size();
  // The command is the rest of the line after the lead, up to the next newline or the end of the
  // output.
  const std::string line = out.substr(start, out.find('\n', start) - start);
  ToolRun run;
  // bash splits the pasted words as a shell would, and printf '%s\0' writes each one followed by a
  // NUL, so words with spaces or any bytes survive; for example "undo '/a b' x" gives "undo", "/a
  // b" and "x".
  run.arguments = {"-c", "printf '%s\\0' " + line};
  // A fixed PATH, so that bash and printf are found without the fake ps directory.
  run.search_path = "/usr/bin:/bin";
  const ToolResult result = corvane::testing::run_tool("/bin/bash", run, scratch);
  std::vector<std::string> arguments;
  std::string_view rest = result.out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    arguments.emplace_back(rest.substr(0, end));
    // Each word ends with a NUL; if a last piece has none, it is taken whole and the loop ends.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return arguments;
}

// The commands printed for the next step name the workspace and folders by their
// own bytes, so that they work when pasted into a shell.
TEST_P(FolderNamesTest, PrintedCommandsWorkWhenPasted) {
  const std::string source(SOURCE);
  const ToolResult reviewed =
      tool({"preview", workspace_.string(), source, "--backup-folder", folder_.string()});
  ASSERT_EQ(reviewed.exit_code, 0) << reviewed.err;
  // The closing lines name the command; the window's button is not mentioned.
  const std::size_t closing = reviewed.out.find(
      "\nTo back up and create the replacement, run:\n  corvane-recover recover ");
  ASSERT_NE(closing, std::string::npos) << reviewed.out;
  // closing + 48 lies inside the command line, past the heading's own newline, so the next newline
  // found must end the command and be the last character of the output.
  EXPECT_EQ(reviewed.out.find('\n', closing + 48), reviewed.out.size() - 1) << reviewed.out;
  EXPECT_EQ(pasted(reviewed.out, "  corvane-recover ", scratch_),
            (std::vector<std::string>{"recover", workspace_.string(), source, "--backup-folder",
                                      folder_.string()}));
  // The terminal output names the command to run, never the window's button.
  EXPECT_EQ(reviewed.out.find("Click Back up"), std::string::npos);

  const ToolResult recovered =
      tool({"recover", workspace_.string(), source, "--backup-folder", folder_.string(), "--yes"});
  ASSERT_EQ(recovered.exit_code, 0) << recovered.err;
  // The recovery's closing text gives the undo command after this lead.
  const std::vector<std::string> undo =
      pasted(recovered.out, "From a terminal: corvane-recover ", scratch_);
  // Five words: undo, workspace, conversation, backup folder and --apply.
  ASSERT_EQ(undo.size(), 5U) << recovered.out;
  EXPECT_EQ(undo[0], "undo");
  EXPECT_EQ(undo[1], workspace_.string());
  EXPECT_EQ(undo[2], source);
  EXPECT_EQ(fs::path(undo[3]).parent_path(), folder_ / ".quarantine-backups");
  EXPECT_EQ(undo[4], "--apply");
  // Running the words exactly as pasted must succeed.
  const ToolResult undone = tool(undo);
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
}

TEST_P(FolderNamesTest, UndoesAQuarantineMadeByTheQuarantineProgram) {
  const std::string original = state();
  const ToolResult quarantined =
      quarantine_tool({"--workspace-storage", workspace_.string(), "--conversation",
                       std::string(SOURCE), "--backup-root", folder_.string(), "--apply"});
  ASSERT_EQ(quarantined.exit_code, 0) << quarantined.err;
  const Json line = json_line(quarantined);
  const fs::path backup = corvane::testing::escaped_path(*line.find("backup_directory")->as_text());
  // Unlike recover, the quarantine program puts its backup directly in the folder it was given.
  EXPECT_EQ(backup.parent_path(), folder_);
  EXPECT_NE(state(), original);

  const ToolResult undone = tool(
      {"undo", workspace_.string(), std::string(SOURCE), backup.string(), "--apply", "--json"});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  const Json result = json_line(undone);
  // undo recognises that the backup came from the quarantine program and reports it as that
  // operation.
  EXPECT_EQ(*result.find("operation"), Json("quarantine"));
  EXPECT_EQ(*result.find("result")->find("workspace_storage"), *line.find("workspace_storage"));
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
    // With no sentence given, only the prefix and the single line are checked.
    if (refusal.sentence.empty()) {
      EXPECT_TRUE(run.err.starts_with(REFUSED)) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    } else {
      EXPECT_EQ(run.err, refused(refusal.sentence)) << refusal.arguments[0];
    }
  }
  // The editor-running guard is checked last, because once the file exists every later command in
  // this test would be refused.
  editor_running();
  const ToolResult guarded = tool({"scan", workspace_.string()});
  EXPECT_EQ(guarded.exit_code, 1);
  EXPECT_TRUE(guarded.err.starts_with(REFUSED));
  // The raw bytes, compared once after every case, show that no refusal wrote to the database.
  EXPECT_EQ(database_bytes(), before);
}

TEST_F(CliTest, BadCommandLinesExitTwoBeforeReadingAnything) {
  // Missing commands or arguments, an unknown flag, a threshold that is not a number, and flags
  // given a value with "=" all count as bad command lines.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"unknown"},
      {"scan"},
      {"scan", workspace_.string(), "--threshold", "marker-7f3a"},
      {"preview", workspace_.string(), std::string(SOURCE)},
      {"recover", workspace_.string()},
      {"undo", workspace_.string(), std::string(SOURCE)},
      {"check", "--marker-7f3a"},
      // A flag takes no value: none is read as on or off.
      {"check", "--json=marker-7f3a"},
      {"check", "--json="},
      {"discover", "--all=false"},
      {"recover", workspace_.string(), std::string(SOURCE), "--backup-folder", folder_.string(),
       "--yes=true"},
      {"undo", workspace_.string(), std::string(SOURCE), folder_.string(), "--apply=no"},
  };
  // With the editor open, any command that got past parsing would exit 1, so status 2 shows
  // parsing failed before anything was read.
  editor_running();  // would refuse with status 1 if anything ran
  for (const std::vector<std::string>& arguments : cases) {
    const ToolResult run = tool(arguments);
    EXPECT_EQ(run.exit_code, 2) << (arguments.empty() ? "" : arguments[0]);
    EXPECT_EQ(run.out, "");
    // The usage, never the arguments given.
    EXPECT_NE(run.err.find("Usage:"), std::string::npos);
    // The marker shows that the argument text is never repeated back in the usage.
    EXPECT_EQ(run.err.find("marker-7f3a"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane::cli
