/*
 * Checks expand_home and check_backup_folder through tables of typed text and expected outcomes.
 * The fixture builds, inside a temporary directory that also acts as the home folder, a storage
 * root two levels deep, a plain file, a real directory and a symbolic link to it. Each folder case
 * names the first problem expected, an empty one meaning the folder is usable.
 */
#include "app/backup_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

TEST(ExpandHome, TildeAloneOrBeforeASeparatorIsTheHomeFolder) {
  struct Case {
    std::string_view typed;
    std::string_view home;
    std::string_view expected;
  };
  // Only a leading "~" that stands alone or comes before a separator is replaced; "~ada", a "~"
  // mid-path and an empty home leave the text as typed, and blank input trims to an empty path.
  const Case cases[] = {
      {"~", "/home/ada", "/home/ada"},
      {"~/corvane-backups", "/home/ada", "/home/ada/corvane-backups"},
      {"  ~/a b/c  ", "/home/ada", "/home/ada/a b/c"},
      {"~ada/backups", "/home/ada", "~ada/backups"},
      {"/data/~/backups", "/home/ada", "/data/~/backups"},
      {"~/backups", "", "~/backups"},
      {"backups", "/home/ada", "backups"},
      {"   ", "/home/ada", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand_home(c.typed, c.home), fs::path(c.expected)) << c.typed;
  }
}

class CheckBackupFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // create_directories makes both levels of the storage root at once.
    fs::create_directories(storage_);
    testing::write_file(dir_ / "a-file", "");
    fs::create_directory(dir_ / "real");
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  }

  [[nodiscard]] BackupFolder check(const std::string& typed) const {
    return check_backup_folder(typed, storage_.string(), dir_.path().string());
  }

  testing::TempDir dir_;
  // Initialised from dir_, so dir_ must stay declared first: members are built in declaration
  // order.
  fs::path storage_ = dir_ / "User" / "workspaceStorage";
};

TEST_F(CheckBackupFolder, NamesTheFolderAndItsFirstProblem) {
  struct Case {
    std::string typed;
    std::string_view problem;
  };
  const std::string home = dir_.path().string();
  // The "-recovery" sibling shares the storage root's text prefix yet is not inside it, and the
  // "other/.." case resolves back into it. "/proc/1" relies on a Linux procfs entry.
  const Case cases[] = {
      {"~/corvane-backups", {}},
      {home + "/real", {}},
      {storage_.string() + "-recovery", {}},
      {"corvane-backups", FOLDER_RELATIVE},
      {"./corvane-backups", FOLDER_RELATIVE},
      {"~nobody/backups", FOLDER_RELATIVE},
      {storage_.string(), FOLDER_INSIDE_STORAGE},
      {storage_.string() + "/backups", FOLDER_INSIDE_STORAGE},
      {home + "/User/other/../workspaceStorage/x", FOLDER_INSIDE_STORAGE},
      {home + "/link/backups", FOLDER_THROUGH_LINK},
      {home + "/link", FOLDER_THROUGH_LINK},
      {home + "/a-file", FOLDER_NOT_A_FOLDER},
      {home + "/a-file/backups", FOLDER_PARENT_MISSING},
      {home + "/missing/backups", FOLDER_PARENT_MISSING},
      // A folder of the running system that no one may write, root included.
      {"/proc/1", FOLDER_NOT_WRITABLE},
      {"/proc/1/backups", FOLDER_NOT_WRITABLE},
  };
  for (const Case& c : cases) {
    const BackupFolder folder = check(c.typed);
    EXPECT_EQ(folder.problem, c.problem) << c.typed;
    // A folder is usable exactly when it has no problem.
    EXPECT_EQ(folder.usable(), c.problem.empty()) << c.typed;
  }
}

TEST_F(CheckBackupFolder, ExpandsTheHomeFolder) {
  const BackupFolder folder = check("  ~/corvane-backups ");
  EXPECT_EQ(folder.path, dir_ / "corvane-backups");
  EXPECT_TRUE(folder.usable());
  // Checking expands and approves the folder without creating it.
  EXPECT_FALSE(fs::exists(dir_ / "corvane-backups"));
}

TEST_F(CheckBackupFolder, ABlankFieldHasNoProblemButIsNotUsable) {
  const BackupFolder folder = check(" \t");
  EXPECT_TRUE(folder.path.empty());
  EXPECT_TRUE(folder.problem.empty());
  EXPECT_FALSE(folder.usable());
}

TEST_F(CheckBackupFolder, ARelativeStorageRootIsNotCompared) {
  // A relative storage root cannot be compared with an absolute folder, so no inside-storage
  // problem arises.
  const BackupFolder folder = check_backup_folder(
      (dir_ / "real").string(), "relative/workspaceStorage", dir_.path().string());
  EXPECT_TRUE(folder.usable());
}

}  // namespace
}  // namespace corvane::app
