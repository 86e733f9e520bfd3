/*
 * Windows forms of the private-directory functions, which make nothing here: creating a directory
 * or checking ownership fails with ENOSYS, while syncing and the access question pass without
 * asking the system.
 */
#include <cerrno>

#include "recover/platform/file_io.h"
#include "recover/platform/private_directory.h"

namespace corvane::recover {

namespace fs = std::filesystem;

void create_private_directory(const fs::path&) { fail_errno(ENOSYS, "mkdir"); }

void create_durable_private_directory(const fs::path&) { fail_errno(ENOSYS, "mkdir"); }

void create_durable_private_directory_if_absent(const fs::path&) { fail_errno(ENOSYS, "mkdir"); }

void sync_dir(const fs::path&) {}

bool may_create_in(const fs::path&) { return true; }

bool private_to_user(const FileStatus&, std::uint32_t) { fail_errno(ENOSYS, "lstat"); }

}  // namespace corvane::recover
