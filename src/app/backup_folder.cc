/*
 * Checks a backup folder typed into a field and names its first problem. expand_home trims the
 * text and expands a leading tilde; check_backup_folder then refuses a blank, relative or
 * in-storage path by text alone, before examine looks at the disk. Only the folder, or its parent
 * when the folder does not exist, is looked at on disk. Every problem is one of the header's
 * sentences, and an empty problem means the folder can be used.
 */
#include "app/backup_folder.h"

#include <optional>
#include <string>
#include <system_error>

#include "app/display_text.h"
#include "recover/base/errors.h"
#include "recover/base/path_text.h"
#include "recover/platform/file_status.h"
#include "recover/platform/path_checks.h"
#include "recover/platform/private_directory.h"
#include "recover/workspace_paths.h"

namespace corvane::app {

namespace fs = std::filesystem;

namespace {

// On POSIX both tests compare with '/', and on Windows a backslash also counts, so "~\x" expands
// there too.
[[nodiscard]] bool is_separator(char c) { return c == '/' || c == fs::path::preferred_separator; }

// The problem of an absolute folder outside the storage root, from what is on disk.
[[nodiscard]] std::string_view examine(const fs::path& folder) {
  // Any RecoveryError, such as checked_path's refusal, becomes FOLDER_THROUGH_LINK, and any
  // system_error from reading a status or testing write access becomes FOLDER_UNEXAMINABLE.
  try {
    const fs::path checked = recover::checked_path(folder);
    const std::optional<recover::FileStatus> status = recover::status_no_follow(checked);
    if (status) {
      // status_no_follow does not follow a final link, so a link at the folder itself is reported
      // here as not a folder.
      if (status->kind != recover::FileKind::Directory) return FOLDER_NOT_A_FOLDER;
      return recover::may_create_in(checked) ? std::string_view() : FOLDER_NOT_WRITABLE;
    }
    // A folder that does not exist yet is judged by its parent, which must be an existing
    // directory that allows new entries; only that one level is examined.
    const fs::path parent = checked.parent_path();
    if (!recover::has_kind(recover::status_no_follow(parent), recover::FileKind::Directory)) {
      return FOLDER_PARENT_MISSING;
    }
    return recover::may_create_in(parent) ? std::string_view() : FOLDER_NOT_WRITABLE;
  } catch (const recover::RecoveryError&) {
    return FOLDER_THROUGH_LINK;
  } catch (const std::system_error&) {
    return FOLDER_UNEXAMINABLE;
  }
}

}  // namespace

fs::path expand_home(std::string_view typed, std::string_view home) {
  const std::string_view text = trim_white_space(typed);
  // With home "/home/u": "~" gives "/home/u" and "~/b" gives "/home/u/b". "~user" stays as typed,
  // is relative and later gets FOLDER_RELATIVE. An empty home leaves "~" unexpanded.
  const bool tilde =
      !home.empty() && text.starts_with('~') && (text.size() == 1 || is_separator(text[1]));
  if (!tilde) return recover::text_path(text);
  fs::path expanded = recover::text_path(home);
  // Skips just "~" when it is the whole text, and otherwise skips "~" plus its separator.
  const std::string_view rest = text.substr(text.size() == 1 ? 1 : 2);
  if (!rest.empty()) expanded /= recover::text_path(rest);
  return expanded;
}

BackupFolder check_backup_folder(std::string_view typed, std::string_view storage_root,
                                 std::string_view home) {
  BackupFolder result{.path = expand_home(typed, home), .problem = {}};
  // A blank field gives an empty path with no problem, and usable() still reports false.
  if (result.path.empty()) return result;
  if (!result.path.is_absolute()) {
    result.problem = FOLDER_RELATIVE;
    return result;
  }
  // A blank or relative storage root skips the inside-storage test instead of refusing the folder.
  const fs::path root = recover::text_path(trim_white_space(storage_root));
  if (root.is_absolute() && recover::lies_within(result.path, root)) {
    result.problem = FOLDER_INSIDE_STORAGE;
    return result;
  }
  result.problem = examine(result.path);
  return result;
}

}  // namespace corvane::app
