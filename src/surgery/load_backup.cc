#include "surgery/load_backup.h"

#include <optional>
#include <utility>

#include "context_plan/plan.h"
#include "kv_readonly/conversation.h"
#include "recover/backup.h"
#include "recover/backup_io.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/state_db.h"
#include "surgery/kv_store.h"
#include "surgery/replan.h"

namespace corvane::surgery {

namespace fs = std::filesystem;
using recover::Json;
using recover::require;

namespace {

constexpr const char* IDENTITY_OR_FORMAT = "Backup identity or format mismatch.";
constexpr const char* OPERATION_OR_CONVERSATION = "Backup operation or conversation mismatch.";
constexpr const char* INVALID_HASHES = "Invalid backup hash metadata.";
constexpr const char* MISSING_KV_MANIFEST = "Missing backup KV manifest.";
constexpr const char* DATABASE_MISMATCH = "Backup database hash mismatch.";
constexpr const char* METADATA_MISMATCH = "Backup workspace metadata mismatch.";
constexpr const char* ORIGINAL_MISMATCH = "Backup original hash mismatch.";
constexpr const char* RECONSTRUCTION_MISMATCH = "Backup reconstruction mismatch.";

[[nodiscard]] bool is_sha256(const Json* value) {
  const std::string* text = value == nullptr ? nullptr : value->as_text();
  if (text == nullptr || text->size() != 64) return false;
  for (const char c : *text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

[[nodiscard]] const Json& member(const Json& object, std::string_view name) {
  const Json* value = object.find(name);
  if (value == nullptr) throw recover::MalformedData("backup manifest member missing");
  return *value;
}

[[nodiscard]] const std::string& text_member(const Json& object, std::string_view name) {
  const std::string* text = member(object, name).as_text();
  if (text == nullptr) throw recover::MalformedData("backup manifest member is not text");
  return *text;
}

}  // namespace

LoadedReplacement load_replacement_backup(const fs::path& folder, const fs::path& workspace_storage,
                                          const recover::WorkspaceIdentity& expected,
                                          std::string_view conversation) {
  const fs::path checked = recover::checked_path(folder);
  recover::outside(checked, workspace_storage);
  recover::verify_backup_permissions(checked);

  const std::optional<std::string> text =
      recover::read_limited(checked / recover::MANIFEST_NAME, recover::MAX_MANIFEST_BYTES);
  if (!text) throw recover::MalformedData("backup manifest too large");
  Json manifest = recover::load_json(*text);
  const Json* format = manifest.find("format");
  const Json* identity = manifest.find("identity");
  require(manifest.as_object() != nullptr && format != nullptr &&
              *format == Json(recover::FORMAT) && identity != nullptr &&
              *identity == recover::identity_json(expected),
          IDENTITY_OR_FORMAT);

  const Json* summary = manifest.find("summary");
  const Json* operation = summary == nullptr ? nullptr : summary->find("operation");
  const Json* source = summary == nullptr ? nullptr : summary->find("conversation");
  require(summary != nullptr && summary->as_object() != nullptr && operation != nullptr &&
              *operation == Json(context_plan::OPERATION) && source != nullptr &&
              *source == Json(conversation),
          OPERATION_OR_CONVERSATION);

  require(is_sha256(manifest.find("database_sha256")) &&
              is_sha256(manifest.find("original_value_sha256")) &&
              is_sha256(manifest.find("modified_value_sha256")),
          INVALID_HASHES);

  const Json* recorded_kv = summary->find("kv_manifest");
  require(recorded_kv != nullptr && recorded_kv->as_object() != nullptr, MISSING_KV_MANIFEST);
  const KvManifest kv = manifest_of(*recorded_kv);
  const fs::path copy = private_kv(checked, kv);

  const fs::path database = checked / recover::DB_NAME;
  recover::no_companions(database);
  require(recover::digest_file(database) == text_member(manifest, "database_sha256"),
          DATABASE_MISMATCH);
  require(recover::metadata_digest_is(checked / recover::WORKSPACE_NAME,
                                      expected.workspace_json_sha256),
          METADATA_MISMATCH);

  std::string state_value = recover::read_state(database);
  require(recover::value_hash(state_value) == text_member(manifest, "original_value_sha256"),
          ORIGINAL_MISMATCH);

  const KvFiles copy_files = kv_files(copy);
  const kv_readonly::ConversationRecords records =
      kv_readonly::read_conversation(copy, std::string(conversation));
  const Json* mode = summary->find("recovery_mode");
  Replan rebuilt =
      plan_step(state_value, conversation, records, text_member(*summary, "replacement_id"),
                member(*summary, "keep_limit"), kv,
                mode == nullptr ? std::nullopt : std::optional<Json>(*mode));
  require(rebuilt.summary == *summary && recover::value_hash(rebuilt.state_value) ==
                                             text_member(manifest, "modified_value_sha256"),
          RECONSTRUCTION_MISMATCH);

  kv_unchanged(copy, kv, copy_files);
  return LoadedReplacement{std::move(state_value), std::move(rebuilt.state_value),
                           std::move(manifest)};
}

}  // namespace corvane::surgery
