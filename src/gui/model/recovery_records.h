// The two records of the recovery review: the reviewed plan and the undo token.
// Immutable values, compared as wholes, handed to worker jobs by value.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "discovery/scan.h"
#include "recover/base/json.h"
#include "recover/workspace_paths.h"

namespace corvane::gui {

// The name of the backup root inside the chosen backup folder.
inline constexpr std::string_view BACKUP_ROOT_NAME = ".quarantine-backups";

// Rollback::operation of a context recovery and of a row quarantine.
inline constexpr std::string_view CONTEXT_OPERATION = "context";
inline constexpr std::string_view QUARANTINE_OPERATION = "quarantine";

// A reviewed recovery plan.
struct Preview {
  discovery::Scan scan;                   // the scan the plan was made from
  discovery::Candidate candidate;         // the conversation to recover
  std::filesystem::path recovery_folder;  // checked and absolute; holds BACKUP_ROOT_NAME
  // The plan metadata: the preview record of the context transaction, or the dry
  // run's result of the quarantine tool.
  recover::Json result;

  friend bool operator==(const Preview&, const Preview&) = default;
};

// The undo token of the last recovery.
struct Rollback {
  std::filesystem::path workspace;      // the workspace storage directory
  recover::WorkspaceIdentity identity;  // taken right after the recovery
  std::string conversation;             // the recovered conversation's UUID
  std::filesystem::path backup;         // the backup folder the recovery wrote
  std::string database_hash;            // digest of the whole state.vscdb after it
  std::string operation{QUARANTINE_OPERATION};

  friend bool operator==(const Rollback&, const Rollback&) = default;
};

}  // namespace corvane::gui
