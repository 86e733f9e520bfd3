/*
 * Builds the demo storage root: write_demo puts seven workspaces into `storage`, two through
 * make_recoverable_workspace with generated exchanges and a saved summary, and five through
 * make_workspace that differ only in their saved state or in how the row is stored. The last of
 * those five also gets an empty rollback journal beside its database. Each workspace directory is
 * named by a fixed id, so every run builds the same tree, and each helper discards what the
 * builder returns.
 */
#include "support/demo_data.h"

#include <cstddef>
#include <string>

#include "context_plan/plan_support.h"
#include "support/recovery_workspace.h"
#include "support/state_builder.h"
#include "support/temp_dir.h"
#include "support/workspace_builder.h"

namespace corvane::testing {

namespace fs = std::filesystem;

namespace {

// The long conversation: over the default threshold of 1000 saved exchanges, with
// its saved summary 40 exchanges before the end.
constexpr std::size_t LARGE_HISTORY = 1240;
constexpr std::size_t LARGE_SUMMARY_AT = 1200;

// Uses DEMO_LARGE_ID so the header's constant names this directory; the folder URI carries a
// percent-encoded space.
void write_large(const fs::path& storage) {
  static_cast<void>(make_recoverable_workspace(
      storage, RecoverableWorkspace{
                   .id = DEMO_LARGE_ID,
                   .workspace_json = folder_json("file:///home/demo/projects/release%20tools"),
                   .title = "Release checklist",
                   .exchanges = LARGE_HISTORY,
                   .summary_at = LARGE_SUMMARY_AT,
               }));
}

// 36 exchanges with the summary at 20 leave 16 after it, far below the default threshold of 1000.
void write_short(const fs::path& storage) {
  static_cast<void>(make_recoverable_workspace(
      storage, RecoverableWorkspace{
                   .id = "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b",
                   .workspace_json = folder_json("file:///home/demo/projects/website"),
                   .title = "Landing page copy",
                   .exchanges = 36,
                   .summary_at = 20,
               }));
}

// A workspace without a KV store whose saved state is `state`.
void write_plain(const fs::path& storage, std::string id, std::string workspace_json,
                 corvane::testing::StateDbOptions database) {
  // The id, JSON and options come in by value and are moved into the builder's options.
  corvane::testing::WorkspaceOptions options;
  options.id = std::move(id);
  options.workspace_json = std::move(workspace_json);
  options.database = std::move(database);
  static_cast<void>(corvane::testing::make_workspace(storage, options));
}

// A saved list whose middle conversation has no chatHistory at all.
[[nodiscard]] std::string unknown_history_state() {
  // The member is removed from scenario.source before state_value() serialises it, so the saved
  // list lacks chatHistory.
  corvane::context_plan::testing::Scenario scenario;
  corvane::context_plan::testing::remove_member(scenario.source, "chatHistory");
  return scenario.state_value();
}

}  // namespace

void write_demo(const fs::path& storage) {
  write_large(storage);
  write_short(storage);
  // An empty list given to conversation_state_value makes the workspace without conversations.
  write_plain(storage, "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
              folder_json("file:///home/demo/projects/notes"),
              {.state = corvane::testing::conversation_state_value({})});
  // RowStorage::Absent leaves out the extension's row entirely.
  write_plain(storage, "a1b2c3d4e5f60718293a4b5c6d7e8f90",
              folder_json("vscode-remote://ssh-remote+buildbox/srv/api"),
              {.storage = corvane::testing::RowStorage::Absent});
  write_plain(storage, "b0c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5",
              folder_json("C:\\Users\\demo\\legacy app"), {.state = unknown_history_state()});
  // The row is stored as a blob, and the workspace JSON names a workspace file rather than a
  // folder.
  write_plain(storage, "c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7",
              R"({"workspace":"file:///home/demo/team.code-workspace"})",
              {.storage = corvane::testing::RowStorage::Blob});
  // The path is computed first so its filename serves as the id and the journal lands in that same
  // directory. write_plain must run before write_file, because it creates the directory.
  const fs::path locked = storage / "d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8a9";
  write_plain(storage, locked.filename().string(), folder_json("file:///home/demo/projects/mobile"),
              {});
  // A rollback journal beside the database: the editor may be writing it.
  corvane::testing::write_file(locked / "state.vscdb-journal", "");
}

}  // namespace corvane::testing
