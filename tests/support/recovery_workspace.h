// Real workspaces for the recovery window and its model: a state.vscdb whose saved
// list holds three conversations, the middle one with a history of exchange
// pointers whose exchanges live in a KV store written by the LevelDB library, one
// of them carrying a saved compaction summary.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "context_plan/plan_support.h"
#include "support/workspace_builder.h"

namespace corvane::testing {

// The conversations of the saved list, in map order; AFTER is selected, SOURCE is
// the one with the pointer history.
using context_plan::testing::AFTER;
using context_plan::testing::BEFORE;
using context_plan::testing::SOURCE;

struct RecoverableWorkspace {
  std::string id{corvane::testing::DEFAULT_WORKSPACE_ID};
  std::string workspace_json{corvane::testing::DEFAULT_WORKSPACE_JSON};
  std::string title = "Release checklist";  // the source conversation's name
  std::size_t exchanges = 4;                // SOURCE's saved exchanges; its stored history count
  std::size_t summary_at = 1;               // the exchange holding the saved summary
  std::string extra_text{};                 // appended to every request, answer and summary
  // The exchange after the summary also calls a tool, and the one after it
  // carries the tool's result.
  bool tool_activity = false;
};

// The state value that make_recoverable_workspace() stores for `options`.
[[nodiscard]] std::string recoverable_state(const RecoverableWorkspace& options);

// Creates `parent`/id with workspace.json, state.vscdb and the KV store
// Corvane.vscode-corvane/corvane-kv-store holding one "exchange:" record per
// exchange of SOURCE; returns the workspace directory.
std::filesystem::path make_recoverable_workspace(const std::filesystem::path& parent,
                                                 const RecoverableWorkspace& options = {});

// A workspace.json naming the project folder `folder_uri`.
[[nodiscard]] std::string folder_json(std::string_view folder_uri);

}  // namespace corvane::testing
