// The Windows permission layer as the backup writer and readers call it.
#include <system_error>

#include "recover/backup.h"
#include "recover/base/errors.h"
#include "windows_security/native.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* WINDOWS_PERMISSIONS = "Cannot establish private Windows backup permissions.";

}  // namespace

void windows_permissions(WindowsOperation operation, const fs::path& path, bool directory) {
  // Every operating-system error of the layer (its SecurityError, the existing
  // directory, a failed call) is the one sentence. Elsewhere than on Windows the
  // layer refuses before it touches anything, so the result is the same refusal.
  try {
    switch (operation) {
      case WindowsOperation::CreatePrivateDirectory:
        windows_security::create_private_directory(path);
        return;
      case WindowsOperation::VerifyPrivatePath:
        windows_security::verify_private_path(path, directory
                                                        ? windows_security::ObjectKind::Directory
                                                        : windows_security::ObjectKind::File);
        return;
    }
  } catch (const std::system_error&) {
    throw RecoveryError(WINDOWS_PERMISSIONS);
  }
  // An operation this code does not know refuses as well.
  throw RecoveryError(WINDOWS_PERMISSIONS);
}

}  // namespace corvane::recover
