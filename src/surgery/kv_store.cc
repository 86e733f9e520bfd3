#include "surgery/kv_store.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "kv_readonly/fingerprint.h"
#include "recover/backup.h"
#include "recover/backup_io.h"
#include "recover/digest.h"
#include "recover/errors.h"
#include "recover/file_io.h"
#ifndef _WIN32
#include "recover/unique_fd.h"
#endif
#include "recover/workspace_paths.h"

namespace corvane::surgery {

namespace fs = std::filesystem;
using recover::require;

namespace {

constexpr const char* KV_STORE_CHANGED = "KV store changed.";
constexpr const char* KV_FILES_CHANGED = "KV files changed.";
constexpr const char* SOURCE_CHANGED_BEFORE_BACKUP = "KV source changed before backup.";
constexpr const char* SOURCE_HASH_MISMATCH = "KV backup source hash mismatch.";
constexpr const char* COPY_DIRECTORY_NOT_PRIVATE = "Backup KV directory must be private.";
constexpr const char* COPY_FILES_NOT_PRIVATE = "Backup KV files must be private unlinked copies.";

#ifndef _WIN32
constexpr mode_t PRIVATE_DIRECTORY = 0700;
constexpr mode_t PRIVATE_FILE = 0600;

[[nodiscard]] struct stat lstat_of(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) recover::fail_errno(errno, "lstat");
  return status;
}

// A new directory, mode 0700; the copy and the folder are synced once filled.
void create_private_directory(const fs::path& directory) {
  static_cast<void>(recover::make_private_directory(directory));
}
#else
// Windows only previews; a KV copy is never written or verified there.
[[noreturn]] void create_private_directory(const fs::path&) {
  recover::fail_errno(ENOSYS, "mkdir");
}
#endif

}  // namespace

fs::path kv_root(const fs::path& workspace_storage) {
  return recover::checked_path(workspace_storage / KV_STORE_PARENT / KV_STORE_NAME);
}

KvFiles kv_files(const fs::path& root) {
  kv_readonly::Inventory inventory = kv_readonly::inventory(root);
  return KvFiles{inventory.directory, std::move(inventory.files)};
}

KvManifest kv_manifest(const fs::path& root) { return kv_readonly::store_fingerprint(root); }

recover::Json manifest_json(const KvManifest& manifest) {
  recover::JsonObject members;
  members.reserve(manifest.size());
  for (const auto& [name, sha256] : manifest) members.push_back({name, recover::Json(sha256)});
  return recover::Json(std::move(members));
}

KvManifest manifest_of(const recover::Json& manifest) {
  const recover::JsonObject* members = manifest.as_object();
  if (members == nullptr) throw recover::MalformedData("KV manifest is not an object");
  KvManifest result;
  for (const recover::JsonMember& member : *members) {
    const std::string* sha256 = member.value.as_text();
    if (sha256 == nullptr) throw recover::MalformedData("KV manifest entry is not text");
    result.emplace(member.name, *sha256);
  }
  return result;
}

void kv_unchanged(const fs::path& root, const KvManifest& expected,
                  const std::optional<KvFiles>& expected_files) {
  require(kv_manifest(root) == expected, KV_STORE_CHANGED);
  if (expected_files) require(kv_files(root) == *expected_files, KV_FILES_CHANGED);
}

void copy_kv(const fs::path& source, const fs::path& folder, const KvManifest& expected,
             const KvFiles& expected_files) {
  kv_unchanged(source, expected, expected_files);

  const fs::path copy = recover::checked_path(folder / KV_COPY_NAME);
  create_private_directory(copy);

  const kv_readonly::Inventory inventory = kv_readonly::inventory(source);
  require(
      inventory.directory == expected_files.directory && inventory.files == expected_files.files,
      SOURCE_CHANGED_BEFORE_BACKUP);

  // One budget for the whole copy, so it obeys the reader's per-file and total
  // limits exactly as a read of the store does.
  kv_readonly::Budget budget;
  for (const auto& [name, signature] : inventory.files) {
    const std::vector<std::uint8_t> bytes =
        kv_readonly::read(inventory.root, name, inventory.files, budget);
    const auto found = expected.find(name);
    require(found != expected.end() && recover::digest(bytes) == found->second,
            SOURCE_HASH_MISMATCH);
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    recover::secure_file(copy / name, content);
  }

  recover::sync_dir(copy);
  recover::sync_dir(folder);
  static_cast<void>(private_kv(folder, expected));
  kv_unchanged(source, expected, expected_files);
}

#ifndef _WIN32
fs::path private_kv(const fs::path& folder, const KvManifest& manifest) {
  const fs::path copy = recover::checked_path(folder / KV_COPY_NAME);
  const struct stat directory = lstat_of(copy);
  require(S_ISDIR(directory.st_mode) && directory.st_uid == ::geteuid() &&
              (directory.st_mode & 07777) == PRIVATE_DIRECTORY,
          COPY_DIRECTORY_NOT_PRIVATE);

  kv_unchanged(copy, manifest);

  for (const auto& [name, sha256] : manifest) {
    const fs::path file = recover::checked_path(copy / name);
    recover::regular(file);
    const struct stat status = lstat_of(file);
    require(status.st_uid == ::geteuid() && (status.st_mode & 07777) == PRIVATE_FILE &&
                status.st_nlink == 1,
            COPY_FILES_NOT_PRIVATE);
  }
  return copy;
}

#else
fs::path private_kv(const fs::path&, const KvManifest&) { recover::fail_errno(ENOSYS, "lstat"); }
#endif

}  // namespace corvane::surgery
