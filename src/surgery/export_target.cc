#include "surgery/export_target.h"

#include <string>
#include <system_error>

#include "recover/backup.h"
#include "recover/backup_reader.h"
#include "recover/base/errors.h"
#include "recover/base/path_text.h"
#include "recover/platform/file_status.h"
#include "recover/platform/path_checks.h"
#include "recover/platform/private_directory.h"
#include "recover/workspace_paths.h"

namespace corvane::surgery {

namespace fs = std::filesystem;
using recover::require;

namespace {

// Whether the raw `output` names a file rather than a folder.
[[nodiscard]] bool names_a_file(const fs::path& output) {
  const fs::path name = output.filename();
  return !name.empty() && name != "." && name != "..";
}

[[nodiscard]] bool present(const fs::path& path) {
  return recover::status_no_follow(path).has_value();
}

// Refuses a folder above the output that is, or lies in, a backup folder or a
// workspace storage folder. Only names and statuses are read, never content.
void outside_kept_folders(const fs::path& target) {
  // Each pass moves one component up; the root is its own parent.
  for (fs::path folder = target.parent_path();; folder = folder.parent_path()) {
    const std::string name = recover::path_text(folder.filename());
    require(name != recover::BACKUP_ROOT_NAME, EXPORT_INSIDE_BACKUP);
    require(!name.starts_with(recover::BACKUP_PREFIX) || !present(folder / recover::MANIFEST_NAME),
            EXPORT_INSIDE_BACKUP);
    require(!present(folder / recover::DB_NAME), EXPORT_INSIDE_STORAGE);
    if (folder == folder.parent_path()) return;
  }
}

}  // namespace

ExportTarget::ExportTarget(const fs::path& output, const fs::path& workspace_storage) {
  require(names_a_file(output), EXPORT_NOT_A_FILE);
  require(!present(output), EXPORT_FILE_EXISTS);
  path_ = recover::checked_path(output);
  require(!recover::lies_within(path_, recover::checked_path(workspace_storage)),
          EXPORT_INSIDE_STORAGE);
  outside_kept_folders(path_);
  try {
    folder_.emplace(path_.parent_path());
  } catch (const std::system_error&) {
    throw recover::RecoveryError(EXPORT_FOLDER_UNUSABLE);
  }
  require(recover::may_create_in(path_.parent_path()), EXPORT_FOLDER_UNUSABLE);
  require(!folder_->holds(path_.filename()), EXPORT_FILE_EXISTS);
}

void ExportTarget::write(std::string_view text, const ExportSeams& seams) const {
  const recover::Published published =
      folder_->publish(path_.filename(), text, seams.naming, seams.before_naming);
  require(published == recover::Published::Named, EXPORT_FILE_EXISTS);
}

}  // namespace corvane::surgery
