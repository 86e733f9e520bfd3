// Directories private to this user: created exclusively with mode 0700, checked
// for owner and permission bits, and made durable with their entries.
//
// This program writes on Windows only through the quarantine, whose backups take
// private access lists from windows_security instead; the creating functions and
// private_to_user() fail there with ENOSYS. Failures are std::system_error naming
// only the operation.
#pragma once

#include <cstdint>
#include <filesystem>

#include "recover/platform/file_status.h"

#ifndef _WIN32
#include "recover/platform/unique_fd.h"
#endif

namespace corvane::recover {

// The permission bits of a private directory and of a private file.
inline constexpr std::uint32_t PRIVATE_DIRECTORY_MODE = 0700;
inline constexpr std::uint32_t PRIVATE_FILE_MODE = 0600;

#ifndef _WIN32
// Creates the directory `path` exclusively (any existing entry of that name, a
// link included, fails) with mode 0700, set again explicitly in case the
// file-creation mask narrowed it, and returns it open for the caller's checks and
// syncs.
[[nodiscard]] UniqueFd make_private_directory(const std::filesystem::path& path);
#endif

// make_private_directory() for a caller that makes the directory durable later,
// once it is filled.
void create_private_directory(const std::filesystem::path& path);

// make_private_directory(), then the new directory and its entry in the parent
// made durable.
void create_durable_private_directory(const std::filesystem::path& path);

// create_durable_private_directory(), unless an entry of that name (of any kind, a
// dangling link included) is already there: that entry is left as it is, for the
// caller to examine.
void create_durable_private_directory_if_absent(const std::filesystem::path& path);

// Makes the entry changes of the directory `directory` durable (fsync). Does
// nothing on Windows, which makes entries durable with the files.
void sync_dir(const std::filesystem::path& directory);

// Whether this process may create entries in the directory `directory`: write and
// search access for its effective user. On Windows, true for any directory: its
// access list is asked only when an entry is made.
[[nodiscard]] bool may_create_in(const std::filesystem::path& directory);

// Whether `status` belongs to this process's effective user and its permission
// bits, set-id and sticky bits included, are exactly `permission_bits`.
[[nodiscard]] bool private_to_user(const FileStatus& status, std::uint32_t permission_bits);

}  // namespace corvane::recover
