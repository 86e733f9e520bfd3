// The verification of a context replacement's backup folder, from scratch.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "recover/base/json.h"
#include "recover/workspace_paths.h"

namespace corvane::surgery {

// A verified backup folder of a context replacement.
struct LoadedReplacement {
  std::string state_value;      // the backed-up state value
  std::string new_state_value;  // the plan rebuilt from the backup
  recover::Json manifest;       // the parsed manifest.json

  friend bool operator==(const LoadedReplacement&, const LoadedReplacement&) = default;
};

// Verifies the backup folder `folder` of the replacement of `conversation` in the
// workspace `workspace_storage` (normalised) whose identity is `expected`. The
// steps, in this order, each with its sentence:
//   1. the folder normalised, outside the workspace, verify_backup_permissions();
//   2. manifest.json an object with format FORMAT and identity `expected`
//      ("Backup identity or format mismatch.");
//   3. its summary an object with operation OPERATION and conversation
//      `conversation` ("Backup operation or conversation mismatch.");
//   4. database_sha256, original_value_sha256, modified_value_sha256 each 64
//      lower-case hexadecimal digits ("Invalid backup hash metadata.");
//   5. the summary's kv_manifest an object ("Missing backup KV manifest.");
//   6. private_kv() of the folder with that manifest;
//   7. no_companions() on the copy, its digest database_sha256 ("Backup database
//      hash mismatch.");
//   8. workspace.json's digest `expected`'s ("Backup workspace metadata
//      mismatch.");
//   9. the copy's state value hashing to original_value_sha256 ("Backup original
//      hash mismatch.");
//   10. the KV copy's inventory;
//   11. the plan rebuilt from the copy's state value and the KV copy's records,
//       with the summary's replacement_id, keep_limit and recovery_mode;
//   12. the rebuilt summary structurally equal to the stored one and the rebuilt
//       value hashing to modified_value_sha256 ("Backup reconstruction mismatch.");
//   13. the KV copy unchanged since step 10.
// A summary without replacement_id or keep_limit throws MalformedData.
[[nodiscard]] LoadedReplacement load_replacement_backup(
    const std::filesystem::path& folder, const std::filesystem::path& workspace_storage,
    const recover::WorkspaceIdentity& expected, std::string_view conversation);

}  // namespace corvane::surgery
