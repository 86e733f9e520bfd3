/*
 * Reads a workspace's state value and its KV store as one consistent moment, and checks the
 * workspace against a recorded identity. read_consistently reads the store and the database side
 * by side and hands both to the caller's callback. It then rereads both and the workspace
 * identity, refusing if anything moved, and requires the app closed before and after.
 * take_snapshot uses it to plan a replacement and bundles the read with that plan.
 */
#include "surgery/snapshot.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "kv_readonly/conversation.h"
#include "recover/backup_io.h"
#include "recover/base/errors.h"
#include "recover/base/path_text.h"
#include "recover/base/uuid.h"
#include "recover/platform/background.h"
#include "recover/platform/file_status.h"
#include "recover/process_guard.h"
#include "recover/state_db.h"

namespace corvane::surgery {

namespace fs = std::filesystem;
using recover::require;

namespace {

constexpr const char* IDENTITY_CHANGED = "Workspace identity changed.";
constexpr const char* STATE_CHANGED_DURING_PREVIEW = "Native state changed during preview.";

}  // namespace

void check_identity(const fs::path& workspace_storage, const recover::WorkspaceIdentity& expected) {
  const fs::path storage = recover::checked_path(workspace_storage);
  const fs::path database = recover::checked_path(storage / recover::DB_NAME);
  const fs::path metadata = recover::checked_path(storage / recover::WORKSPACE_NAME);
  recover::regular(database);
  recover::regular(metadata);

  // Status reads that follow no link and open nothing, so what is compared is what
  // the names lead to now, and no lock of this process on the database is dropped
  // (state_db.h).
  const std::optional<recover::FileStatus> storage_status = recover::status_no_follow(storage);
  const std::optional<recover::FileStatus> database_status = recover::status_no_follow(database);
  // has_kind takes the optional status, so a name that no longer exists fails here with
  // IDENTITY_CHANGED before any status member is used.
  require(recover::has_kind(storage_status, recover::FileKind::Directory) &&
              recover::has_kind(database_status, recover::FileKind::Regular),
          IDENTITY_CHANGED);
  // Every recorded field must match. A folder reached by another path, a folder or database with a
  // new inode, or a workspace.json with other bytes each counts as a changed identity.
  require(recover::path_text(storage) == expected.workspace_storage &&
              storage_status->device == expected.workspace_device &&
              storage_status->inode == expected.workspace_inode &&
              database_status->device == expected.database_device &&
              database_status->inode == expected.database_inode &&
              recover::metadata_digest_is(metadata, expected.workspace_json_sha256),
          IDENTITY_CHANGED);
}

void check_locked_identity(const fs::path& workspace_storage,
                           const recover::WorkspaceIdentity& expected,
                           const recover::Connection& locked) {
  // The identity is taken through the connection `locked` and must equal the recorded one as a
  // whole.
  require(recover::locked_identity(workspace_storage, locked) == expected, IDENTITY_CHANGED);
}

ConsistentRead read_consistently(const fs::path& workspace_storage, std::string_view conversation,
                                 const ReadUse& use, const char* state_changed) {
  recover::assert_app_closed();

  // The normalised storage path returned here is the base for every later path and for the
  // identity check at the end.
  auto [storage, identity] = recover::inspect_workspace(workspace_storage);

  fs::path root = kv_root(storage);
  KvFiles files = kv_files(root);
  const fs::path database = storage / recover::DB_NAME;

  // The store is fingerprinted while the database is read, and checked again while
  // the database is read again: each pair only reads, and the store's refusals
  // still come before the database's.
  KvManifest manifest;
  std::string state_value;
  recover::side_by_side([&] { manifest = kv_manifest(root); },
                        [&] { state_value = recover::read_state(database); });
  const kv_readonly::ConversationRecords records =
      kv_readonly::read_conversation(root, conversation);
  // The callback runs between the two reads, so anything it computes counts only if both rereads
  // below still match.
  use(state_value, records, manifest);

  // The store is checked against the manifest and inventory from before, and the database byte for
  // byte against the first read. The database refusal uses the caller's `state_changed` sentence.
  recover::side_by_side(
      [&] { kv_unchanged(root, manifest, files); },
      [&] { require(recover::read_state(database) == state_value, state_changed); });
  require(recover::inspect_workspace(storage).second == identity, IDENTITY_CHANGED);
  recover::assert_app_closed();

  return ConsistentRead{std::move(storage), std::move(identity), std::move(state_value),
                        std::move(root),    std::move(manifest), std::move(files)};
}

Snapshot take_snapshot(const fs::path& workspace_storage, std::string_view conversation,
                       std::string_view replacement_id, const recover::Json& keep_limit) {
  // Both ids are canonicalised before anything of the workspace is read, and only the canonical
  // forms reach the plan.
  const std::string source = recover::canonical_uuid(recover::Json(conversation));
  const std::string replacement = recover::canonical_uuid(recover::Json(replacement_id));
  // Filled by the callback. read_consistently calls it on every path that returns, so *plan is set
  // below.
  std::optional<Replan> plan;
  ConsistentRead read = read_consistently(
      workspace_storage, source,
      [&](const std::string& state_value, const kv_readonly::ConversationRecords& records,
          const KvManifest& manifest) {
        plan.emplace(plan_step(state_value, source, records, replacement, keep_limit, manifest));
      },
      STATE_CHANGED_DURING_PREVIEW);
  return Snapshot{std::move(read.workspace_storage),
                  std::move(read.identity),
                  std::move(read.state_value),
                  std::move(*plan),
                  std::move(read.kv_root),
                  std::move(read.manifest),
                  std::move(read.files)};
}

}  // namespace corvane::surgery
