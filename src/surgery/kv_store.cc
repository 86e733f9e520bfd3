#include "surgery/kv_store.h"

#include <cerrno>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv_readonly/fingerprint.h"
#include "recover/backup.h"
#include "recover/backup_io.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/platform/background.h"
#include "recover/platform/file_io.h"
#include "recover/platform/file_status.h"
#include "recover/platform/private_directory.h"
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
// How many copied files may wait for their fsync while later ones are written.
// Synced together at the end, the files reach the disk in one pass rather than
// one journal commit each.
constexpr std::size_t SYNC_WINDOW = 256;

// The status of `path`, which must exist; its last component is not followed.
[[nodiscard]] recover::FileStatus existing_status(const fs::path& path) {
  const std::optional<recover::FileStatus> status = recover::status_no_follow(path);
  if (!status) recover::fail_errno(ENOENT, "lstat");
  return *status;
}

// One store file read whole and hashed, on its way into the copy.
struct ReadFile {
  std::vector<std::uint8_t> bytes;
  std::string sha256;
};

// Reads and hashes the file `name` of `inventory`, charged to `budget`, on another
// thread when one can be had. The references must outlive the result.
[[nodiscard]] std::future<ReadFile> read_ahead(const kv_readonly::Inventory& inventory,
                                               const std::string& name,
                                               kv_readonly::Budget& budget) {
  const auto task = [&inventory, &name, &budget] {
    ReadFile file{kv_readonly::read(inventory.root, name, inventory.files, budget), {}};
    file.sha256 = recover::digest(file.bytes);
    return file;
  };
  return recover::in_background(task);
}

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
  recover::create_private_directory(copy);

  const kv_readonly::Inventory inventory = kv_readonly::inventory(source);
  require(
      inventory.directory == expected_files.directory && inventory.files == expected_files.files,
      SOURCE_CHANGED_BEFORE_BACKUP);

  // One budget for the whole copy, so it obeys the reader's per-file and total
  // limits exactly as a read of the store does.
  kv_readonly::Budget budget;
  recover::PrivateFileBatch written(SYNC_WINDOW);
  // The files in name order; each is read and hashed while the one before it is
  // written, so one read runs at a time and the budget is charged in that order.
  auto at = inventory.files.begin();
  std::future<ReadFile> next;
  if (at != inventory.files.end()) next = read_ahead(inventory, at->first, budget);
  // Each pass takes one file of the inventory, at most MAX_FILES.
  while (at != inventory.files.end()) {
    std::optional<ReadFile> read;
    try {
      read.emplace(next.get());
    } catch (...) {
      // The files written before this one would have been synced before it was
      // read: a failure of theirs is the one to report.
      written.finish();
      throw;
    }
    const ReadFile& file = *read;
    const std::string& name = at->first;
    ++at;
    if (at != inventory.files.end()) next = read_ahead(inventory, at->first, budget);
    const auto found = expected.find(name);
    require(found != expected.end() && file.sha256 == found->second, SOURCE_HASH_MISMATCH);
    written.write(copy / name, std::string_view(reinterpret_cast<const char*>(file.bytes.data()),
                                                file.bytes.size()));
  }
  // The copies reach the disk while they are checked and the source is checked
  // again: both checks only read, the copy's bytes are what syncing leaves them,
  // and the source is no longer read for the copy. A failed sync is still reported
  // before any refusal of the checks, and the copy's refusal before the source's.
  recover::side_by_side(
      [&written, &copy, &folder] {
        written.finish();
        recover::sync_dir(copy);
        recover::sync_dir(folder);
      },
      [&folder, &source, &expected, &expected_files] {
        static_cast<void>(private_kv(folder, expected));
        kv_unchanged(source, expected, expected_files);
      });
}

void remove_kv_copy(const fs::path& folder) {
  const fs::path copy = recover::checked_path(folder / KV_COPY_NAME);
  if (!recover::status_no_follow(copy)) return;
  // remove_all() removes links themselves and never follows them.
  std::filesystem::remove_all(copy);
  recover::sync_dir(folder);
}

fs::path private_kv(const fs::path& folder, const KvManifest& manifest) {
  fs::path copy = recover::checked_path(folder / KV_COPY_NAME);
  const recover::FileStatus directory = existing_status(copy);
  require(directory.kind == recover::FileKind::Directory &&
              recover::private_to_user(directory, recover::PRIVATE_DIRECTORY_MODE),
          COPY_DIRECTORY_NOT_PRIVATE);

  kv_unchanged(copy, manifest);

  for (const auto& [name, sha256] : manifest) {
    const fs::path file = recover::checked_path(copy / name);
    recover::regular(file);
    const recover::FileStatus status = existing_status(file);
    require(recover::private_to_user(status, recover::PRIVATE_FILE_MODE) && status.links == 1,
            COPY_FILES_NOT_PRIVATE);
  }
  return copy;
}

}  // namespace corvane::surgery
