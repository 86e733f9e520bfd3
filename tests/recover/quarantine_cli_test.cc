// End-to-end tests of the built corvane-quarantine program against real workspace
// folders, with a fake `ps` first on PATH standing in for the process listing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "quarantine_fixture.h"
#include "recover/base/digest.h"
#include "recover/base/json.h"
#include "recover/state_db.h"
#include "support/escaped_path.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/workspace_builder.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_tool;
using testing::ToolResult;
using testing::ToolRun;
using testing::write_file;

// The refusal printed when the row's current value is not the one the quarantine wrote, for
// example on a second restore.
constexpr const char* NOT_MODIFIED_VALUE =
    "Recovery refused: Current webview state is not the exact recovery-modified value.\n";
// The single sentence expected for I/O, database and state failures.
constexpr const char* GENERIC =
    "Recovery refused: filesystem, SQLite, or state validation failure.\n";

// Builds the full stderr line the program prints for a refusal sentence.
[[nodiscard]] std::string refused(const char* sentence) {
  return std::string("Recovery refused: ") + sentence + "\n";
}

// The permission bits of the path itself, without following symlinks. On an lstat failure it
// returns 0xFFFFFFFF, which can equal no expected mode.
[[nodiscard]] unsigned mode_of(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return 0xFFFFFFFF;
  return status.st_mode & 07777;
}

// The member names of a JSON object in their stored order, so tests can check the output's member
// order.
[[nodiscard]] std::vector<std::string> member_names(const Json& object) {
  std::vector<std::string> names;
  for (const JsonMember& member : *object.as_object()) names.push_back(member.name);
  return names;
}

// Returns SQLite's integrity_check answer ("ok" for a sound file), opened read-only. It returns an
// empty string if opening, preparing or stepping fails.
[[nodiscard]] std::string integrity_check(const fs::path& database) {
  sqlite3* db = nullptr;
  std::string answer;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return answer;
}

class QuarantineCliTest : public QuarantineFixture {
 protected:
  // This replaces the fixture's fake `ps` with one that also counts calls in calls_ and runs
  // per-call hooks. The running-flag behaviour stays the same.
  void SetUp() override {
    QuarantineFixture::SetUp();
    calls_ = tmp_ / "ps-calls";
    // Counts its calls, runs the hook script written for this call number, then
    // lists an editor while the running flag exists.
    const std::string dir = tmp_.path().string();
    fake_.write("ps", "n=$(cat '" + calls_.string() + "' 2>/dev/null || echo 0)\n" +
                          "n=$((n+1))\necho $n > '" + calls_.string() + "'\n" + "if [ -e '" + dir +
                          "/hook-'$n ]; then sh '" + dir + "/hook-'$n; fi\n" + "if [ -e '" +
                          running_flag_.string() +
                          "' ]; then printf 'init\\ncode\\n'; else printf 'init\\nbash\\n'; fi");
  }

  // Runs the built program with the fake `ps` first on PATH, the given umask, optionally as the
  // unprivileged user, and scratch_ as the working directory.
  [[nodiscard]] ToolResult tool(std::vector<std::string> arguments, mode_t mask = 022,
                                bool as_nobody = false) const {
    ToolRun run{std::move(arguments), fake_.search_path(), mask, as_nobody};
    return run_tool(CORVANE_QUARANTINE_BINARY, run, scratch_.path());
  }
  // The value positions are fixed: [1] workspace, [3] conversation and [5] backup root. Tests
  // overwrite these indices, and resize(4) drops the backup root.
  [[nodiscard]] std::vector<std::string> quarantine(bool apply) const {
    std::vector<std::string> arguments = {"--workspace-storage", workspace_.string(),
                                          "--conversation",      U2,
                                          "--backup-root",       root_.string()};
    if (apply) arguments.emplace_back("--apply");
    return arguments;
  }
  // Restore takes the same workspace and conversation, plus the backup folder to read back.
  [[nodiscard]] std::vector<std::string> restoring(const fs::path& folder, bool apply) const {
    std::vector<std::string> arguments = {"--workspace-storage", workspace_.string(),
                                          "--conversation",      U2,
                                          "--restore",           folder.string()};
    if (apply) arguments.emplace_back("--apply");
    return arguments;
  }
  // Applies the quarantine of U2 and returns its backup folder.
  [[nodiscard]] fs::path applied() const {
    const ToolResult result = tool(quarantine(true));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return fs::path(*load_json(result.out).find("backup_directory")->as_text());
  }
  // The fake `ps` creates calls_ on its first call. Tests remove it before a run to learn whether
  // that run listed processes.
  [[nodiscard]] bool ps_was_called() const { return fs::exists(calls_); }
  // The fake `ps` runs hook-N with sh on its Nth call, which lets a test act between the program's
  // steps.
  void hook(int call, const std::string& script) const {
    write_file(tmp_ / ("hook-" + std::to_string(call)), script);
  }

  testing::TempDir scratch_;
  fs::path calls_;
};

TEST_F(QuarantineCliTest, DryRunPrintsTheSameCanonicalLineTwiceAndWritesNothing) {
  const std::string before = database_bytes();
  std::vector<std::string> arguments = quarantine(false);
  // A path with a dot-dot and a trailing separator is printed normalised.
  arguments[1] = (tmp_ / "x" / ".." / workspace_.filename()).string() + "/";
  const ToolResult first = tool(arguments);
  const ToolResult second = tool(arguments);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(second.exit_code, 0);
  // Two runs print byte-for-byte the same line.
  EXPECT_EQ(first.out, second.out);

  ASSERT_TRUE(first.out.ends_with("\n"));
  // The whole output is one newline-terminated line.
  EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 1);
  const Json line = load_json(first.out);
  // The line is already in the form dump_json produces.
  EXPECT_EQ(dump_json(line) + "\n", first.out);
  EXPECT_EQ(member_names(line),
            (std::vector<std::string>{"operation", "conversation", "before_count", "after_count",
                                      "selected_id", "workspace_storage", "original_value_sha256",
                                      "modified_value_sha256"}));
  EXPECT_EQ(*line.find("operation"), Json("dry-run"));
  EXPECT_EQ(*line.find("conversation"), Json(U2));
  // The fixture holds three conversations with U2 selected. Removing U2 leaves 2 and selects U1,
  // the first key left.
  EXPECT_EQ(*line.find("before_count"), Json(3));
  EXPECT_EQ(*line.find("after_count"), Json(2));
  EXPECT_EQ(*line.find("selected_id"), Json(U1));
  EXPECT_EQ(*line.find("workspace_storage"), Json(workspace_.string()));
  EXPECT_EQ(*line.find("original_value_sha256"), Json(value_hash(state_)));
  // Both hashes come from the row value: the current one and the one the plan would write.
  EXPECT_EQ(*line.find("modified_value_sha256"), Json(value_hash(*plan().state_value)));

  // A dry run changes no byte of the database and creates neither the backup root nor "x".
  EXPECT_TRUE(database_bytes() == before);
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_FALSE(fs::exists(tmp_ / "x"));
}

TEST_F(QuarantineCliTest, ApplyWritesOnePrivateBackupAndTheRow) {
  const fs::path folder = applied();
  ASSERT_EQ(backup_folders(), std::vector<fs::path>{folder});
  EXPECT_TRUE(folder.filename().string().starts_with("quarantine-"));
  // The folder is 0700 and each backup file is 0600, under the default umask 022.
  EXPECT_EQ(mode_of(folder), 0700u);
  for (const char* name : {"state.vscdb", "workspace.json", "manifest.json"}) {
    EXPECT_EQ(mode_of(folder / name), 0600u) << name;
  }
  const std::string manifest_text = read_file(folder / "manifest.json");
  const Json manifest = load_json(manifest_text);
  EXPECT_EQ(dump_json(manifest) + "\n", manifest_text);
  // Each hash in the manifest is 64 lowercase hex digits. The restore test relies on upper-case
  // digits being refused.
  for (const char* name : {"database_sha256", "original_value_sha256", "modified_value_sha256"}) {
    const std::string& text = *manifest.find(name)->as_text();
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
  }
  // The live row now holds the planned value, while the backup's copy still holds the original.
  EXPECT_EQ(read_state(database_), *plan().state_value);
  EXPECT_EQ(integrity_check(database_), "ok");
  EXPECT_EQ(read_state(folder / "state.vscdb"), state_);
}

TEST_F(QuarantineCliTest, RestoreDryRunThenRestoreThenRefuseTheSecond) {
  const fs::path folder = applied();
  const std::string quarantined = database_bytes();

  const ToolResult dry = tool(restoring(folder, false));
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  // The restore dry run prints exactly these four members in this order, with the count of
  // conversations the backup brings back.
  const Json expected_dry(JsonObject{{"operation", Json("restore-dry-run")},
                                     {"workspace_storage", Json(workspace_.string())},
                                     {"conversation", Json(U2)},
                                     {"restored_count", Json(3)}});
  EXPECT_EQ(dry.out, dump_json(expected_dry) + "\n");
  EXPECT_TRUE(database_bytes() == quarantined);

  const ToolResult restored = tool(restoring(folder, true));
  ASSERT_EQ(restored.exit_code, 0) << restored.err;
  const Json line = load_json(restored.out);
  EXPECT_EQ(*line.find("operation"), Json("restore"));
  // The applied restore prints the same member names as the dry run, with a different operation.
  EXPECT_EQ(member_names(line), member_names(expected_dry));
  EXPECT_EQ(read_state(database_), state_);
  EXPECT_EQ(integrity_check(database_), "ok");

  // After the restore the row holds the original value again, not the modified one, so a second
  // restore is refused and prints nothing on stdout.
  const ToolResult again = tool(restoring(folder, true));
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, NOT_MODIFIED_VALUE);
  EXPECT_EQ(again.out, "");
}

// Folders whose names are not UTF-8. Each path in a line is text in which every
// byte that does not decode stands as the lone surrogate U+DC80 + byte; a reader
// that maps those back has the folder's own bytes, and gives them back to
// --restore.
TEST_F(QuarantineCliTest, FoldersWhoseNamesAreNotUtf8RoundTripThroughTheLines) {
  // A case names a parent folder and a backup root given as raw bytes, and the text each must
  // produce in the line.
  struct Case {
    const char* name;
    std::string parent;                // the folder holding the workspace
    std::string root;                  // the backup root
    std::vector<std::string> written;  // what the lines hold for them
  };
  const std::vector<Case> cases = {
      {"Latin-1 backup root", "plain", "Sicherung-\xE4", {"Sicherung-\\udce4"}},
      {"workspace below a Latin-1 folder", "Jos\xE9", "backups", {"Jos\\udce9"}},
      {"both", "Jos\xE9", "Sicherung-\xE4", {"Jos\\udce9", "Sicherung-\\udce4"}},
      {"encoded surrogate and a stray byte",
       "\xED\xA0\x80",
       "\xFF",
       {"/\\udced\\udca0\\udc80/", "/\\udcff/"}},
      {"UTF-8 names", "Jos\xC3\xA9", "Sicherung-\xC3\xA4", {"Jos\\u00e9", "Sicherung-\\u00e4"}},
  };
  testing::WorkspaceOptions options;
  options.database.state = state_;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own base folder under tmp_, so cases do not share workspaces or roots.
    const fs::path base = tmp_ / ("case-" + std::to_string(index++));
    fs::create_directories(base / c.parent);
    const fs::path workspace = testing::make_workspace(base / c.parent, options);
    const fs::path root = base / c.root;
    const std::vector<std::string> quarantine = {"--workspace-storage", workspace.string(),
                                                 "--conversation",      U2,
                                                 "--backup-root",       root.string()};

    const ToolResult dry = tool(quarantine);
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    // escaped_path turns the escaped text back into the original bytes, which must equal the real
    // workspace path.
    EXPECT_EQ(testing::escaped_path(*load_json(dry.out).find("workspace_storage")->as_text()),
              workspace);

    std::vector<std::string> apply = quarantine;
    apply.emplace_back("--apply");
    const ToolResult applied_run = tool(apply);
    ASSERT_EQ(applied_run.exit_code, 0) << applied_run.err;
    EXPECT_EQ(applied_run.err, "");
    for (const std::string& text : c.written) {
      EXPECT_NE(applied_run.out.find(text), std::string::npos) << applied_run.out;
    }
    const Json line = load_json(applied_run.out);
    EXPECT_EQ(dump_json(line) + "\n", applied_run.out);
    EXPECT_EQ(testing::escaped_path(*line.find("workspace_storage")->as_text()), workspace);
    const fs::path folder = testing::escaped_path(*line.find("backup_directory")->as_text());
    // The backup folder is created directly inside the given root.
    EXPECT_EQ(folder.parent_path(), root);
    EXPECT_TRUE(fs::is_directory(folder));
    const Json manifest = load_json(read_file(folder / "manifest.json"));
    // The manifest stores the workspace path as the same escaped text the line prints.
    EXPECT_EQ(*manifest.find("identity")->find("workspace_storage"),
              *line.find("workspace_storage"));
    EXPECT_EQ(read_state(workspace / "state.vscdb"), *plan().state_value);

    std::vector<std::string> restore = {"--workspace-storage", workspace.string(),
                                        "--conversation",      U2,
                                        "--restore",           folder.string()};
    // The folder is passed back as its raw bytes, and the restore must accept it for both the dry
    // run and the apply.
    const ToolResult verified = tool(restore);
    ASSERT_EQ(verified.exit_code, 0) << verified.err;
    EXPECT_EQ(*load_json(verified.out).find("operation"), Json("restore-dry-run"));
    restore.emplace_back("--apply");
    const ToolResult restored = tool(restore);
    ASSERT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_EQ(*load_json(restored.out).find("workspace_storage"), *line.find("workspace_storage"));
    EXPECT_EQ(read_state(workspace / "state.vscdb"), state_);
  }
}

TEST_F(QuarantineCliTest, RefusalsBeforeAnyWrite) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
    bool guard_runs;
  };
  std::vector<std::string> upper = quarantine(true);
  // The last hex digit is upper case. This is refused as an argument before `ps` runs, so no guard
  // call is made.
  upper[3] = "22222222-2222-4222-8222-22222222222A";
  std::vector<std::string> no_root = quarantine(false);
  // This drops "--backup-root" and its value. The guard still runs before this refusal, as
  // guard_runs records.
  no_root.resize(4);
  std::vector<std::string> inside_dry = quarantine(false);
  // A backup root inside the workspace is refused in both dry run and apply, after the guard has
  // run.
  inside_dry[5] = (workspace_ / "backups").string();
  std::vector<std::string> inside_apply = quarantine(true);
  inside_apply[5] = (workspace_ / "backups").string();
  const std::string inside =
      refused("Backup path must be outside the active workspace storage directory.");
  const std::vector<Case> cases = {
      {"upper-case id", upper, refused("Use a canonical lowercase UUID."), false},
      {"no backup root", no_root,
       refused("--backup-root is required for quarantine, including dry-run."), true},
      {"root inside, dry run", inside_dry, inside, true},
      {"root inside, apply", inside_apply, inside, true},
  };
  const std::string before = database_bytes();
  for (const Case& refusal : cases) {
    // This resets the call counter so ps_was_called reflects only this run.
    fs::remove(calls_);
    const ToolResult result = tool(refusal.arguments);
    EXPECT_EQ(result.exit_code, 1) << refusal.name;
    EXPECT_EQ(result.err, refusal.err) << refusal.name;
    EXPECT_EQ(result.out, "") << refusal.name;
    EXPECT_EQ(ps_was_called(), refusal.guard_runs) << refusal.name;
  }
  // With the flag present, the fake `ps` lists an editor, so the apply is refused by the guard.
  start_editor();
  const ToolResult running = tool(quarantine(true));
  EXPECT_EQ(running.exit_code, 1);
  EXPECT_EQ(running.err, refused(EDITOR_RUNNING));
  // None of the refusals changed the database or created the root or the folder inside the
  // workspace.
  EXPECT_TRUE(database_bytes() == before);
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_FALSE(fs::exists(workspace_ / "backups"));
}

TEST_F(QuarantineCliTest, SpoiledBackupsAndChangedRowsAreRefused) {
  const fs::path folder = applied();
  // The copy is set to 0700, like the folder the program made.
  const auto private_copy = [&](const char* name) {
    const fs::path copy = root_ / name;
    fs::copy(folder, copy);
    EXPECT_EQ(::chmod(copy.c_str(), 0700), 0);
    return copy;
  };
  const fs::path tampered = private_copy("quarantine-tampered");
  const fs::path upper = private_copy("quarantine-upper");
  const std::string quarantined = database_bytes();

  // A changed copy, even with the row unchanged.
  testing::run_sql(tampered / "state.vscdb", "INSERT INTO ItemTable VALUES ('tamper', 'x');");
  ToolResult result = tool(restoring(tampered, true));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, refused("Backup database hash mismatch."));

  std::string manifest = read_file(upper / "manifest.json");
  // 19 is the length of the text "database_sha256":" , so the loop upper-cases exactly the 64 hex
  // digits after it.
  const std::size_t at = manifest.find("\"database_sha256\":\"") + 19;
  for (std::size_t i = at; i < at + 64; ++i) {
    manifest[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(manifest[i])));
  }
  write_file(upper / "manifest.json", manifest);
  // Upper-case digits are refused as bad metadata, even on a dry run.
  result = tool(restoring(upper, false));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, refused("Invalid backup hash metadata."));
  EXPECT_TRUE(database_bytes() == quarantined);

  // The extension saved something after the quarantine.
  testing::set_state(database_, *plan().state_value + " ");
  const std::string changed = database_bytes();
  for (const bool apply : {false, true}) {
    result = tool(restoring(folder, apply));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, NOT_MODIFIED_VALUE);
  }
  EXPECT_TRUE(database_bytes() == changed);
}

TEST_F(QuarantineCliTest, MaskWithoutOwnerBitsRefusesTheApply) {
  const std::string before = database_bytes();
  // Umask 0277 clears the owner's write bit, so new files cannot come out as 0600. The apply is
  // refused after the backup folder is made but before the row is written.
  const ToolResult result = tool(quarantine(true), 0277);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, refused("Backup files must be owned by this user with mode 0600."));
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(database_bytes() == before);
  // The half-written folder stays, without a manifest.
  ASSERT_EQ(backup_folders().size(), 1u);
  EXPECT_FALSE(fs::exists(backup_folders()[0] / "manifest.json"));
}

TEST_F(QuarantineCliTest, DisturbancesInsideTheTransactionRollBack) {
  // The third listing is the guard's second run inside the transaction, after the
  // backup was written.
  struct Case {
    const char* name;
    std::string script;
    std::string err;
  };
  // Each script runs on the third `ps` call. It either rewrites the workspace identity file or
  // starts the "editor".
  const std::vector<Case> cases = {
      {"workspace.json rewritten during the backup",
       "printf '{}' > '" + (workspace_ / "workspace.json").string() + "'",
       refused("Workspace identity changed during backup.")},
      {"editor started during the backup", "touch '" + running_flag_.string() + "'",
       refused(EDITOR_RUNNING)},
  };
  const std::string metadata = read_file(workspace_ / "workspace.json");
  for (const Case& disturbance : cases) {
    // Each iteration resets the call counter, the editor flag, the backup root and the identity
    // file, so earlier cases cannot leak in.
    fs::remove(calls_);
    fs::remove(running_flag_);
    fs::remove_all(root_);
    write_file(workspace_ / "workspace.json", metadata);
    hook(3, disturbance.script);
    const std::string before = database_bytes();
    const ToolResult result = tool(quarantine(true));
    EXPECT_EQ(result.exit_code, 1) << disturbance.name;
    EXPECT_EQ(result.err, disturbance.err) << disturbance.name;
    // The transaction rolls back, so the row and the file bytes are unchanged.
    EXPECT_TRUE(database_bytes() == before) << disturbance.name;
    EXPECT_EQ(read_state(database_), state_);
    // The finished backup, including its manifest, stays on disk even though the row change was
    // rolled back.
    ASSERT_EQ(backup_folders().size(), 1u) << disturbance.name;
    EXPECT_TRUE(fs::exists(backup_folders()[0] / "manifest.json"));
  }
}

TEST_F(QuarantineCliTest, BackupRootThatCannotBeWrittenRollsBack) {
  // Run as "nobody", who owns the workspace but may not write into the root.
  fs::create_directory(root_);
  // 0755 on the root, tmp_ and the fake's folder lets the other user traverse them and run `ps`,
  // but not write into the root.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(fake_.directory().c_str(), 0755), 0);
  for (const fs::path& path :
       {workspace_, workspace_ / "state.vscdb", workspace_ / "workspace.json"}) {
    // The test treats 65534 as the unprivileged user, so that user owns the workspace and its two
    // files.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
  const std::string before = database_bytes();
  const ToolResult result = tool(quarantine(true), 022, true);
  EXPECT_EQ(result.exit_code, 1);
  // The failed write of the backup is reported only as the generic sentence.
  EXPECT_EQ(result.err, GENERIC);
  EXPECT_TRUE(database_bytes() == before);
  EXPECT_TRUE(backup_folders().empty());
  // No backup folder was left and no rollback journal remains beside the database.
  EXPECT_FALSE(fs::exists(fs::path(database_) += "-journal"));
}

TEST_F(QuarantineCliTest, UsageErrorsExitTwoBeforeAnythingIsRead) {
  // The usage errors are: an unknown option, a missing --workspace-storage, a missing
  // --conversation, and an extra positional argument.
  std::vector<std::vector<std::string>> cases = {
      [&] {
        std::vector<std::string> arguments = quarantine(false);
        arguments.emplace_back("--bogus");
        return arguments;
      }(),
      {"--conversation", U2, "--backup-root", root_.string()},
      {"--workspace-storage", workspace_.string()},
      {"--workspace-storage", workspace_.string(), "--conversation", U2, "extra"},
  };
  // A flag takes no value: "--apply=false" is no dry run, "--apply=yes" no apply.
  for (const char* flag : {"--apply=yes", "--apply=false", "--apply=true", "--apply="}) {
    std::vector<std::string> arguments = quarantine(false);
    arguments.emplace_back(flag);
    cases.push_back(arguments);
  }
  for (const std::vector<std::string>& arguments : cases) {
    const ToolResult result = tool(arguments);
    // Usage errors exit 2 with the usage text on stderr and nothing on stdout.
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("Usage: corvane-quarantine"), std::string::npos);
    EXPECT_EQ(result.out, "");
  }
  // No run listed processes or created the root, so argument parsing happens before any guard or
  // file work.
  EXPECT_FALSE(ps_was_called());
  EXPECT_FALSE(fs::exists(root_));
}

TEST_F(QuarantineCliTest, HelpShowsTheDescriptionAndOptions) {
  // --help succeeds without the other options and without listing processes.
  const ToolResult result = tool({"--help"});
  EXPECT_EQ(result.exit_code, 0);
  for (const char* text :
       {"Offline, row-only VS Code conversation quarantine. See README.md before use.",
        "--workspace-storage", "--conversation", "--backup-root", "--restore BACKUP_DIR",
        "Enable writes (also required for restore)."}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text;
  }
  EXPECT_FALSE(ps_was_called());
}

TEST_F(QuarantineCliTest, MessagesNeverHoldPathsOrContent) {
  // A workspace below a marked folder, holding conversations with a marked name.
  const fs::path marked = tmp_ / "PATHMARKER";
  fs::create_directory(marked);
  testing::StateFixture fixture;
  fixture.conversations = {{U1, "CONTENTMARKER one", {}}, {U2, "CONTENTMARKER two", {}}};
  fixture.current = U1;
  testing::WorkspaceOptions options;
  options.database.state = testing::conversation_state_value(fixture);
  const fs::path workspace = testing::make_workspace(marked, options);
  const std::string path = workspace.string();
  const std::string root = (marked / "backups").string();
  const std::string inside = (workspace / "b").string();

  // The failures are: missing root, absent U3, root inside the workspace, a workspace that does
  // not exist, a restore from a folder that is no backup, an unknown option whose value is a path,
  // and a flag given a path as its value.
  const std::vector<std::vector<std::string>> runs = {
      {"--workspace-storage", path, "--conversation", U2},
      {"--workspace-storage", path, "--conversation", U3, "--backup-root", root},
      {"--workspace-storage", path, "--conversation", U2, "--backup-root", inside},
      {"--workspace-storage", path + "x", "--conversation", U2, "--backup-root", root},
      {"--workspace-storage", path, "--conversation", U2, "--restore", root, "--apply"},
      {"--workspace-storage", path, "--conversation", U2, "--bogus", path},
      {"--workspace-storage", path, "--conversation", U2, "--apply=" + path},
  };
  for (const std::vector<std::string>& arguments : runs) {
    const ToolResult result = tool(arguments);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(result.err.find("MARKER"), std::string::npos) << result.err;
    // Stderr must contain neither marker nor the temporary path.
    EXPECT_EQ(result.err.find(tmp_.path().string()), std::string::npos) << result.err;
  }
  start_editor();
  // With the editor running, the absent-target run reports the guard's sentence, so the guard
  // decides before the state is read.
  const ToolResult running = tool(runs[1]);
  EXPECT_EQ(running.err, refused(EDITOR_RUNNING));
}

}  // namespace
}  // namespace corvane::recover
