/*
 * Reads a backup folder's manifest and database copy back and checks them against the expected
 * workspace identity and conversation before a restore uses them. read_backup_manifest normalises
 * the folder and checks its place and permissions. It then parses manifest.json under a size bound
 * and checks format, identity, summary and the three digests in that order, refusing with
 * BackupRules' sentence or a fixed one. Its BackupManifest is what verified_state_copy takes; that
 * function checks the database copy's size and digest, then workspace.json's digest, then the
 * state value's hash. backup_kind looks only at the summary's operation.
 */
#include "recover/backup_reader.h"

#include <algorithm>
#include <utility>

#include "recover/backup.h"
#include "recover/backup_io.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/state_db.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

// Used when any of the three digest members is absent or malformed; the mismatch sentence is for a
// copy whose digest differs from database_sha256.
constexpr const char* INVALID_HASHES = "Invalid backup hash metadata.";
constexpr const char* DATABASE_MISMATCH = "Backup database hash mismatch.";

// A SHA-256 digest is 32 bytes, two hexadecimal digits each.
constexpr std::size_t SHA256_HEX_DIGITS = 64;

// The member `name` of `manifest` when it is a digest: 64 lower-case hexadecimal
// digits.
[[nodiscard]] std::optional<std::string> digest_member(const Json& manifest,
                                                       std::string_view name) {
  // A missing member, or a manifest that is not an object, gives nullptr. A member that is a
  // number or null also gives nullptr through as_text(), and so none. Upper-case digits are
  // refused, so "AB…" never passes.
  const Json* value = manifest.find(name);
  const std::string* text = value != nullptr ? value->as_text() : nullptr;
  const bool digest = text != nullptr && text->size() == SHA256_HEX_DIGITS &&
                      std::all_of(text->begin(), text->end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                      });
  if (!digest) return std::nullopt;
  return *text;
}

// The manifest of the normalised `folder`; none when it is over MAX_MANIFEST_BYTES.
[[nodiscard]] std::optional<Json> load_manifest(const fs::path& folder) {
  // None here only means too large; other read failures throw from read_limited.
  const std::optional<std::string> text = read_limited(folder / MANIFEST_NAME, MAX_MANIFEST_BYTES);
  if (!text) return std::nullopt;
  // A syntax error throws from load_json; a valid non-object document passes here and is refused
  // by the format check.
  return load_json(*text);
}

}  // namespace

BackupManifest read_backup_manifest(const fs::path& folder, const fs::path& workspace_storage,
                                    const WorkspaceIdentity& expected,
                                    std::string_view conversation, const BackupRules& rules) {
  const fs::path directory = checked_path(folder);
  outside(directory, checked_path(workspace_storage));
  verify_backup_permissions(directory);

  std::optional<Json> manifest = load_manifest(directory);
  if (!manifest) {
    // A null sentence falls back to MalformedData, which the caller's boundary turns into its own
    // sentence.
    if (rules.manifest_too_large == nullptr) throw MalformedData("backup manifest too large");
    throw RecoveryError(rules.manifest_too_large);
  }
  // find() answers nullptr for a manifest that is not an object, so the format
  // check refuses those too.
  const Json* format = manifest->find("format");
  require(format != nullptr && *format == Json(FORMAT), rules.format);
  const Json* identity = manifest->find("identity");
  // Compared structurally with identity_json(expected), so member order in the manifest does not
  // matter.
  require(identity != nullptr && *identity == identity_json(expected), rules.identity);

  const Json* summary = manifest->find("summary");
  const bool summary_object = summary != nullptr && summary->as_object() != nullptr;
  const Json* operation = summary_object ? summary->find("operation") : nullptr;
  const Json* source = summary_object ? summary->find("conversation") : nullptr;
  // With rules.operation unset, any operation, or none, passes; every failure here gives
  // rules.conversation.
  require(
      summary_object &&
          (!rules.operation || (operation != nullptr && *operation == Json(*rules.operation))) &&
          source != nullptr && *source == Json(conversation),
      rules.conversation);

  std::optional<std::string> database = digest_member(*manifest, "database_sha256");
  std::optional<std::string> original = digest_member(*manifest, "original_value_sha256");
  std::optional<std::string> modified = digest_member(*manifest, "modified_value_sha256");
  require(database && original && modified, INVALID_HASHES);

  // Copied before *manifest is moved into the result, since `summary` points into the manifest's
  // storage.
  Json summary_copy = *summary;
  return BackupManifest{directory,
                        std::move(*manifest),
                        std::move(summary_copy),
                        std::move(*database),
                        std::move(*original),
                        std::move(*modified)};
}

std::string verified_state_copy(const BackupManifest& backup, const WorkspaceIdentity& expected,
                                const BackupRules& rules) {
  const fs::path copy = backup.folder / DB_NAME;
  // Runs before any byte of the copy is read or digested.
  no_companions(copy);
  // The size the open file reports, holes included, so that a sparse copy is
  // refused before it costs a read.
  const std::optional<std::string> database = digest_file_within(copy, MAX_DATABASE_COPY_BYTES);
  // Checked first, so an oversized copy is refused with its own sentence rather than a digest
  // mismatch.
  require(database.has_value(), DATABASE_COPY_TOO_LARGE);
  // Plain string comparison works because both sides are lower-case hex: the manifest's by
  // digest_member, the file's by lower_hex.
  require(*database == backup.database_sha256, DATABASE_MISMATCH);
  // A workspace.json over MAX_WORKSPACE_JSON_BYTES also fails here.
  require(metadata_digest_is(backup.folder / WORKSPACE_NAME, expected.workspace_json_sha256),
          rules.metadata);
  // Read only after the file's digest matched the manifest, so the value comes from the recorded
  // copy.
  std::string state_value = read_state(copy);
  // value_hash throws MalformedData for a value holding a surrogate, instead of refusing with
  // rules.original.
  require(value_hash(state_value) == backup.original_value_sha256, rules.original);
  return state_value;
}

RecoveryKind backup_kind(const fs::path& folder) {
  // No placement or permission checks here. An oversized manifest gives none, so no summary and
  // Quarantine; a manifest that is not an object does the same through find().
  const std::optional<Json> manifest = load_manifest(checked_path(folder));
  const Json* summary = manifest ? manifest->find("summary") : nullptr;
  const Json* operation = summary != nullptr ? summary->find("operation") : nullptr;
  // Only an exact match with CONTEXT_SUMMARY_OPERATION gives Context; a missing or differently
  // typed operation gives Quarantine.
  return operation != nullptr && *operation == Json(CONTEXT_SUMMARY_OPERATION)
             ? RecoveryKind::Context
             : RecoveryKind::Quarantine;
}

}  // namespace corvane::recover
