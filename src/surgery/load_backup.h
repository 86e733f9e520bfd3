// The verification of a context replacement's backup folder, from scratch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "recover/backup_reader.h"
#include "recover/base/json.h"
#include "recover/workspace_paths.h"

namespace corvane::surgery {

// A verified backup folder of a context replacement.
struct LoadedReplacement {
  std::string state_value;           // the backed-up state value
  std::string new_state_value;       // the plan rebuilt from the backup
  recover::BackupManifest verified;  // the manifest, its summary and its three digests

  friend bool operator==(const LoadedReplacement&, const LoadedReplacement&) = default;
};

// Verifies the backup folder `folder` of the replacement of `conversation` in the
// workspace `workspace_storage` (normalised) whose identity is `expected`.
// Guarantees: read_backup_manifest() passed with the context recovery's sentences
// ("Backup identity or format mismatch.", "Backup operation or conversation
// mismatch."), the summary's kv_manifest is an object ("Missing backup KV
// manifest."), the KV copy is private and matches it (private_kv()),
// verified_state_copy() passed ("Backup workspace metadata mismatch.", "Backup
// original hash mismatch."), and the plan rebuilt from the copy's state value and
// the KV copy's records, with the summary's replacement_id, keep_limit and
// recovery_mode, gives the stored summary and modified_value_sha256 ("Backup
// reconstruction mismatch.") while the KV copy stays unchanged.
// A summary without replacement_id or keep_limit throws MalformedData.
// `held_original`, a state value the caller holds anyway, only saves memory: where
// the backed-up value is the same, the plan is rebuilt from the caller's bytes.
[[nodiscard]] LoadedReplacement load_replacement_backup(
    const std::filesystem::path& folder, const std::filesystem::path& workspace_storage,
    const recover::WorkspaceIdentity& expected, std::string_view conversation,
    std::optional<std::string_view> held_original = std::nullopt);

}  // namespace corvane::surgery
