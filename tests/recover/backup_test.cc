/*
 * Exercises make_backup, which copies a workspace's state database, through a connection held
 * inside a write transaction, into a new private folder under a backup root. The folder also gets
 * workspace.json and a canonical manifest.json with digests and identity. The tests cover the
 * folder and file modes, the manifest's exact bytes and member order, the refusals and what each
 * leaves behind on disk, the order of steps reported to hooks, and an addition that runs alongside
 * the backup. They also cover the helpers the backup uses: secure_file, PrivateFileBatch, sync_dir
 * and verify_backup_permissions.
 */
#include "recover/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "quarantine_fixture.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/platform/private_directory.h"
#include "recover/state_db.h"
#include "recover/write_transaction.h"
#include "support/fake_ps.h"
#include "support/refusal.h"
#include "support/temp_dir.h"
#include "support/workspace_builder.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;
using testing::OUTCOME_PASSED;
using testing::read_file;
using testing::refusal;
using testing::refusal_or;
using testing::write_file;

// The exact refusal texts. The tests compare what refusal() returns against these strings
// character for character, so a change to a message must be made here too.
constexpr const char* NOT_OUTSIDE =
    "Backup path must be outside the active workspace storage directory.";
constexpr const char* ROOT_NOT_DIRECTORY = "Backup root is not a directory.";
constexpr const char* SOURCE_CHANGED = "Backup source changed.";
constexpr const char* METADATA_CHANGED = "Workspace metadata changed.";
constexpr const char* DIRECTORY_MISSING = "Backup directory is missing.";
constexpr const char* DIRECTORY_NOT_PRIVATE =
    "Backup directory must be owned by this user with mode 0700.";
constexpr const char* FILES_NOT_PRIVATE = "Backup files must be owned by this user with mode 0600.";
constexpr const char* FILE_MISSING = "Required regular file is missing.";
constexpr const char* SYMLINK = "Symlinks are not allowed in recovery paths.";

// lstat reports on a link itself, not its target. On failure 0xFFFFFFFF is returned, which no
// masked mode can equal, so any expected-mode check fails.
[[nodiscard]] unsigned mode_of(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return 0xFFFFFFFF;
  // Keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits.
  return status.st_mode & 07777;
}

// A 64-character string of only 0-9 and a-f, the length of a SHA-256 hex digest. Upper-case digits
// are rejected.
[[nodiscard]] bool is_lower_hex(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Every test runs while a write transaction is open on the workspace database, and the backup
// copies through that same connection.
class BackupTest : public QuarantineFixture {
 protected:
  // before is the row text the backup expects to find in the database. Passing anything else makes
  // it refuse after copying. The modified value and summary come from a fresh plan().
  [[nodiscard]] fs::path backup(const fs::path& root, const std::string& before,
                                const QuarantineHooks& hooks = {}) const {
    const QuarantinePlan quarantine = plan();
    return make_backup(root, workspace_, workspace_identity(), source(), before,
                       *quarantine.state_value, summary_json(quarantine.summary), hooks);
  }
  [[nodiscard]] fs::path backup() const { return backup(root_, state_); }
  // The connection to the workspace's database, inside a write transaction, that
  // the copy is taken through.
  [[nodiscard]] const Connection& source() const { return *source_; }

  // The fixture's SetUp must run first so the database exists before it is connected to.
  void SetUp() override {
    QuarantineFixture::SetUp();
    source_.emplace(connect(database_, true));
    transaction_.emplace(*source_);
  }
  // Ends the transaction before the connection it was opened on.
  void TearDown() override {
    transaction_.reset();
    source_.reset();
  }

 private:
  std::optional<Connection> source_;
  std::optional<WriteTransaction> transaction_;
};

TEST_F(BackupTest, WritesOnePrivateFolderWithCopyMetadataAndManifest) {
  const std::string before = database_bytes();
  const fs::path folder = backup();

  ASSERT_EQ(backup_folders(), std::vector<fs::path>{folder});
  EXPECT_TRUE(folder.filename().string().starts_with("quarantine-"));
  // The folder name is "quarantine-" followed by 32 characters.
  EXPECT_EQ(folder.filename().string().size(), std::string("quarantine-").size() + 32);
  // A root created by the backup gets 0700. The next test shows that an existing root keeps its
  // mode.
  EXPECT_EQ(mode_of(root_), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  for (const char* name : {"state.vscdb", "workspace.json", "manifest.json"}) {
    EXPECT_EQ(mode_of(folder / name), 0600u) << name;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "state.vscdb", "workspace.json"}));

  // The source database is byte-for-byte unchanged by taking the copy.
  EXPECT_TRUE(database_bytes() == before);
  EXPECT_EQ(read_state(folder / "state.vscdb"), state_);
  EXPECT_EQ(read_file(folder / "workspace.json"), read_file(workspace_ / "workspace.json"));
}

TEST_F(BackupTest, ManifestIsCanonicalWithOneLineFeedAndLowerCaseDigests) {
  const fs::path folder = backup();
  const std::string text = read_file(folder / "manifest.json");
  ASSERT_TRUE(text.ends_with("}\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  const Json manifest = load_json(text);
  // Loading and dumping the text again reproduces it exactly, with one trailing line feed. So the
  // writer must emit canonical JSON with no spaces and this exact member order.
  EXPECT_EQ(dump_json(manifest) + "\n", text);

  const JsonObject& members = *manifest.as_object();
  std::vector<std::string> order;
  for (const JsonMember& member : members) order.push_back(member.name);
  EXPECT_EQ(order, (std::vector<std::string>{"format", "identity", "database_sha256",
                                             "original_value_sha256", "modified_value_sha256",
                                             "summary"}));
  EXPECT_EQ(*manifest.find("format"), Json(1));
  EXPECT_EQ(*manifest.find("identity"), identity_json(workspace_identity()));
  EXPECT_EQ(*manifest.find("summary"), summary_json(plan().summary));
  for (const char* name : {"database_sha256", "original_value_sha256", "modified_value_sha256"}) {
    EXPECT_TRUE(is_lower_hex(*manifest.find(name)->as_text())) << name;
  }
  EXPECT_EQ(*manifest.find("database_sha256")->as_text(),
            digest(read_file(folder / "state.vscdb")));
  // The original digest covers the row as found, and the modified digest covers the plan's
  // replacement value.
  EXPECT_EQ(*manifest.find("original_value_sha256")->as_text(), value_hash(state_));
  EXPECT_EQ(*manifest.find("modified_value_sha256")->as_text(), value_hash(*plan().state_value));
}

TEST_F(BackupTest, IdentityIsWrittenWithItsSixMembersInOrder) {
  const Json identity = identity_json(workspace_identity());
  std::vector<std::string> order;
  for (const JsonMember& member : *identity.as_object()) order.push_back(member.name);
  EXPECT_EQ(order, (std::vector<std::string>{"workspace_storage", "workspace_device",
                                             "workspace_inode", "database_device", "database_inode",
                                             "workspace_json_sha256"}));
}

TEST_F(BackupTest, NonAsciiSummaryTextIsEscapedInTheManifest) {
  const QuarantinePlan quarantine = plan();
  const Json summary(JsonObject{{"conversation", Json(U2)}, {"note", Json("caf\xc3\xa9")}});
  const fs::path folder = make_backup(root_, workspace_, workspace_identity(), source(), state_,
                                      *quarantine.state_value, summary);
  const std::string text = read_file(folder / "manifest.json");
  EXPECT_NE(text.find(R"("note":"caf\u00e9")"), std::string::npos);
  // No spaces anywhere confirms compact output.
  EXPECT_EQ(text.find(' '), std::string::npos);
}

TEST_F(BackupTest, TwoBackupsMakeTwoFolders) {
  const fs::path first = backup();
  const fs::path second = backup();
  EXPECT_NE(first, second);
  EXPECT_EQ(backup_folders().size(), 2u);
  // Repeated backups never reuse a folder, yet both copies hold the same row.
  EXPECT_EQ(read_state(first / "state.vscdb"), read_state(second / "state.vscdb"));
}

TEST_F(BackupTest, ExistingRootKeepsItsMode) {
  fs::create_directory(root_);
  ASSERT_EQ(::chmod(root_.c_str(), 0750), 0);
  static_cast<void>(backup());
  EXPECT_EQ(mode_of(root_), 0750u);
}

TEST_F(BackupTest, RootInsideTheWorkspaceIsRefusedBeforeAnythingIsCreated) {
  // Each of these roots resolves into the workspace, including "a/..", which names the workspace
  // although "a" does not exist. All are refused before any directory is made.
  for (const fs::path& root : {workspace_, workspace_ / "backups", workspace_ / "a" / ".."}) {
    EXPECT_EQ(refusal([&] { static_cast<void>(backup(root, state_)); }), NOT_OUTSIDE);
  }
  EXPECT_FALSE(fs::exists(workspace_ / "backups"));
}

TEST_F(BackupTest, RootThatIsAFileOrALinkIsRefused) {
  write_file(root_, "not a directory");
  // A plain file at the root path is refused by its kind. A link is refused as a link, and nothing
  // is written through it into its target.
  EXPECT_EQ(refusal([&] { static_cast<void>(backup()); }), ROOT_NOT_DIRECTORY);
  fs::create_directory(tmp_ / "real");
  fs::create_directory_symlink(tmp_ / "real", tmp_ / "link");
  EXPECT_EQ(refusal([&] { static_cast<void>(backup(tmp_ / "link", state_)); }), SYMLINK);
  EXPECT_TRUE(fs::is_empty(tmp_ / "real"));
}

TEST_F(BackupTest, MissingParentOfTheRootIsAFileSystemError) {
  // Only the root itself is created, not missing parents. Its absence surfaces as a file-system
  // error, not as one of the refusal messages.
  EXPECT_THROW(static_cast<void>(backup(tmp_ / "missing" / "backups", state_)), std::system_error);
}

TEST_F(BackupTest, ChangedRowIsRefusedAfterTheCopyWhichStays) {
  const std::string before = database_bytes();
  // A trailing space makes the expected row differ from the stored one. The mismatch is found
  // after the copy, which stays in place without a manifest, and the source database is unchanged.
  EXPECT_EQ(refusal([&] { static_cast<void>(backup(root_, state_ + " ")); }), SOURCE_CHANGED);
  const std::vector<fs::path> folders = backup_folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::exists(folders[0] / "state.vscdb"));
  EXPECT_FALSE(fs::exists(folders[0] / "manifest.json"));
  EXPECT_TRUE(database_bytes() == before);
}

// A backup no reader could verify is never written: a database over the copy limit
// (here a sparse tail, which costs no disk) is refused before the copy exists.
TEST_F(BackupTest, DatabaseOverTheCopyLimitIsRefusedBeforeTheCopy) {
  // The size check runs after the folder is made but before the copy file is created, so one
  // folder is left with no state.vscdb.
  fs::resize_file(database_, MAX_DATABASE_COPY_BYTES + 1);
  EXPECT_EQ(refusal([&] { static_cast<void>(backup()); }),
            "Workspace database is too large to back up.");
  ASSERT_EQ(backup_folders().size(), 1u);
  EXPECT_FALSE(fs::exists(backup_folders()[0] / "state.vscdb"));
}

TEST_F(BackupTest, ChangedWorkspaceJsonIsRefused) {
  // The identity is captured before workspace.json is rewritten, so its digest no longer matches.
  // The backup refuses before copying the metadata file.
  const WorkspaceIdentity identity = workspace_identity();
  write_file(workspace_ / "workspace.json", R"({"folder":"file:///elsewhere"})");
  const QuarantinePlan quarantine = plan();
  EXPECT_EQ(
      refusal([&] {
        static_cast<void>(make_backup(root_, workspace_, identity, source(), state_,
                                      *quarantine.state_value, summary_json(quarantine.summary)));
      }),
      METADATA_CHANGED);
  ASSERT_EQ(backup_folders().size(), 1u);
  EXPECT_FALSE(fs::exists(backup_folders()[0] / "workspace.json"));
}

TEST_F(BackupTest, MaskWithoutOwnerBitsIsRefusedNotOverridden) {
  const std::string before = database_bytes();
  EXPECT_EQ(outcome([&] {
              ::umask(0277);
              static_cast<void>(backup());
            }),
            FILES_NOT_PRIVATE);
  EXPECT_TRUE(database_bytes() == before);
  ASSERT_EQ(backup_folders().size(), 1u);
  EXPECT_FALSE(fs::exists(backup_folders()[0] / "manifest.json"));
}

TEST_F(BackupTest, HooksSeeEveryStepInOrder) {
  std::vector<BackupStep> seen;
  QuarantineHooks hooks;
  hooks.observer<BackupStep>() = [&](BackupStep step) { seen.push_back(step); };
  static_cast<void>(backup(root_, state_, hooks));
  // All thirteen steps, reported once each in this order for a backup that succeeds.
  const std::vector<BackupStep> expected = {
      BackupStep::CheckRoot,      BackupStep::CreateRoot,    BackupStep::CreateFolder,
      BackupStep::CreateCopy,     BackupStep::Copy,          BackupStep::OpenCopy,
      BackupStep::CheckCopy,      BackupStep::SetCopyMode,   BackupStep::SyncCopy,
      BackupStep::CopyMetadata,   BackupStep::WriteManifest, BackupStep::VerifyPermissions,
      BackupStep::SyncDirectories};
  EXPECT_EQ(seen, expected);
}

// An addition runs while the backup writes its own files: each waits here for
// the other to have begun, which only work running at once can both see.
TEST_F(BackupTest, AnAdditionRunsWhileTheBackupWritesItsFiles) {
  // Each side sets its own promise and then waits for the other's. Run one after the other, the
  // first to wait would time out after 20 seconds and record false.
  constexpr auto PATIENCE = std::chrono::seconds(20);
  std::promise<void> addition_began;
  std::promise<void> copy_began;
  std::shared_future<void> addition_seen = addition_began.get_future().share();
  std::shared_future<void> copy_seen = copy_began.get_future().share();
  bool backup_saw_the_addition = false;
  QuarantineHooks hooks;
  hooks.observer<BackupStep>() = [&](BackupStep step) {
    // Only the Copy step waits, so the addition must be running during the database copy.
    if (step != BackupStep::Copy) return;
    copy_began.set_value();
    backup_saw_the_addition = addition_seen.wait_for(PATIENCE) == std::future_status::ready;
  };
  bool addition_saw_the_copy = false;
  const QuarantinePlan quarantine = plan();
  BackupAddition addition;
  addition.write = [&](const fs::path& created) {
    // The addition is given the new backup folder, which already exists when it is called.
    EXPECT_TRUE(fs::is_directory(created));
    addition_began.set_value();
    addition_saw_the_copy = copy_seen.wait_for(PATIENCE) == std::future_status::ready;
    write_file(created / "addition", "added");
  };
  const fs::path folder =
      make_backup(root_, workspace_, workspace_identity(), source(), state_,
                  *quarantine.state_value, summary_json(quarantine.summary), hooks, addition);
  EXPECT_TRUE(backup_saw_the_addition);
  EXPECT_TRUE(addition_saw_the_copy);
  EXPECT_EQ(read_file(folder / "addition"), "added");
  EXPECT_EQ(read_state(folder / "state.vscdb"), state_);
  EXPECT_TRUE(fs::exists(folder / "manifest.json"));
}

// Whatever fails, the backup's refusal comes first, as though the addition had
// run after it; and a refused backup keeps nothing of the addition.
TEST_F(BackupTest, TheBackupsRefusalComesBeforeTheAdditions) {
  struct Case {
    const char* name;
    bool row_changed;
    // Whether a case expects the addition's file kept depends on the backup's outcome: take_back
    // removes it only when the backup itself refuses.
    const char* addition_refusal;  // nullptr: the addition succeeds
    std::string_view expected;
    bool addition_kept;
  };
  const Case cases[] = {
      {"both succeed", false, nullptr, OUTCOME_PASSED, true},
      {"the addition refuses", false, "Addition refused.", "Addition refused.", true},
      {"the backup refuses", true, nullptr, SOURCE_CHANGED, false},
      {"both refuse", true, "Addition refused.", SOURCE_CHANGED, false},
  };
  for (const Case& c : cases) {
    // Each case starts with no root, so exactly one folder exists after it.
    fs::remove_all(root_);
    // A trailing space in before makes the backup refuse with SOURCE_CHANGED.
    const std::string before = c.row_changed ? state_ + " " : state_;
    const QuarantinePlan quarantine = plan();
    bool addition_ran = false;
    BackupAddition addition;
    addition.write = [&](const fs::path& created) {
      addition_ran = true;
      write_file(created / "addition", "added");
      // The file is written before throwing, so an addition that refuses alone still leaves its
      // file in the folder.
      if (c.addition_refusal != nullptr) throw RecoveryError(c.addition_refusal);
    };
    addition.take_back = [](const fs::path& created) { fs::remove(created / "addition"); };
    EXPECT_EQ(
        refusal_or(OUTCOME_PASSED,
                   [&] {
                     static_cast<void>(make_backup(root_, workspace_, workspace_identity(),
                                                   source(), before, *quarantine.state_value,
                                                   summary_json(quarantine.summary), {}, addition));
                   }),
        c.expected)
        << c.name;
    // The addition runs in every case, even when the backup refuses. Its failure is reported only
    // when the backup succeeded.
    EXPECT_TRUE(addition_ran) << c.name;
    ASSERT_EQ(backup_folders().size(), 1u) << c.name;
    EXPECT_EQ(fs::exists(backup_folders()[0] / "addition"), c.addition_kept) << c.name;
  }
}

TEST_F(BackupTest, SecureFileCreatesExclusivelyAndPrivately) {
  const fs::path file = tmp_ / "new.txt";
  secure_file(file, "content");
  EXPECT_EQ(read_file(file), "content");
  EXPECT_EQ(mode_of(file), 0600u);
  // A second write to the same path fails, and the first content is left as it was.
  EXPECT_THROW(secure_file(file, "again"), std::system_error);
  EXPECT_EQ(read_file(file), "content");
  fs::create_symlink(tmp_ / "missing-target", tmp_ / "dangling");
  // A dangling link is not followed, so its target is never created.
  EXPECT_THROW(secure_file(tmp_ / "dangling", "x"), std::system_error);
  EXPECT_FALSE(fs::exists(tmp_ / "missing-target"));
}

TEST_F(BackupTest, FileBatchWritesEveryFileAsSecureFileDoes) {
  // A window of two: the first files are synced while later ones are written.
  const auto content = [](std::size_t i) {
    // File i holds i * 1000 copies of one letter, so file 0 is empty and file 4 is 4000 bytes.
    return std::string(i * 1000, static_cast<char>('a' + i));
  };
  PrivateFileBatch batch(2);
  for (std::size_t i = 0; i < 5; ++i) batch.write(tmp_ / std::to_string(i), content(i));
  batch.finish();
  for (std::size_t i = 0; i < 5; ++i) {
    const fs::path file = tmp_ / std::to_string(i);
    EXPECT_EQ(read_file(file), content(i));
    EXPECT_EQ(mode_of(file), 0600u);
  }

  // An existing entry is refused, as secure_file refuses it, and left as it was.
  PrivateFileBatch again(2);
  again.write(tmp_ / "new", "new");
  // A refused write leaves the existing file untouched and does not stop the batch. finish() still
  // completes the earlier "new" file.
  EXPECT_THROW(again.write(tmp_ / "3", "over"), std::system_error);
  EXPECT_EQ(read_file(tmp_ / "3"), content(3));
  fs::create_symlink(tmp_ / "missing-target", tmp_ / "dangling");
  EXPECT_THROW(again.write(tmp_ / "dangling", "x"), std::system_error);
  EXPECT_FALSE(fs::exists(tmp_ / "missing-target"));
  again.finish();
  EXPECT_EQ(read_file(tmp_ / "new"), "new");
}

TEST_F(BackupTest, SyncDirNeedsAnExistingDirectory) {
  // The temporary directory itself must sync without error.
  sync_dir(tmp_.path());
  EXPECT_THROW(sync_dir(tmp_ / "missing"), std::system_error);
}

// Each test gets a fresh, valid backup folder and then alters one thing in it.
class VerifyPermissionsTest : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    folder_ = backup();
  }
  [[nodiscard]] std::string verified() const {
    // An empty string means verification passed. Otherwise the refusal text is returned.
    return refusal_or("", [&] { verify_backup_permissions(folder_); });
  }
  fs::path folder_;
};

TEST_F(VerifyPermissionsTest, AcceptsTheFolderAsWritten) { EXPECT_EQ(verified(), ""); }

TEST_F(VerifyPermissionsTest, FolderModeMustBeExactly0700) {
  // The setuid, setgid and sticky variants are refused too, so the mode must match 0700 exactly,
  // not just in its permission bits.
  for (const mode_t mode : {0750, 0500, 01700, 02700, 04700}) {
    ASSERT_EQ(::chmod(folder_.c_str(), mode), 0);
    EXPECT_EQ(verified(), DIRECTORY_NOT_PRIVATE) << std::oct << mode;
  }
}

TEST_F(VerifyPermissionsTest, FileModesMustBeExactly0600) {
  for (const char* name : {"manifest.json", "state.vscdb", "workspace.json"}) {
    // Each bad mode is tried on one file at a time. The file is reset to 0600 before the next
    // name, so every refusal comes from the file just changed.
    for (const mode_t mode : {0644, 0400, 0700, 04600}) {
      ASSERT_EQ(::chmod((folder_ / name).c_str(), mode), 0);
      EXPECT_EQ(verified(), FILES_NOT_PRIVATE) << name << " " << std::oct << mode;
    }
    ASSERT_EQ(::chmod((folder_ / name).c_str(), 0600), 0);
  }
}

TEST_F(VerifyPermissionsTest, OwnerMustBeThisUser) {
  // chown to another uid needs privilege, so this test must run with it. Once the folder is also
  // foreign, the directory refusal is reported, so the folder is checked before its files.
  ASSERT_EQ(::chown((folder_ / "workspace.json").c_str(), 65534, 65534), 0);
  EXPECT_EQ(verified(), FILES_NOT_PRIVATE);
  ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
  EXPECT_EQ(verified(), DIRECTORY_NOT_PRIVATE);
}

TEST_F(VerifyPermissionsTest, MissingFolderOrFileIsRefused) {
  fs::remove(folder_ / "state.vscdb");
  // A missing file and a link in its place get different refusals. A missing path, or a regular
  // file given as the folder, is reported as a missing directory.
  EXPECT_EQ(verified(), FILE_MISSING);
  fs::create_symlink(folder_ / "manifest.json", folder_ / "state.vscdb");
  EXPECT_EQ(verified(), SYMLINK);
  EXPECT_EQ(refusal([&] { verify_backup_permissions(tmp_ / "nothing"); }), DIRECTORY_MISSING);
  EXPECT_EQ(refusal([&] { verify_backup_permissions(workspace_ / "workspace.json"); }),
            DIRECTORY_MISSING);
}

TEST(WindowsPermissionsTest, RefusesUntilTheWindowsLayerExists) {
  // The Windows permission call refuses every use, so any backup that needs it cannot complete.
  EXPECT_EQ(refusal([] {
              windows_permissions(WindowsOperation::VerifyPrivatePath, fs::path("x"), false);
            }),
            "Cannot establish private Windows backup permissions.");
}

}  // namespace
}  // namespace corvane::recover
