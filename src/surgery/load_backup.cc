#include "surgery/load_backup.h"

#include <optional>
#include <utility>

#include "context_plan/plan.h"
#include "kv_readonly/conversation.h"
#include "recover/backup.h"
#include "recover/backup_io.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/platform/background.h"
#include "recover/state_db.h"
#include "surgery/kv_store.h"
#include "surgery/replan.h"

namespace corvane::surgery {

namespace fs = std::filesystem;
using recover::Json;
using recover::require;

namespace {

// The context recovery's own refusal sentences where the two kinds of backup
// differ; a manifest over the cap is the boundary's.
constexpr recover::BackupRules CONTEXT_BACKUP{
    .operation = context_plan::OPERATION,
    .manifest_too_large = nullptr,
    .format = "Backup identity or format mismatch.",
    .identity = "Backup identity or format mismatch.",
    .conversation = "Backup operation or conversation mismatch.",
    .metadata = "Backup workspace metadata mismatch.",
    .original = "Backup original hash mismatch.",
};
constexpr const char* MISSING_KV_MANIFEST = "Missing backup KV manifest.";
constexpr const char* RECONSTRUCTION_MISMATCH = "Backup reconstruction mismatch.";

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
                                          std::string_view conversation,
                                          std::optional<std::string_view> held_original) {
  recover::BackupManifest verified = recover::read_backup_manifest(
      folder, workspace_storage, expected, conversation, CONTEXT_BACKUP);
  const Json& summary = verified.summary;

  const Json* recorded_kv = summary.find("kv_manifest");
  require(recorded_kv != nullptr && recorded_kv->as_object() != nullptr, MISSING_KV_MANIFEST);
  const KvManifest kv = manifest_of(*recorded_kv);
  // The KV copy is checked while the database copy is read: both only read, and
  // a refusal of the KV copy still comes first.
  fs::path copy;
  std::string state_value;
  recover::side_by_side([&copy, &verified, &kv] { copy = private_kv(verified.folder, kv); },
                        [&state_value, &verified, &expected] {
                          state_value =
                              recover::verified_state_copy(verified, expected, CONTEXT_BACKUP);
                        });
  // A copy of the value the caller holds is let go before the plan is rebuilt,
  // from the caller's bytes, which are the same: a whole state value less at the
  // program's peak.
  const bool held = held_original.has_value() && state_value == *held_original;
  if (held) std::string().swap(state_value);
  const std::string_view original = held ? *held_original : std::string_view(state_value);

  const KvFiles copy_files = kv_files(copy);
  const kv_readonly::ConversationRecords records =
      kv_readonly::read_conversation(copy, std::string(conversation));
  const Json* mode = summary.find("recovery_mode");
  Replan rebuilt = plan_step(original, conversation, records,
                             text_member(summary, "replacement_id"), member(summary, "keep_limit"),
                             kv, mode == nullptr ? std::nullopt : std::optional<Json>(*mode));
  require(rebuilt.summary == summary &&
              recover::value_hash(rebuilt.state_value) == verified.modified_value_sha256,
          RECONSTRUCTION_MISMATCH);

  kv_unchanged(copy, kv, copy_files);
  if (held) state_value = *held_original;
  return LoadedReplacement{std::move(state_value), std::move(rebuilt.state_value),
                           std::move(verified)};
}

}  // namespace corvane::surgery
