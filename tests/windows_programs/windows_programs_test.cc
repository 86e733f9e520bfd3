// The Windows command lines end to end under Wine: corvane-recover.exe and
// corvane-quarantine.exe, as the cross build links them, on the demo data set
// written into the Wine user's APPDATA (real state.vscdb files and KV stores that
// the LevelDB library wrote), with a fake tasklist.exe first on their PATH. Each
// answer is compared with what the Linux programs say about the same files.
//
// Skipped, with a message saying so, when Wine is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/recovery.h"
#include "recover/base/json.h"
#include "support/demo_data.h"
#include "support/fake_ps.h"
#include "support/recovery_workspace.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using recover::Json;

const fs::path WINDOWS_BUILD = CORVANE_WINDOWS_BUILD;
const fs::path LINUX_RECOVER = CORVANE_RECOVER_BINARY;
const fs::path LINUX_QUARANTINE = CORVANE_QUARANTINE_BINARY;
const fs::path WINE = "/usr/lib/wine/wine64";
constexpr std::string_view REFUSED = "Recovery refused: ";
constexpr const char* LARGE_CONVERSATION = "3f2b8c1e-5a4d-4e6f-9b7a-1c2d3e4f5a6b";
constexpr const char* ACL_REFUSAL = "Cannot establish private Windows backup permissions.";
constexpr const char* SYSTEM_ENVIRONMENT =
    "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The Wine prefix of these tests, its drive C: and the fake tasklist.exe.
const fs::path PREFIX = WINDOWS_BUILD / "programs-prefix";
const fs::path DRIVE_C = PREFIX / "drive_c";
const fs::path FAKE_TASKLIST = WINDOWS_BUILD / "fake-tasklist";
// The home folder Wine links the prefix's user folders to.
const fs::path HOME = WINDOWS_BUILD / "programs-home";

// The path `unix` as Wine's Windows programs name it: below the prefix's drive_c
// on drive C:, elsewhere on drive Z:, the root of this machine's file system.
std::string windows_path(const fs::path& unix) {
  const std::string inside = unix.lexically_relative(DRIVE_C).string();
  std::string text =
      !inside.empty() && !inside.starts_with("..") ? "C:/" + inside : "Z:" + unix.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// `json` with every text that starts with one of `roots` written as "<root>" and
// the rest of it with forward slashes: the two systems' answers, paths aside.
Json without_roots(const Json& json, const std::vector<std::string>& roots) {
  if (const std::string* text = json.as_text()) {
    for (const std::string& root : roots) {
      if (!text->starts_with(root)) continue;
      std::string rest = text->substr(root.size());
      for (char& c : rest) {
        if (c == '\\') c = '/';
      }
      return Json("<root>" + rest);
    }
    return json;
  }
  if (const recover::JsonArray* items = json.as_array()) {
    recover::JsonArray copy;
    for (const Json& item : *items) copy.push_back(without_roots(item, roots));
    return Json(std::move(copy));
  }
  if (const recover::JsonObject* members = json.as_object()) {
    recover::JsonObject copy;
    for (const recover::JsonMember& member : *members) {
      copy.push_back({member.name, without_roots(member.value, roots)});
    }
    return Json(std::move(copy));
  }
  return json;
}

// `json` without the member `name` anywhere.
Json without_member(const Json& json, std::string_view name) {
  if (const recover::JsonArray* items = json.as_array()) {
    recover::JsonArray copy;
    for (const Json& item : *items) copy.push_back(without_member(item, name));
    return Json(std::move(copy));
  }
  if (const recover::JsonObject* members = json.as_object()) {
    recover::JsonObject copy;
    for (const recover::JsonMember& member : *members) {
      if (member.name != name) copy.push_back({member.name, without_member(member.value, name)});
    }
    return Json(std::move(copy));
  }
  return json;
}

class WindowsProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(WINE)) {
      GTEST_SKIP() << "Wine is not installed: the Windows programs were built but not run.";
    }
    ASSERT_TRUE(fs::exists(WINDOWS_BUILD / "cli" / "corvane-recover.exe"))
        << "the Windows cross build (WindowsCross.BuildAndRun) has not linked the programs";
    fs::create_directories(PREFIX);
    fs::create_directories(HOME);
    // The fake tasklist.exe first on the system PATH of the test's own prefix (Wine
    // puts WINEPATH after its own tasklist.exe).
    const ToolResult path =
        wine({"reg.exe", "add", SYSTEM_ENVIRONMENT, "/v", "PATH", "/t", "REG_EXPAND_SZ", "/d",
              windows_path(FAKE_TASKLIST) + ";C:\\windows\\system32;C:\\windows", "/f"});
    ASSERT_EQ(path.exit_code, 0) << path.out << path.err;
    // The Wine user's application data folder, as Wine itself names it.
    const ToolResult appdata = wine({"cmd.exe", "/c", "echo", "%APPDATA%"});
    ASSERT_EQ(appdata.exit_code, 0) << appdata.err;
    std::string text = appdata.out.substr(0, appdata.out.find_first_of("\r\n"));
    ASSERT_TRUE(text.starts_with("C:\\")) << text;
    windows_appdata_ = text;
    fs::path unix = DRIVE_C;
    for (std::size_t start = 3; start < text.size();) {
      const std::size_t end = std::min(text.find('\\', start), text.size());
      unix /= text.substr(start, end - start);
      start = end + 1;
    }
    appdata_ = unix;
    root_ = appdata_ / "Code" / "User" / "workspaceStorage";
    // What earlier runs left: the default data root and the tests' own folder.
    fs::remove_all(appdata_ / "Code");
    data_ = appdata_ / "corvane-tests";
    fs::remove_all(data_);
    fs::create_directories(data_);
    fs::create_directories(root_);
    corvane::testing::write_demo(root_);
    fake_ps_.write("ps", "printf 'init\\nbash\\n'");
  }

  // Wine running `arguments` in the test's own prefix, whose PATH starts with the
  // fake tasklist.exe; it lists Code.exe when `editor`.
  [[nodiscard]] ToolResult wine(std::vector<std::string> arguments, bool editor = false) const {
    ToolRun run{.arguments = std::move(arguments), .search_path = "/usr/bin:/bin"};
    run.environment = {"WINEPREFIX=" + PREFIX.string(), "WINEDEBUG=-all", "HOME=" + HOME.string(),
                       "LANG=C.UTF-8"};
    if (editor) run.environment.push_back("CORVANE_FAKE_EDITOR=1");
    return run_tool(WINE, run, scratch_.path());
  }

  [[nodiscard]] ToolResult windows_recover(std::vector<std::string> arguments,
                                           bool editor = false) const {
    arguments.insert(arguments.begin(), (WINDOWS_BUILD / "cli" / "corvane-recover.exe").string());
    return wine(std::move(arguments), editor);
  }

  [[nodiscard]] ToolResult windows_quarantine(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(),
                     (WINDOWS_BUILD / "cli" / "corvane-quarantine.exe").string());
    return wine(std::move(arguments));
  }

  [[nodiscard]] ToolResult linux_program(const fs::path& program,
                                         std::vector<std::string> arguments) const {
    return run_tool(
        program, ToolRun{.arguments = std::move(arguments), .search_path = fake_ps_.search_path()},
        scratch_.path());
  }

  // The two answers' JSON lines, paths below the application data folder written
  // alike and the members `drop` left out.
  void expect_same_json(const ToolResult& windows, const ToolResult& linux,
                        const std::vector<std::string_view>& drop = {}) const {
    ASSERT_EQ(windows.exit_code, 0) << windows.out << windows.err;
    ASSERT_EQ(linux.exit_code, 0) << linux.out << linux.err;
    const std::vector<std::string> roots = {windows_appdata_, appdata_.string()};
    Json from_windows = without_roots(recover::load_json(windows.out), roots);
    Json from_linux = without_roots(recover::load_json(linux.out), roots);
    for (const std::string_view name : drop) {
      from_windows = without_member(from_windows, name);
      from_linux = without_member(from_linux, name);
    }
    EXPECT_EQ(recover::dump_json(from_windows), recover::dump_json(from_linux));
  }

  [[nodiscard]] fs::path large_workspace() const { return root_ / corvane::testing::DEMO_LARGE_ID; }

  TempDir scratch_;
  FakePs fake_ps_;
  std::string windows_appdata_;
  fs::path appdata_;
  fs::path root_;  // the default data root below the application data folder
  fs::path data_;  // backup folders and other data roots
};

TEST_F(WindowsProgramsTest, CheckSeesTheEditorThroughTasklist) {
  expect_same_json(windows_recover({"check", "--json"}),
                   linux_program(LINUX_RECOVER, {"check", "--json"}));
  const ToolResult running = windows_recover({"check", "--json"}, true);
  EXPECT_EQ(running.exit_code, 1);
  EXPECT_EQ(running.err, std::string(REFUSED) +
                             "VS Code or an Electron process is running; close it manually "
                             "first.\r\n");
}

TEST_F(WindowsProgramsTest, DiscoverFindsTheDataRootThroughAppdata) {
  const ToolResult windows = windows_recover({"discover", "--all", "--json"});
  expect_same_json(windows, linux_program(LINUX_RECOVER, {"discover", "--all", "--json",
                                                          "--storage-root", root_.string()}));
  const Json found = recover::load_json(windows.out);
  ASSERT_NE(found.find("storage_root"), nullptr);
  EXPECT_EQ(*found.find("storage_root")->as_text(),
            windows_appdata_ + "\\Code\\User\\workspaceStorage");
}

TEST_F(WindowsProgramsTest, ScanAndPreviewGiveTheLinuxAnswers) {
  expect_same_json(windows_recover({"scan", windows_path(large_workspace()), "--json"}),
                   linux_program(LINUX_RECOVER, {"scan", large_workspace().string(), "--json"}));
  const fs::path folder = data_ / "backups";
  // Each review plans with a fresh replacement identifier, which the modified
  // value holds.
  expect_same_json(
      windows_recover({"preview", windows_path(large_workspace()), LARGE_CONVERSATION,
                       "--backup-folder", windows_path(folder), "--json"}),
      linux_program(LINUX_RECOVER, {"preview", large_workspace().string(), LARGE_CONVERSATION,
                                    "--backup-folder", folder.string(), "--json"}),
      {"replacement_id", "modified_value_sha256"});
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(WindowsProgramsTest, RecoverRefusesWithTheWindowsSentenceAndChangesNothing) {
  const std::string database = read_file(large_workspace() / "state.vscdb");
  const fs::path folder = data_ / "backups";
  const ToolResult refused =
      windows_recover({"recover", windows_path(large_workspace()), LARGE_CONVERSATION,
                       "--backup-folder", windows_path(folder), "--yes"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, std::string(REFUSED) + app::QUARANTINE_WINDOWS_REFUSAL + "\r\n");
  EXPECT_EQ(read_file(large_workspace() / "state.vscdb"), database);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(WindowsProgramsTest, UndoOfAContextRecoveryRefusesWithTheWindowsSentence) {
  // A recovery that the Linux program made of the same files.
  const fs::path folder = data_ / "backups";
  const ToolResult recovered =
      linux_program(LINUX_RECOVER, {"recover", large_workspace().string(), LARGE_CONVERSATION,
                                    "--backup-folder", folder.string(), "--yes", "--json"});
  ASSERT_EQ(recovered.exit_code, 0) << recovered.err;
  const fs::path backup = *recover::load_json(recovered.out).find("backup_directory")->as_text();
  const std::string database = read_file(large_workspace() / "state.vscdb");
  const ToolResult refused = windows_recover({"undo", windows_path(large_workspace()),
                                              LARGE_CONVERSATION, windows_path(backup), "--apply"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, std::string(REFUSED) + app::RESTORE_WINDOWS_REFUSAL + "\r\n");
  EXPECT_EQ(read_file(large_workspace() / "state.vscdb"), database);
}

TEST_F(WindowsProgramsTest, TheQuarantineDryRunGivesTheLinuxLine) {
  const fs::path backups = data_ / "quarantine-backups";
  expect_same_json(
      windows_quarantine({"--workspace-storage", windows_path(large_workspace()), "--conversation",
                          LARGE_CONVERSATION, "--backup-root", windows_path(backups)}),
      linux_program(LINUX_QUARANTINE,
                    {"--workspace-storage", large_workspace().string(), "--conversation",
                     LARGE_CONVERSATION, "--backup-root", backups.string()}));
}

// Wine (8.0, Debian 12) cannot keep the protected access list the backup folder
// must have, so the quarantine refuses before it changes anything. On Windows the
// same command completes; README-Windows.txt shows it.
TEST_F(WindowsProgramsTest, TheQuarantineRefusesUntouchedWhereTheBackupCannotBePrivate) {
  const std::string database = read_file(large_workspace() / "state.vscdb");
  const fs::path backups = data_ / "quarantine-backups";
  const ToolResult applied =
      windows_quarantine({"--workspace-storage", windows_path(large_workspace()), "--conversation",
                          LARGE_CONVERSATION, "--backup-root", windows_path(backups), "--apply"});
  EXPECT_EQ(applied.exit_code, 1);
  EXPECT_EQ(applied.out, "");
  EXPECT_EQ(applied.err, std::string(REFUSED) + ACL_REFUSAL + "\r\n");
  EXPECT_EQ(read_file(large_workspace() / "state.vscdb"), database);
}

// Data roots under folders whose names are not ASCII reach the programs as
// UTF-16 and come back in their JSON as UTF-8.
TEST_F(WindowsProgramsTest, FoldersNamedInAnyScriptWork) {
  for (const std::string name : {"Jos\u00e9", "\u6570\u636e"}) {
    SCOPED_TRACE(name);
    const fs::path root = data_ / name / "User" / "workspaceStorage";
    fs::create_directories(root);
    const fs::path workspace = corvane::testing::make_recoverable_workspace(root, {});
    const ToolResult windows =
        windows_recover({"discover", "--all", "--json", "--storage-root", windows_path(root)});
    ASSERT_EQ(windows.exit_code, 0) << windows.err;
    EXPECT_EQ(*recover::load_json(windows.out).find("storage_root")->as_text(), windows_path(root));
    const ToolResult scan = windows_recover({"scan", windows_path(workspace), "--json"});
    ASSERT_EQ(scan.exit_code, 0) << scan.err;
    EXPECT_EQ(*recover::load_json(scan.out).find("workspace_storage")->as_text(),
              windows_path(workspace));
  }
}

}  // namespace
}  // namespace corvane::testing
