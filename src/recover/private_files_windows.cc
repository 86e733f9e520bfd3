// The privacy rules of backup folders on Windows: the private access lists of
// windows_security, verified before and after each file is written.
#include <functional>
#include <string_view>

#include "recover/backup.h"
#include "recover/base/errors.h"
#include "recover/platform/file_io.h"
#include "recover/platform/file_status.h"
#include "recover/workspace_paths.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* DIRECTORY_MISSING = "Backup directory is missing.";

// The files every backup folder holds, in the order they are verified.
constexpr std::string_view BACKUP_FILES[] = {MANIFEST_NAME, DB_NAME, WORKSPACE_NAME};

}  // namespace

void secure_file(const fs::path& path, std::string_view content, bool* created) {
  windows_permissions(WindowsOperation::VerifyPrivatePath, path.parent_path(), true);
  // The file takes the private access list of its verified folder.
  const NewFile file(path);
  if (created != nullptr) *created = true;
  windows_permissions(WindowsOperation::VerifyPrivatePath, path, false);
  file.write_all(content);
  file.flush();
  windows_permissions(WindowsOperation::VerifyPrivatePath, path, false);
}

void secure_file_in_pieces(
    const fs::path& path,
    const std::function<void(const std::function<void(std::string_view piece)>& write)>& produce,
    bool* created) {
  windows_permissions(WindowsOperation::VerifyPrivatePath, path.parent_path(), true);
  const NewFile file(path);
  if (created != nullptr) *created = true;
  windows_permissions(WindowsOperation::VerifyPrivatePath, path, false);
  produce([&file](std::string_view piece) { file.write_all(piece); });
  file.flush();
  windows_permissions(WindowsOperation::VerifyPrivatePath, path, false);
}

struct PrivateFileBatch::Pending {};

PrivateFileBatch::PrivateFileBatch(std::size_t window) : window_(window == 0 ? 1 : window) {}

PrivateFileBatch::~PrivateFileBatch() = default;

// Each file is verified and flushed as it is written: the access-list checks
// around the flush are what make it private, and they cannot be deferred.
void PrivateFileBatch::write(const fs::path& path, std::string_view content) {
  secure_file(path, content);
}

void PrivateFileBatch::finish() {}

void PrivateFileBatch::sync_oldest() {}

void verify_backup_permissions(const fs::path& folder) {
  const fs::path directory = checked_path(folder);
  require(has_kind(status_no_follow(directory), FileKind::Directory), DIRECTORY_MISSING);
  windows_permissions(WindowsOperation::VerifyPrivatePath, directory, true);
  for (const std::string_view name : BACKUP_FILES) {
    const fs::path file = checked_path(directory / name);
    regular(file);
    windows_permissions(WindowsOperation::VerifyPrivatePath, file, false);
  }
}

}  // namespace corvane::recover
