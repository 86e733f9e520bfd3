/*
 * Writes a saved conversation to a new Markdown file, read either from the workspace's current
 * state or from a recovery backup. Both entry points check the identifier and build the
 * ExportTarget before reading anything. They then render the conversation and check again that
 * what they read is unchanged (the state value, the KV store or its copy, the workspace identity
 * and the closed-app guard) before the target writes the text. The after_render seam runs between
 * rendering and those checks.
 */
#include "surgery/export.h"

#include <optional>
#include <string>

#include "context_plan/conversation_export.h"
#include "kv_readonly/conversation.h"
#include "recover/base/errors.h"
#include "recover/base/uuid.h"
#include "recover/platform/background.h"
#include "recover/platform/file_status.h"
#include "recover/process_guard.h"
#include "recover/state_db.h"
#include "recover/workspace_paths.h"
#include "surgery/kv_store.h"
#include "surgery/load_backup.h"
#include "surgery/snapshot.h"

namespace corvane::surgery {

namespace fs = std::filesystem;
using recover::require;

namespace {

constexpr const char* STATE_CHANGED_DURING_EXPORT = "Native state changed during export.";
constexpr const char* KV_STORE_CHANGED = "KV store changed.";

// Whether nothing is where the workspace's KV store would be.
[[nodiscard]] bool without_store(const fs::path& workspace_storage) {
  // Only a status read, so a KV store that is a dangling link or a non-directory still counts as
  // present and sends the export down the store path.
  return !recover::status_no_follow(kv_root(workspace_storage)).has_value();
}

// The conversation of a workspace with a KV store, read as a preview reads it.
context_plan::ConversationExport render_with_store(const fs::path& workspace_storage,
                                                   const std::string& source,
                                                   const ExportSeams& seams) {
  std::optional<context_plan::ConversationExport> rendered;
  // read_consistently's own result is dropped; the rendering comes out through the callback, and
  // STATE_CHANGED_DURING_EXPORT is the sentence for a state value that moved while the store was
  // read.
  static_cast<void>(read_consistently(
      workspace_storage, source,
      [&](const std::string& state_value, const kv_readonly::ConversationRecords& records,
          const KvManifest& /*manifest*/) {
        rendered = context_plan::export_conversation(state_value, source, records);
        if (seams.after_render) seams.after_render();
      },
      STATE_CHANGED_DURING_EXPORT));
  // rendered is set only inside the callback, so this returns the rendering the callback last
  // made.
  return std::move(*rendered);
}

// The conversation of a workspace without a KV store, from its state value alone.
context_plan::ConversationExport render_inline(const fs::path& workspace_storage,
                                               const std::string& source,
                                               const ExportSeams& seams) {
  recover::assert_app_closed();
  const auto [storage, identity] = recover::inspect_workspace(workspace_storage);
  const fs::path database = storage / recover::DB_NAME;
  // export_to_file chose this path from the raw path; checking again on the checked storage
  // refuses a store that appeared in between.
  require(without_store(storage), KV_STORE_CHANGED);
  const std::string state_value = recover::read_state(database);
  context_plan::ConversationExport rendered =
      context_plan::export_inline_conversation(state_value, source);
  if (seams.after_render) seams.after_render();

  // The same checks after rendering: if a store appeared or the state value changed meanwhile, the
  // text is refused rather than written from stale data.
  require(without_store(storage), KV_STORE_CHANGED);
  require(recover::read_state(database) == state_value, STATE_CHANGED_DURING_EXPORT);
  check_identity(storage, identity);
  recover::assert_app_closed();
  return rendered;
}

ExportedFile exported(const ExportTarget& target,
                      const context_plan::ConversationExport& rendered) {
  return ExportedFile{target.path(), rendered.exchanges, rendered.summaries,
                      rendered.markdown.size()};
}

}  // namespace

ExportedFile export_to_file(const fs::path& workspace_storage, std::string_view conversation,
                            const fs::path& output, const ExportSeams& seams) {
  const std::string source = recover::canonical_uuid(recover::Json(conversation));
  const ExportTarget target(output, workspace_storage);
  // The choice is made on the unchecked path; render_inline repeats the absence check on the path
  // that checked_path returns.
  const context_plan::ConversationExport rendered =
      without_store(workspace_storage) ? render_inline(workspace_storage, source, seams)
                                       : render_with_store(workspace_storage, source, seams);
  target.write(rendered.markdown, seams);
  return exported(target, rendered);
}

ExportedFile export_from_backup(const fs::path& workspace_storage, std::string_view conversation,
                                const fs::path& backup, const fs::path& output,
                                const ExportSeams& seams) {
  const std::string source = recover::canonical_uuid(recover::Json(conversation));
  const ExportTarget target(output, workspace_storage);
  // The constructor refuses only folders that look like backups by name and manifest; this check
  // also refuses the exact backup named, whatever its name.
  require(!recover::lies_within(target.path(), recover::checked_path(backup)),
          EXPORT_INSIDE_BACKUP);
  recover::assert_app_closed();

  const auto [storage, identity] = recover::inspect_workspace(workspace_storage);
  const LoadedReplacement loaded = load_replacement_backup(backup, storage, identity, source);
  const KvManifest manifest = manifest_of(*loaded.verified.summary.find("kv_manifest"));
  const fs::path copy = private_kv(loaded.verified.folder, manifest);
  // The KV copy's files are recorded before its records are read, so kv_unchanged can compare
  // against them afterwards.
  const KvFiles copy_files = kv_files(copy);
  const context_plan::ConversationExport rendered = context_plan::export_conversation(
      loaded.state_value, source, kv_readonly::read_conversation(copy, source));
  if (seams.after_render) seams.after_render();
  kv_unchanged(copy, manifest, copy_files);
  check_identity(storage, identity);
  recover::assert_app_closed();

  // Written only after every check has passed, so a refusal above leaves no file.
  target.write(rendered.markdown, seams);
  return exported(target, rendered);
}

}  // namespace corvane::surgery
