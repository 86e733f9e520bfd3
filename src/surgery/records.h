// The records of a context replacement: what a preview plans and what an apply
// did. Immutable values compared as wholes; their JSON is only the printed and
// stored form, made by to_json().
#pragma once

#include <string>

#include "recover/base/json.h"

namespace corvane::surgery {

// The plan of replacing one conversation by a recovered thread.
struct ReplacementPreview {
  // The context replacement summary: the planner's record with operation,
  // keep_limit and kv_manifest set, as the backup manifest stores it.
  recover::Json summary;
  std::string replacement_id;         // the new thread's UUID
  std::string workspace_storage;      // recover::path_text() of the workspace folder
  std::string original_value_sha256;  // value_hash() of the state value now
  std::string modified_value_sha256;  // value_hash() of the planned value

  // The summary's members, then "summary" (the summary once more, nested),
  // workspace_storage, original_value_sha256 and modified_value_sha256.
  [[nodiscard]] recover::Json to_json() const;

  friend bool operator==(const ReplacementPreview&, const ReplacementPreview&) = default;
};

// A replacement written, with the backup folder it made first.
struct AppliedReplacement {
  ReplacementPreview preview;
  std::string backup_directory;  // recover::path_text() of the folder

  // preview.to_json() with backup_directory added last.
  [[nodiscard]] recover::Json to_json() const;

  friend bool operator==(const AppliedReplacement&, const AppliedReplacement&) = default;
};

}  // namespace corvane::surgery
