// The backup folder field, checked as the person types it: what folder it names
// and, before any job runs, whether a recovery could keep its backup there.
//
// The checks read the status of the folder and its parent only, never anything
// under the workspace storage; review and apply check the folder again, fully.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvane::app {

// Why a typed folder cannot hold a backup, as the line under the field says it.
inline constexpr std::string_view FOLDER_RELATIVE =
    "Enter the folder's full path, such as ~/corvane-backups.";
inline constexpr std::string_view FOLDER_INSIDE_STORAGE =
    "Choose a folder outside the workspace storage folder.";
inline constexpr std::string_view FOLDER_THROUGH_LINK =
    "Choose a folder whose path has no symbolic links.";
inline constexpr std::string_view FOLDER_NOT_A_FOLDER = "This path is a file, not a folder.";
inline constexpr std::string_view FOLDER_PARENT_MISSING =
    "The folder that would hold it does not exist. Create it first or choose another folder.";
inline constexpr std::string_view FOLDER_NOT_WRITABLE =
    "You cannot create files there. Choose another folder.";
inline constexpr std::string_view FOLDER_UNEXAMINABLE =
    "This location cannot be checked. Choose another folder.";

struct BackupFolder {
  // The folder with "~" expanded; empty when the field is blank.
  std::filesystem::path path;
  // Why it cannot be used, one of the sentences above; empty when it can be, or
  // when the field is blank.
  std::string_view problem;

  [[nodiscard]] bool usable() const { return !path.empty() && problem.empty(); }
};

// `typed` without surrounding white space, with a leading "~" or "~/" taken as
// `home` (when `home` is not empty). Pure text; nothing is examined.
[[nodiscard]] std::filesystem::path expand_home(std::string_view typed, std::string_view home);

// The folder the field `typed` names and its first problem, in this order: not an
// absolute path (FOLDER_RELATIVE); `storage_root` itself or inside it, when the
// root is absolute, compared as recover::lies_within() compares (FOLDER_INSIDE_STORAGE); a symbolic
// link anywhere along it (FOLDER_THROUGH_LINK); an existing entry that is no folder
// (FOLDER_NOT_A_FOLDER); for a folder that does not exist yet, a parent that is not an existing
// folder (FOLDER_PARENT_MISSING); no right to create entries in the folder, or in its parent when
// it is missing (FOLDER_NOT_WRITABLE); a status that cannot be read (FOLDER_UNEXAMINABLE).
[[nodiscard]] BackupFolder check_backup_folder(std::string_view typed,
                                               std::string_view storage_root,
                                               std::string_view home);

}  // namespace corvane::app
