#include "surgery/export.h"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "context_plan/conversation_export.h"
#include "kv_readonly/conversation.h"
#include "recover/backup.h"
#include "recover/base/errors.h"
#include "recover/base/uuid.h"
#include "recover/platform/file_status.h"
#include "recover/platform/path_checks.h"
#include "recover/platform/private_directory.h"
#include "recover/process_guard.h"
#include "recover/workspace_paths.h"
#include "surgery/kv_store.h"
#include "surgery/load_backup.h"
#include "surgery/snapshot.h"

namespace corvane::surgery {

namespace fs = std::filesystem;
using recover::require;

namespace {

constexpr const char* STATE_CHANGED_DURING_EXPORT = "Native state changed during export.";
constexpr const char* NOT_PRIVATE =
    "The export file could not be made private; nothing was written.";

// `output` made absolute and normalised, where nothing is yet
// (EXPORT_FILE_EXISTS), no link leads (checked_path's sentence) and outside the
// workspace storage folder (EXPORT_INSIDE_STORAGE).
fs::path new_file_path(const fs::path& output, const fs::path& workspace_storage) {
  require(!recover::status_no_follow(output).has_value(), EXPORT_FILE_EXISTS);
  fs::path target = recover::checked_path(output);
  require(!recover::lies_within(target, recover::checked_path(workspace_storage)),
          EXPORT_INSIDE_STORAGE);
  return target;
}

// Writes `text` to the new file `output`. A file made here and not completed is
// removed again; any other entry is left alone.
void write_new_file(const fs::path& output, const std::string& text) {
  bool created = false;
  const auto remove_own = [&] {
    std::error_code ignored;
    if (created) fs::remove(output, ignored);
  };
  try {
    recover::secure_file(output, text, &created);
  } catch (const std::system_error& error) {
    remove_own();
    // Another entry took the name after it was checked.
    if (!created && error.code() == std::errc::file_exists) {
      throw recover::RecoveryError(EXPORT_FILE_EXISTS);
    }
    throw;
  } catch (const recover::RecoveryError&) {
    remove_own();
    throw recover::RecoveryError(NOT_PRIVATE);
  } catch (...) {
    remove_own();
    throw;
  }
  recover::sync_dir(output.has_parent_path() ? output.parent_path() : fs::path("."));
}

}  // namespace

ExportedFile export_to_file(const fs::path& workspace_storage, std::string_view conversation,
                            const fs::path& output) {
  return export_to_file(workspace_storage, conversation, output, [] {});
}

ExportedFile export_to_file(const fs::path& workspace_storage, std::string_view conversation,
                            const fs::path& output, const std::function<void()>& after_render) {
  const std::string source = recover::canonical_uuid(recover::Json(conversation));
  const fs::path target = new_file_path(output, workspace_storage);

  std::optional<context_plan::ConversationExport> rendered;
  static_cast<void>(read_consistently(
      workspace_storage, source,
      [&](const std::string& state_value, const kv_readonly::ConversationRecords& records,
          const KvManifest& /*manifest*/) {
        rendered = context_plan::export_conversation(state_value, source, records);
        after_render();
      },
      STATE_CHANGED_DURING_EXPORT));

  write_new_file(target, rendered->markdown);
  return ExportedFile{target, rendered->exchanges, rendered->summaries, rendered->markdown.size()};
}

ExportedFile export_from_backup(const fs::path& workspace_storage, std::string_view conversation,
                                const fs::path& backup, const fs::path& output) {
  const std::string source = recover::canonical_uuid(recover::Json(conversation));
  const fs::path target = new_file_path(output, workspace_storage);
  require(!recover::lies_within(target, recover::checked_path(backup)), EXPORT_INSIDE_BACKUP);
  recover::assert_app_closed();

  const auto [storage, identity] = recover::inspect_workspace(workspace_storage);
  const LoadedReplacement loaded = load_replacement_backup(backup, storage, identity, source);
  const KvManifest manifest = manifest_of(*loaded.verified.summary.find("kv_manifest"));
  const fs::path copy = private_kv(loaded.verified.folder, manifest);
  const KvFiles copy_files = kv_files(copy);
  const context_plan::ConversationExport rendered = context_plan::export_conversation(
      loaded.state_value, source, kv_readonly::read_conversation(copy, source));
  kv_unchanged(copy, manifest, copy_files);
  check_identity(storage, identity);
  recover::assert_app_closed();

  write_new_file(target, rendered.markdown);
  return ExportedFile{target, rendered.exchanges, rendered.summaries, rendered.markdown.size()};
}

}  // namespace corvane::surgery
