// A real workspace with three saved conversations, a backup root beside it and a
// fake `ps`, for the tests of backups, the quarantine transaction and restore.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recover/quarantine_plan.h"
#include "recover/workspace_paths.h"
#include "support/fake_ps.h"
#include "support/fixture_ids.h"
#include "support/state_builder.h"
#include "support/temp_dir.h"
#include "support/workspace_builder.h"

namespace corvane::recover {

inline const std::string U1{testing::CONVERSATION_1};
inline const std::string U2{testing::CONVERSATION_2};
inline const std::string U3{testing::CONVERSATION_3};

inline constexpr const char* EDITOR_RUNNING =
    "VS Code or an Electron process is running; close it manually first.";

class QuarantineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StateFixture fixture;
    fixture.conversations = {{U1, "First", {}}, {U2, "Second", {}}, {U3, "Third", {}}};
    fixture.current = U2;
    state_ = testing::conversation_state_value(fixture);
    testing::WorkspaceOptions options;
    options.database.state = state_;
    workspace_ = testing::make_workspace(tmp_.path(), options);
    database_ = workspace_ / DB_NAME;
    root_ = tmp_ / "backups";
    running_flag_ = tmp_ / "editor-running";
    // Lists an editor only while the flag file exists, so a test can start the
    // "editor" between two steps.
    fake_.write("ps", "if [ -e '" + running_flag_.string() +
                          "' ]; then printf 'init\\ncode\\n'; else printf 'init\\nbash\\n'; fi");
  }

  // The refusal sentence of `action` run in a child process with the fake `ps`
  // first on PATH, OUTCOME_PASSED, or a text beginning "unexpected".
  [[nodiscard]] std::string outcome(const std::function<void()>& action) const {
    return testing::outcome_with_path(fake_.search_path(), action);
  }

  [[nodiscard]] std::string database_bytes() const { return testing::read_file(database_); }
  [[nodiscard]] WorkspaceIdentity workspace_identity() const {
    return inspect_workspace(workspace_).second;
  }
  [[nodiscard]] QuarantinePlan plan(const std::string& target = U2) const {
    return inspect(state_, target, InspectMode::Quarantine);
  }
  void start_editor() const { testing::write_file(running_flag_, ""); }

  // The entries of the backup root, sorted; none when it does not exist.
  [[nodiscard]] std::vector<std::filesystem::path> backup_folders() const {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
      folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
  }

  testing::TempDir tmp_;
  testing::FakePs fake_;
  std::string state_;
  std::filesystem::path workspace_;
  std::filesystem::path database_;
  std::filesystem::path root_;
  std::filesystem::path running_flag_;
};

}  // namespace corvane::recover
