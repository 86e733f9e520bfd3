// The KV store as the context replacement transactions see it: where it lies, its
// inventory and manifest, the change check between steps, and its private copy in
// a backup folder.
//
// The store is only ever read through the KV reader (kv_readonly), which takes no
// lock and writes nothing. Refusals are RecoveryError with a fixed sentence; other
// failures (std::system_error, MalformedData) pass on to the transactions' boundary.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kv_readonly/inventory.h"
#include "recover/base/json.h"

namespace corvane::surgery {

// The KV store inside a workspace storage directory.
inline constexpr std::string_view KV_STORE_PARENT = "Corvane.vscode-corvane";
inline constexpr std::string_view KV_STORE_NAME = "corvane-kv-store";
// The KV copy inside a backup folder.
inline constexpr std::string_view KV_COPY_NAME = "corvane-kv-store";

// File name -> lower-case hexadecimal SHA-256 of its bytes, in ascending name order.
using KvManifest = std::map<std::string, std::string>;

// The KV inventory: the store directory's signature and its files' signatures.
// Compared as a whole, so any file added, removed, rewritten or touched counts.
struct KvFiles {
  kv_readonly::FileSignature directory;
  kv_readonly::FileMap files;
  friend bool operator==(const KvFiles&, const KvFiles&) = default;
};

// The KV store path of the workspace `workspace_storage`, through checked_path().
[[nodiscard]] std::filesystem::path kv_root(const std::filesystem::path& workspace_storage);

// The KV inventory of the store directory `root`.
[[nodiscard]] KvFiles kv_files(const std::filesystem::path& root);

// The KV manifest of `root` (store_fingerprint).
[[nodiscard]] KvManifest kv_manifest(const std::filesystem::path& root);

// The manifest as a JSON object, members in ascending name order.
[[nodiscard]] recover::Json manifest_json(const KvManifest& manifest);
// A JSON object of texts as a manifest; anything else throws MalformedData.
[[nodiscard]] KvManifest manifest_of(const recover::Json& manifest);

// Refuses with "KV store changed." unless the manifest of `root` now is
// `expected`, then, when `expected_files` is given, with "KV files changed." unless
// its inventory now is that.
void kv_unchanged(const std::filesystem::path& root, const KvManifest& expected,
                  const std::optional<KvFiles>& expected_files = std::nullopt);

// Writes the copy of the store `source` into the new backup folder `folder`, the
// steps in this order: kv_unchanged(); the copy directory (checked_path, created
// with mode 0700, must not exist); the source's inventory again equal to
// `expected_files` ("KV source changed before backup."); each file in ascending
// name order read whole with one budget, its digest equal to the manifest's ("KV
// backup source hash mismatch."), written with secure_file(); the copy directory
// and the folder synced; private_kv(); kv_unchanged() again.
// It reports as those steps would one after the other, each file synced as it is
// written: a failed sync of a file written earlier comes before a refusal met
// reading a later one.
void copy_kv(const std::filesystem::path& source, const std::filesystem::path& folder,
             const KvManifest& expected, const KvFiles& expected_files);

// Removes what copy_kv() wrote into `folder`, the copy directory with its files,
// and syncs the folder; nothing when there is no copy directory.
void remove_kv_copy(const std::filesystem::path& folder);

// Verifies the KV copy of the backup folder `folder` against `manifest` and returns
// its path: a directory owned by this user, mode exactly 0700 ("Backup KV directory
// must be private."); its manifest equal to `manifest` ("KV store changed."); each
// file a regular file owned by this user, mode exactly 0600, link count 1 ("Backup
// KV files must be private unlinked copies.").
[[nodiscard]] std::filesystem::path private_kv(const std::filesystem::path& folder,
                                               const KvManifest& manifest);

}  // namespace corvane::surgery
