// The read-only steps shared by the context replacement transactions: the
// workspace identity check that tolerates a rollback journal, and the snapshot
// that preview() and apply() take.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "kv_readonly/conversation_records.h"
#include "recover/base/json.h"
#include "recover/state_db.h"
#include "recover/workspace_paths.h"
#include "surgery/kv_store.h"
#include "surgery/replan.h"

namespace corvane::surgery {

// Refuses with "Workspace identity changed." unless the workspace `workspace_storage`
// has the identity `expected`: both files regular, the directory's and the
// database's device and inode, workspace.json's digest. Unlike identity() it does
// not look for companion files.
void check_identity(const std::filesystem::path& workspace_storage,
                    const recover::WorkspaceIdentity& expected);

// The same while `locked`, a connection to the workspace's database, holds its write
// lock: recover::locked_identity() must equal `expected`, so companions and the
// header are checked too, and nothing of the database is opened.
void check_locked_identity(const std::filesystem::path& workspace_storage,
                           const recover::WorkspaceIdentity& expected,
                           const recover::Connection& locked);

// What the snapshot read and planned.
struct Snapshot {
  std::filesystem::path workspace_storage;  // normalised
  recover::WorkspaceIdentity identity;
  std::string state_value;
  Replan plan;
  std::filesystem::path kv_root;
  KvManifest manifest;
  KvFiles files;
};

// The state value and one conversation's KV records read together, and what
// shows they belong together.
struct ConsistentRead {
  std::filesystem::path workspace_storage;  // normalised
  recover::WorkspaceIdentity identity;
  std::string state_value;
  std::filesystem::path kv_root;
  KvManifest manifest;
  KvFiles files;
};

// What is done with the state value and the records while they are known to
// belong together.
using ReadUse = std::function<void(const std::string& state_value,
                                   const kv_readonly::ConversationRecords& records,
                                   const KvManifest& manifest)>;

// Reads without writing: the guard, the workspace inspected, the KV inventory and
// manifest, the state value, the records of `conversation` (canonical); calls
// `use`; then requires the KV store unchanged (the sentences of kv_unchanged), the
// state value again (`state_changed`), the identity again ("Workspace identity
// changed.") and the guard again.
[[nodiscard]] ConsistentRead read_consistently(const std::filesystem::path& workspace_storage,
                                               std::string_view conversation, const ReadUse& use,
                                               const char* state_changed);

// Reads everything a replacement needs without writing: the ids checked
// (canonical_uuid), the guard, the workspace inspected, the KV inventory and
// manifest, the state value, the conversation's records, the plan with the current
// planner; then the KV store unchanged, the state value again ("Native state
// changed during preview."), the identity again ("Workspace identity changed.")
// and the guard again.
[[nodiscard]] Snapshot take_snapshot(const std::filesystem::path& workspace_storage,
                                     std::string_view conversation, std::string_view replacement_id,
                                     const recover::Json& keep_limit);

}  // namespace corvane::surgery
