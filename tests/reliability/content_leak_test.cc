// No refusal quotes content: every refusal path reachable from the command lines
// (corvane-quarantine and corvane-recover) and from the context transactions
// (through the test driver, which prints the RecoveryError's sentence exactly as
// the window's status shows it) runs on inputs that carry a marker text in
// conversation titles, messages, paths and file names, and neither standard output
// nor standard error may hold the marker.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "context_plan/plan_support.h"
#include "recover/base/json.h"
#include "recover/workspace_paths.h"
#include "reliability/transaction_tool.h"
#include "support/leveldb_store.h"
#include "support/temp_dir.h"
#include "support/workspace_builder.h"

namespace corvane::reliability {
namespace {

namespace fs = std::filesystem;
using context_plan::testing::MARKER;

const std::string MARK(MARKER);
const std::string UNKNOWN_CONVERSATION = "44444444-4444-4444-8444-444444444444";

struct LeakCase {
  const char* name;
  Kind kind;
  // Changes the fresh workspace copy (whose paths all hold the marker) and returns
  // the command line to run.
  std::function<std::vector<std::string>(const Workbench&, const Layout&)> prepare;
};

// `command` with the value after `option` replaced by `value`.
[[nodiscard]] std::vector<std::string> with_option(std::vector<std::string> command,
                                                   const std::string& option,
                                                   const std::string& value) {
  // The bound `i + 1 < size` only rewrites an option that has a value after it, and it cannot
  // underflow on an empty command. Every occurrence is replaced, and an absent option leaves the
  // command unchanged. Example: {"p", "--conversation", "a"} with "--conversation" and MARK
  // becomes {"p", "--conversation", MARK}.
  for (std::size_t i = 0; i + 1 < command.size(); ++i) {
    if (command[i] == option) command[i + 1] = value;
  }
  return command;
}

// The driver's command with argument `index` (after the program) replaced.
[[nodiscard]] std::vector<std::string> with_argument(std::vector<std::string> command,
                                                     std::size_t index, const std::string& value) {
  // at() throws std::out_of_range when the driver's command is shorter than expected, so a case
  // fails loudly instead of writing past the end. Index 0 is the program.
  command.at(index) = value;
  return command;
}

[[nodiscard]] fs::path marked_folder(const Layout& layout) {
  // The folder name holds the marker, so any refusal that quotes the folder path would fail the
  // test.
  const fs::path folder = layout.backups / ("quarantine-" + MARK);
  fs::create_directories(folder);
  // Both the backup root and the folder are narrowed to owner-only access (0700), replacing
  // whatever bits creation left.
  fs::permissions(layout.backups, fs::perms::owner_all);
  fs::permissions(folder, fs::perms::owner_all);
  return folder;
}

void write_private(const fs::path& file, const std::string& content) {
  testing::write_file(file, content);
  // The file is left readable and writable by its owner alone (0600).
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

void put_kv(const Layout& layout, const std::string& key, const std::string& value) {
  testing::LevelDbStore store(layout.kv);
  store.put(key, value);
  // The store is closed before returning, which releases LevelDB's lock, so the program run
  // afterwards can open the same directory.
  store.close();
}

// corvane-recover with `arguments`.
[[nodiscard]] std::vector<std::string> recover_command(std::vector<std::string> arguments) {
  // The binary is prepended, so arguments[0] becomes the subcommand and the whole vector is a
  // complete command line.
  arguments.insert(arguments.begin(), CORVANE_RECOVER_BINARY);
  return arguments;
}

const std::vector<LeakCase>& leak_cases() {
  // A function-local static is built once on first call, which keeps the reference passed to
  // ValuesIn valid for the whole run.
  static const std::vector<LeakCase> cases = {
      {"QuarantineConversationIsMarker", Kind::Quarantine,
       [](const Workbench& bench, const Layout& layout) {
         // apply_command yields a command that would otherwise succeed, so only the replaced value
         // can cause the refusal.
         return with_option(bench.apply_command(layout), "--conversation", MARK);
       }},
      {"QuarantineUnknownConversation", Kind::Quarantine,
       [](const Workbench& bench, const Layout& layout) {
         return with_option(bench.apply_command(layout), "--conversation", UNKNOWN_CONVERSATION);
       }},
      {"QuarantineMissingWorkspace", Kind::Quarantine,
       [](const Workbench& bench, const Layout& layout) {
         // This sibling of the workspace is never created, so the storage path both is missing and
         // holds the marker.
         return with_option(bench.apply_command(layout), "--workspace-storage",
                            (layout.workspace.parent_path() / MARK).string());
       }},
      {"QuarantineBackupRootInsideWorkspace", Kind::Quarantine,
       [](const Workbench& bench, const Layout& layout) {
         // This backup root lies inside the workspace itself, and its last component is the
         // marker.
         return with_option(bench.apply_command(layout), "--backup-root",
                            (layout.workspace / MARK).string());
       }},
      {"QuarantineUnknownOption", Kind::Quarantine,
       [](const Workbench& bench, const Layout& layout) {
         std::vector<std::string> command = bench.apply_command(layout);
         // The unknown option's own name is the marker, so echoing the bad option back would leak
         // it.
         command.push_back("--" + MARK);
         return command;
       }},
      {"QuarantineMalformedRow", Kind::Quarantine,
       [](const Workbench& bench, const Layout& layout) {
         // The row text lacks its closing brace, so it is not valid JSON, and the marker sits
         // inside the unparsed string.
         testing::set_state(layout.workspace / recover::DB_NAME,
                            R"({"webviewState":")" + MARK + R"(")");
         return bench.apply_command(layout);
       }},
      {"QuarantineCompanionFile", Kind::Quarantine,
       [](const Workbench& bench, const Layout& layout) {
         // A journal file beside the database, holding the marker, is the companion file this case
         // depends on.
         testing::write_file(layout.workspace / "state.vscdb-journal", MARK);
         return bench.apply_command(layout);
       }},
      {"QuarantineRestoreFromNonBackup", Kind::Quarantine,
       [](const Workbench& bench, const Layout& layout) {
         const fs::path folder = marked_folder(layout);
         // The manifest is valid JSON whose only key is the marker, in a folder the program never
         // wrote.
         write_private(folder / "manifest.json", R"({")" + MARK + R"(":1})");
         return bench.restore_command(layout, folder, true);
       }},
      {"QuarantineRestoreFromMissingFolder", Kind::Quarantine,
       [](const Workbench& bench, const Layout& layout) {
         // The restore source is never created and its name is the marker.
         return bench.restore_command(layout, layout.backups / MARK, true);
       }},
      {"ContextKvEntryNamedMarker", Kind::Context,
       [](const Workbench& bench, const Layout& layout) {
         // The store directory gets a stray entry whose name and content are both the marker.
         testing::write_file(layout.kv / MARK, MARK);
         return bench.apply_command(layout);
       }},
      {"ContextReplacementIsMarker", Kind::Context,
       [](const Workbench& bench, const Layout& layout) {
         // Argument 4, counted from the program at 0, is replaced by the marker.
         return with_argument(bench.apply_command(layout), 4, MARK);
       }},
      {"ContextUnknownConversation", Kind::Context,
       [](const Workbench& bench, const Layout& layout) {
         return with_argument(bench.apply_command(layout), 3, UNKNOWN_CONVERSATION);
       }},
      {"ContextWithoutKvStore", Kind::Context,
       [](const Workbench& bench, const Layout& layout) {
         // The whole store directory is deleted before the transaction runs.
         fs::remove_all(layout.kv);
         return bench.apply_command(layout);
       }},
      {"ContextMalformedHistoryRecord", Kind::Context,
       [](const Workbench& bench, const Layout& layout) {
         // The history key of the source conversation gets a record that is well-formed JSON, with
         // the marker as its chatHistoryJson text.
         put_kv(layout, "history:" + std::string(context_plan::testing::SOURCE),
                R"({"chatHistoryJson":")" + MARK + R"("})");
         return bench.apply_command(layout);
       }},
      {"ContextBackupRootInsideWorkspace", Kind::Context,
       [](const Workbench& bench, const Layout& layout) {
         // Argument 5 becomes a path inside the workspace whose last component is the marker.
         return with_argument(bench.apply_command(layout), 5, (layout.workspace / MARK).string());
       }},
      {"ContextRestoreFromNonBackup", Kind::Context,
       [](const Workbench& bench, const Layout& layout) {
         const fs::path folder = marked_folder(layout);
         write_private(folder / "manifest.json", R"({")" + MARK + R"(":1})");
         return bench.restore_command(layout, folder, true);
       }},
      {"ContextRestoreAfterTheRowChanged", Kind::Context,
       [](const Workbench& bench, const Layout& layout) {
         // A real apply runs first and returns the folder it wrote. The row is then replaced with
         // valid JSON holding the marker, so the restore sees a row that differs from the one it
         // recorded.
         const fs::path folder = bench.apply_fully(layout, layout.backups.parent_path());
         testing::set_state(layout.workspace / recover::DB_NAME,
                            R"({"webviewState":")" + MARK + R"("})");
         return bench.restore_command(layout, folder, true);
       }},
      {"RecoverScanOfMalformedState", Kind::Context,
       [](const Workbench&, const Layout& layout) {
         // The same unterminated row as the quarantine case, this time reached through the recover
         // scan.
         testing::set_state(layout.workspace / recover::DB_NAME,
                            R"({"webviewState":")" + MARK + R"(")");
         return recover_command({"scan", layout.workspace.string()});
       }},
      {"RecoverPreviewConversationIsMarker", Kind::Context,
       [](const Workbench&, const Layout& layout) {
         // The conversation argument is the marker itself.
         return recover_command({"preview", layout.workspace.string(), MARK, "--backup-folder",
                                 layout.backups.string()});
       }},
      {"RecoverPreviewFolderInsideWorkspace", Kind::Context,
       [](const Workbench&, const Layout& layout) {
         return recover_command({"preview", layout.workspace.string(),
                                 conversation_of(Kind::Context), "--backup-folder",
                                 (layout.workspace / MARK).string()});
       }},
      {"RecoverUndoFromNonBackup", Kind::Context,
       [](const Workbench&, const Layout& layout) {
         // The same non-backup folder as the quarantine and context restore cases, this time
         // reached through recover's undo with --apply.
         const fs::path folder = marked_folder(layout);
         write_private(folder / "manifest.json", R"({")" + MARK + R"(":1})");
         return recover_command({"undo", layout.workspace.string(), conversation_of(Kind::Context),
                                 folder.string(), "--apply"});
       }},
  };
  return cases;
}

// Names the case in test listings instead of its bytes.
void PrintTo(const LeakCase& leak, std::ostream* out) { *out << leak.name; }

// The fixture is empty; each parameter carries its whole setup in prepare.
class ContentLeakTest : public ::testing::TestWithParam<LeakCase> {};

TEST_P(ContentLeakTest, RefusalQuotesNoMarker) {
  const LeakCase& leak = GetParam();
  const Workbench bench(leak.kind);
  const testing::TempDir dir;
  // The copy is placed under a directory named with the marker, so every path in the layout holds
  // it, just as LeakCase's prepare expects.
  const fs::path marked = dir / ("workspaces-" + MARK);
  fs::create_directories(marked);
  const Layout layout = bench.copy_to(marked);
  const std::vector<std::string> command = leak.prepare(bench, layout);

  const corvane::testing::ToolResult result = bench.run(command, dir.path());
  // The refusal text is stored in the test report, so its wording can be read even when the test
  // passes.
  RecordProperty("refusal", result.err);
  // A nonzero exit and a non-empty stderr show that a refusal was actually reached. Without them,
  // a case that silently succeeded would pass the marker checks with nothing printed.
  EXPECT_NE(result.exit_code, 0);
  EXPECT_FALSE(result.err.empty());
  EXPECT_EQ(result.out.find(MARK), std::string::npos) << result.out;
  EXPECT_EQ(result.err.find(MARK), std::string::npos) << result.err;
}

// A whole recovery through corvane-recover on a workspace whose titles, messages
// and summaries hold the marker (its paths do not: the programs print the backup
// folder they wrote on purpose): scan, preview, recover and undo print none of it.
TEST(CommandLineLeakTest, AWholeRecoveryPrintsNoContent) {
  const Workbench bench(Kind::Context);
  const testing::TempDir dir;
  // This copy goes straight into the temporary directory, so no path holds the marker and printed
  // paths are allowed.
  const Layout layout = bench.copy_to(dir.path());
  const std::string workspace = layout.workspace.string();
  const std::string conversation = conversation_of(Kind::Context);
  fs::create_directories(layout.backups);
  // Only the backup root exists; the "recovery" folder under it is left for the program to create.
  const std::string folder = (layout.backups / "recovery").string();
  // Each step must exit with 0 and print no marker on either stream; its stdout is returned for
  // the caller.
  const auto run = [&](const std::vector<std::string>& arguments) {
    const corvane::testing::ToolResult result = bench.run(recover_command(arguments), dir.path());
    EXPECT_EQ(result.exit_code, 0) << arguments.front() << ": " << result.err;
    EXPECT_EQ(result.out.find(MARK), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find(MARK), std::string::npos) << result.err;
    return result.out;
  };
  // If the original row lacked the marker, the absence checks below would prove nothing, so the
  // test stops here.
  ASSERT_TRUE(bench.original().find(MARK) != std::string::npos);
  static_cast<void>(run({"scan", workspace}));
  static_cast<void>(run({"scan", workspace, "--json"}));
  static_cast<void>(run({"preview", workspace, conversation, "--backup-folder", folder}));
  const std::string record =
      run({"recover", workspace, conversation, "--backup-folder", folder, "--yes", "--json"});
  ASSERT_FALSE(record.empty());
  const recover::Json printed = recover::load_json(record);
  // find returns null when the key is absent, and as_text returns null when the value is not text,
  // so both are checked before dereferencing.
  const recover::Json* backup = printed.find("backup_directory");
  ASSERT_NE(backup, nullptr) << record;
  ASSERT_NE(backup->as_text(), nullptr) << record;
  static_cast<void>(run({"undo", workspace, conversation, *backup->as_text(), "--apply"}));
  // After undo, the row read as the editor would must equal the original exactly.
  EXPECT_EQ(open_as_editor(layout.workspace / recover::DB_NAME).row, bench.original());
}

// Each test is named after its case's name, so those names must be unique and valid in a test
// name.
INSTANTIATE_TEST_SUITE_P(Refusals, ContentLeakTest, ::testing::ValuesIn(leak_cases()),
                         [](const ::testing::TestParamInfo<LeakCase>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
}  // namespace corvane::reliability
