// Verifying a quarantine backup folder and writing its state value back.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "recover/backup.h"
#include "recover/backup_io.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/platform/interruption.h"
#include "recover/process_guard.h"
#include "recover/quarantine.h"
#include "recover/state_db.h"
#include "recover/write_transaction.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* UNSUPPORTED_MANIFEST = "Unsupported backup manifest.";
constexpr const char* IDENTITY_MISMATCH = "Backup workspace identity mismatch.";
constexpr const char* CONVERSATION_MISMATCH = "Backup conversation mismatch.";
constexpr const char* INVALID_HASHES = "Invalid backup hash metadata.";
constexpr const char* DATABASE_MISMATCH = "Backup database hash mismatch.";
constexpr const char* WORKSPACE_JSON_MISMATCH = "Backup workspace.json hash mismatch.";
constexpr const char* ORIGINAL_MISMATCH = "Backup original value hash mismatch.";
constexpr const char* RECOVERY_MISMATCH = "Backup recovery metadata mismatch.";
constexpr const char* NOT_MODIFIED_VALUE =
    "Current webview state is not the exact recovery-modified value.";
constexpr const char* IDENTITY_CHANGED = "Workspace identity changed.";
constexpr const char* CHANGED_BEFORE_RESTORE = "Current webview state changed before restore.";
constexpr const char* RESTORE_MISMATCH = "Restore hash mismatch.";
constexpr const char* METADATA_CHANGED_DURING_RESTORE =
    "Workspace metadata changed during restore.";

constexpr std::size_t SHA256_HEX_DIGITS = 64;

[[nodiscard]] bool is_lower_hex_digest(const Json* value) {
  const std::string* text = value != nullptr ? value->as_text() : nullptr;
  return text != nullptr && text->size() == SHA256_HEX_DIGITS &&
         std::all_of(text->begin(), text->end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A member that load_backup() has already checked to be a digest text.
[[nodiscard]] const std::string& digest_member(const Json& manifest, std::string_view name) {
  const Json* value = manifest.find(name);
  const std::string* text = value != nullptr ? value->as_text() : nullptr;
  if (text == nullptr) throw MalformedData("manifest without a checked digest");
  return *text;
}

[[nodiscard]] Json read_manifest(const fs::path& folder) {
  const std::optional<std::string> text = read_limited(folder / MANIFEST_NAME, MAX_MANIFEST_BYTES);
  require(text.has_value(), UNSUPPORTED_MANIFEST);
  Json manifest = load_json(*text);
  const Json* format = manifest.find("format");
  require(format != nullptr && *format == Json(FORMAT), UNSUPPORTED_MANIFEST);
  return manifest;
}

}  // namespace

LoadedBackup load_backup(const fs::path& folder, const fs::path& workspace_storage,
                         const WorkspaceIdentity& current, std::string_view conversation) {
  const fs::path directory = checked_path(folder);
  outside(directory, checked_path(workspace_storage));
  verify_backup_permissions(directory);

  // find() answers nullptr for a manifest that is not an object, so the format
  // check refuses those too.
  Json manifest = read_manifest(directory);

  const Json* identity_member = manifest.find("identity");
  require(identity_member != nullptr && *identity_member == identity_json(current),
          IDENTITY_MISMATCH);

  const Json* summary = manifest.find("summary");
  const Json* summary_conversation = summary != nullptr && summary->as_object() != nullptr
                                         ? summary->find("conversation")
                                         : nullptr;
  require(summary_conversation != nullptr && summary_conversation->as_text() != nullptr &&
              *summary_conversation->as_text() == conversation,
          CONVERSATION_MISMATCH);

  require(is_lower_hex_digest(manifest.find("database_sha256")) &&
              is_lower_hex_digest(manifest.find("original_value_sha256")) &&
              is_lower_hex_digest(manifest.find("modified_value_sha256")),
          INVALID_HASHES);

  const fs::path copy = directory / DB_NAME;
  no_companions(copy);
  require(digest_file(copy) == digest_member(manifest, "database_sha256"), DATABASE_MISMATCH);

  require(metadata_digest_is(directory / WORKSPACE_NAME, current.workspace_json_sha256),
          WORKSPACE_JSON_MISMATCH);

  std::string state_value = read_state(copy);
  require(value_hash(state_value) == digest_member(manifest, "original_value_sha256"),
          ORIGINAL_MISMATCH);

  const QuarantinePlan plan = inspect(state_value, conversation, InspectMode::Quarantine);
  require(plan.state_value.has_value() && summary_json(plan.summary) == *summary &&
              value_hash(*plan.state_value) == digest_member(manifest, "modified_value_sha256"),
          RECOVERY_MISMATCH);

  return LoadedBackup{std::move(state_value), std::move(manifest)};
}

Json restore(const fs::path& workspace_storage, const WorkspaceIdentity& current,
             std::string_view conversation, const fs::path& folder, bool apply,
             const StepHooks& hooks) {
  hooks.before(RestoreStep::LoadBackup);
  const LoadedBackup backup = load_backup(folder, workspace_storage, current, conversation);
  const std::string& original_hash = digest_member(backup.manifest, "original_value_sha256");
  const std::string& modified_hash = digest_member(backup.manifest, "modified_value_sha256");
  const Json* summary = backup.manifest.find("summary");
  if (summary == nullptr) throw MalformedData("manifest without a summary");

  hooks.before(RestoreStep::CheckCurrent);
  require(value_hash(read_state(workspace_storage / DB_NAME)) == modified_hash, NOT_MODIFIED_VALUE);
  if (!apply) return *summary;

  run_uninterrupted([&](const SignalHold& hold) {
    const auto step = [&](RestoreStep next) {
      hooks.before(next);
      hold.check();
    };

    step(RestoreStep::Guard);
    assert_app_closed();
    step(RestoreStep::Identity);
    require(identity(workspace_storage) == current, IDENTITY_CHANGED);

    step(RestoreStep::Begin);
    // Declared in this order so that the transaction is rolled back before the
    // connection closes, whichever step fails.
    const Connection connection = connect(workspace_storage / DB_NAME, true);
    WriteTransaction transaction(connection);

    step(RestoreStep::ProhibitTriggers);
    prohibit_triggers(connection);
    step(RestoreStep::CheckRow);
    require(value_hash(row(connection)) == modified_hash, CHANGED_BEFORE_RESTORE);
    step(RestoreStep::VerifyPermissions);
    verify_backup_permissions(checked_path(folder));

    step(RestoreStep::ReplaceRow);
    replace_row(connection, backup.state_value);
    step(RestoreStep::CheckRestored);
    require(value_hash(row(connection)) == original_hash, RESTORE_MISMATCH);
    step(RestoreStep::CheckMetadata);
    require(metadata_digest_is(workspace_storage / WORKSPACE_NAME, current.workspace_json_sha256),
            METADATA_CHANGED_DURING_RESTORE);

    step(RestoreStep::Commit);
    transaction.commit();
  });
  return *summary;
}

}  // namespace corvane::recover
