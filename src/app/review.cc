/*
 * Builds reviewed plans and holds the checks that recovery.cc also calls: backup_root, arguments,
 * unchanged and private_directory. Both previews first run review_checks (process guard, candidate
 * membership, scan still current, backup root outside the storage parent). They then make a plan,
 * either the context transaction's preview under a fresh random id or the quarantine tool's dry
 * run. reviewed() then requires the plan's original state hash to equal the scan's before a
 * Preview is returned.
 */
#include "app/review.h"

#include <algorithm>
#include <optional>

#include "recover/backup.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/base/uuid.h"
#include "recover/platform/file_status.h"
#include "recover/platform/private_directory.h"
#include "recover/process_guard.h"
#include "recover/state_db.h"
#include "surgery/transactions.h"

namespace corvane::app {

namespace fs = std::filesystem;
using recover::require;

namespace {

// The checks both reviews make first: the editor closed, the candidate one of the
// scan's, the scan still current; returns the backup root, outside the storage.
[[nodiscard]] fs::path review_checks(const discovery::Scan& scan,
                                     const discovery::Candidate& candidate,
                                     const fs::path& folder) {
  recover::assert_app_closed();
  // The candidate must compare equal to one in the scan's list; a candidate from another scan, or
  // one that differs in any field, is refused with SELECT_SCANNED.
  require(
      std::find(scan.candidates.begin(), scan.candidates.end(), candidate) != scan.candidates.end(),
      SELECT_SCANNED);
  // The scan is re-checked before the backup path is resolved, so a stale scan is refused first.
  unchanged(scan);
  return backup_root(folder, scan.workspace);
}

// What both reviews make of a plan: its original state hash must still be the
// scan's, and the reviewed record keeps the scan, the candidate and the folder.
[[nodiscard]] Preview reviewed(const discovery::Scan& scan, const discovery::Candidate& candidate,
                               const fs::path& root,
                               const std::optional<std::string>& original_hash,
                               std::variant<surgery::ReplacementPreview, recover::Json> plan) {
  // The plan's reading of the original state must match the scan's hash; otherwise the state moved
  // between the scan and the preview.
  require(original_hash == scan.state_hash, STATE_CHANGED_SCAN_AGAIN);
  // The Preview keeps the root's parent, which is the checked chosen folder; BACKUP_ROOT_NAME is
  // appended again wherever the root is needed.
  return Preview{scan, candidate, root.parent_path(), std::move(plan)};
}

}  // namespace

fs::path backup_root(const fs::path& folder, const fs::path& workspace_storage) {
  // The storage parent is the directory that holds the workspace storage folder; both the chosen
  // folder and the root inside it must lie outside it.
  const fs::path storage_parent = recover::checked_path(workspace_storage).parent_path();
  const fs::path checked = recover::checked_path(folder);
  recover::outside(checked, storage_parent);
  // The root is checked again after the name is appended, so the root itself also has to pass
  // checked_path and lie outside the storage parent.
  fs::path root = recover::checked_path(checked / BACKUP_ROOT_NAME);
  recover::outside(root, storage_parent);
  return root;
}

recover::RunArguments arguments(const fs::path& workspace, std::string_view conversation,
                                const fs::path& root, bool apply) {
  // apply=false by default makes this a dry run, and the expectation fields start empty;
  // apply_quarantine fills them in only for the write.
  return recover::RunArguments{
      .workspace_storage = workspace,
      .conversation = std::string(conversation),
      .backup_root = root,
      .apply = apply,
      .restore = std::nullopt,
      .expected_identity = std::nullopt,
      .expected_state_hash = std::nullopt,
  };
}

void unchanged(const discovery::Scan& scan) {
  // The identity is compared before the state is read, so a replaced workspace is refused with its
  // own sentence before its database is opened.
  require(recover::identity(scan.workspace) == scan.identity, WORKSPACE_CHANGED_SCAN_AGAIN);
  const std::string state = recover::read_state(scan.workspace / recover::DB_NAME);
  require(recover::value_hash(state) == scan.state_hash, STATE_CHANGED_SINCE_SCAN);
}

Preview preview_context(const discovery::Scan& scan, const discovery::Candidate& candidate,
                        const fs::path& folder) {
  const fs::path root = review_checks(scan, candidate, folder);
  surgery::ReplacementPreview plan =
      surgery::preview(scan.workspace, candidate.conversation, recover::random_uuid());
  const std::optional<std::string> original_hash = plan.original_value_sha256;
  return reviewed(scan, candidate, root, original_hash, std::move(plan));
}

Preview preview(const discovery::Scan& scan, const discovery::Candidate& candidate,
                const fs::path& folder) {
  const fs::path root = review_checks(scan, candidate, folder);
  recover::Json metadata = recover::run(arguments(scan.workspace, candidate.conversation, root));
  const recover::Json* hash = metadata.find("original_value_sha256");
  // A missing or non-text original_value_sha256 becomes nullopt before it is handed to reviewed().
  const std::string* text = hash == nullptr ? nullptr : hash->as_text();
  const std::optional<std::string> original_hash =
      text == nullptr ? std::nullopt : std::optional<std::string>(*text);
  return reviewed(scan, candidate, root, original_hash, std::move(metadata));
}

void private_directory(const fs::path& path) {
  const fs::path checked = recover::checked_path(path);
  std::optional<recover::FileStatus> status = recover::status_no_follow(checked);
  // The status is read without following a symbolic link; only a path with no status at all is
  // created.
  if (!status) {
    // A new directory with mode 0700, durable with its entry in the parent.
    recover::create_durable_private_directory(checked);
    // The status is read again after creation, so the new directory passes the same two checks as
    // an existing one.
    status = recover::status_no_follow(checked);
  }
  // An existing path is never altered: it must already be a directory and private to the user
  // under PRIVATE_DIRECTORY_MODE, or the call refuses.
  require(recover::has_kind(status, recover::FileKind::Directory), NOT_A_DIRECTORY);
  require(recover::private_to_user(*status, recover::PRIVATE_DIRECTORY_MODE), ROOT_NOT_PRIVATE);
}

}  // namespace corvane::app
