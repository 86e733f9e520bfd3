#include "surgery/snapshot.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdint>
#include <utility>

#include "kv_readonly/conversation.h"
#include "recover/backup_io.h"
#include "recover/errors.h"
#include "recover/path_text.h"
#include "recover/process_guard.h"
#include "recover/state_db.h"
#ifndef _WIN32
#include "recover/unique_fd.h"
#endif
#include "recover/uuid.h"

namespace corvane::surgery {

namespace fs = std::filesystem;
using recover::require;

namespace {

constexpr const char* IDENTITY_CHANGED = "Workspace identity changed.";
constexpr const char* STATE_CHANGED_DURING_PREVIEW = "Native state changed during preview.";

#ifndef _WIN32
[[nodiscard]] struct stat status_of(const fs::path& path, int flags) {
  const recover::UniqueFd fd = recover::open_no_follow(path, flags);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) recover::fail_errno(errno, "fstat");
  return status;
}
#endif

}  // namespace

#ifndef _WIN32
void check_identity(const fs::path& workspace_storage, const recover::WorkspaceIdentity& expected) {
  const fs::path storage = recover::checked_path(workspace_storage);
  const fs::path database = recover::checked_path(storage / recover::DB_NAME);
  const fs::path metadata = recover::checked_path(storage / recover::WORKSPACE_NAME);
  recover::regular(database);
  recover::regular(metadata);

  const struct stat storage_status = status_of(storage, O_RDONLY | O_DIRECTORY);
  const struct stat database_status = status_of(database, O_RDONLY);
  require(S_ISREG(database_status.st_mode), IDENTITY_CHANGED);
  require(recover::path_text(storage) == expected.workspace_storage &&
              static_cast<std::uint64_t>(storage_status.st_dev) == expected.workspace_device &&
              static_cast<std::uint64_t>(storage_status.st_ino) == expected.workspace_inode &&
              static_cast<std::uint64_t>(database_status.st_dev) == expected.database_device &&
              static_cast<std::uint64_t>(database_status.st_ino) == expected.database_inode &&
              recover::metadata_digest_is(metadata, expected.workspace_json_sha256),
          IDENTITY_CHANGED);
}
#else
// Windows only previews; the write transactions that check identity refuse first.
void check_identity(const fs::path&, const recover::WorkspaceIdentity&) {
  recover::fail_errno(ENOSYS, "fstat");
}
#endif

Snapshot take_snapshot(const fs::path& workspace_storage, std::string_view conversation,
                       std::string_view replacement_id, const recover::Json& keep_limit) {
  const std::string source = recover::canonical_uuid(recover::Json(conversation));
  const std::string replacement = recover::canonical_uuid(recover::Json(replacement_id));
  recover::assert_app_closed();

  auto [storage, identity] = recover::inspect_workspace(workspace_storage);

  fs::path root = kv_root(storage);
  KvFiles files = kv_files(root);
  KvManifest manifest = kv_manifest(root);

  std::string state_value = recover::read_state(storage / recover::DB_NAME);
  const kv_readonly::ConversationRecords records = kv_readonly::read_conversation(root, source);
  Replan plan = plan_step(state_value, source, records, replacement, keep_limit, manifest);

  kv_unchanged(root, manifest, files);
  require(recover::read_state(storage / recover::DB_NAME) == state_value,
          STATE_CHANGED_DURING_PREVIEW);
  require(recover::inspect_workspace(storage).second == identity, IDENTITY_CHANGED);
  recover::assert_app_closed();

  return Snapshot{std::move(storage), std::move(identity), std::move(state_value), std::move(plan),
                  std::move(root),    std::move(manifest), std::move(files)};
}

}  // namespace corvane::surgery
