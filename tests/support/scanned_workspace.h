// A real recoverable workspace under <home>/User/workspaceStorage, scanned, with
// the suggested backup folder beside the storage root, for the model's review,
// apply and undo tests. The home is the temporary directory unless a test names
// another folder inside it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/recovery_records.h"
#include "discovery/scan.h"
#include "recover/state_db.h"
#include "recover/workspace_paths.h"
#include "support/recovery_workspace.h"
#include "support/temp_dir.h"
#include "support/workspace_builder.h"
#include "surgery/surgery_fixture.h"

namespace corvane::testing {

namespace fs = std::filesystem;
using surgery::testing::tree;

// The permission bits of `path`, links not followed.
[[nodiscard]] inline unsigned mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

// Changes one byte of the SQLite header's file change counter (offset 24 to 27):
// the database reads the same, but its file is no longer byte for byte the same.
inline void flip_change_counter_byte(const fs::path& database) {
  constexpr std::size_t COUNTER_LOW_BYTE = 27;
  const std::string bytes = corvane::testing::read_file(database);
  ASSERT_GT(bytes.size(), COUNTER_LOW_BYTE);
  const char flipped = static_cast<char>(bytes[COUNTER_LOW_BYTE] ^ 1);
  corvane::testing::overwrite_bytes(database, COUNTER_LOW_BYTE, std::string(1, flipped));
}

class ScannedWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(storage_root());
    workspace_ = make_recoverable_workspace(storage_root());
    scan_ = discovery::scan_workspace(workspace_);
    original_ = row();
  }

  [[nodiscard]] virtual fs::path home() const { return dir_.path(); }
  [[nodiscard]] fs::path storage_root() const { return home() / "User" / "workspaceStorage"; }
  [[nodiscard]] fs::path folder() const { return home() / "User" / "workspaceStorage-recovery"; }
  [[nodiscard]] fs::path database() const { return workspace_ / recover::DB_NAME; }
  [[nodiscard]] std::string row() const { return recover::read_state(database()); }
  // The candidate of the conversation with the saved summary.
  [[nodiscard]] const discovery::Candidate& source() const {
    for (const discovery::Candidate& candidate : scan_.candidates) {
      if (candidate.conversation == SOURCE) return candidate;
    }
    throw std::logic_error("the scan lists no source conversation");
  }

  corvane::testing::TempDir dir_;
  fs::path workspace_;
  discovery::Scan scan_;
  std::string original_;
};

}  // namespace corvane::testing
