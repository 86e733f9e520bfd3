// What steps 2 and 3 of the window show besides the table rows: their status
// sentences, the summary line above the table, the threshold as the user typed it,
// the suggested backup folder and the line under a scan. Qt-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/path_shown.h"
#include "recover/base/path_text.h"

namespace corvane::app {

// Status sentences of finding, checking and scanning workspaces.
inline constexpr std::string_view STATUS_ENTER_ROOT = "Enter an explicit workspace storage root.";
inline constexpr std::string_view STATUS_THRESHOLD_INVALID =
    "Threshold must be a positive integer.";
inline constexpr std::string_view STATUS_THRESHOLD_CHANGED =
    "Threshold changed. Recheck required: find workspaces and check history sizes again.";
inline constexpr std::string_view STATUS_CHECKING = "Checking saved conversation sizes locally…";
inline constexpr std::string_view STATUS_SETTINGS_CHANGED =
    "Workspace settings changed. Recheck required.";
inline constexpr std::string_view STATUS_CHECK_COMPLETE =
    "History-size check complete. Select a recovery candidate to inspect.";
inline constexpr std::string_view STATUS_NO_CANDIDATES = "No recovery candidates found.";
inline constexpr std::string_view STATUS_SELECT_WORKSPACE = "Select one workspace first.";

// Folder picker titles.
inline constexpr std::string_view USER_DATA_PICKER_TITLE =
    "Select VS Code --user-data-dir root (contains User)";

// What the suggested backup folder's name adds to the storage root's name.
inline constexpr std::string_view RECOVERY_SUFFIX = "-recovery";

// The threshold field read as a decimal integer: surrounding Unicode white space
// and one leading sign allowed, nothing else. None when it does not read or is
// below 1 (discovery::validate_threshold). A positive number too large for the type
// reads as its largest value, which no history count reaches either.
[[nodiscard]] std::optional<std::int64_t> read_threshold(std::string_view text);

// The sibling of `storage_root` named as its last component followed by
// RECOVERY_SUFFIX: for .../User/workspaceStorage, .../User/workspaceStorage-recovery.
// Pure path arithmetic; trailing separators of the root are ignored.
[[nodiscard]] std::filesystem::path suggested_backup_folder(
    const std::filesystem::path& storage_root);

// `count` and `noun`, with an "s" unless the count is 1: "1 workspace", "0 workspaces".
[[nodiscard]] std::string counted(std::size_t count, std::string_view noun);

// How far a history-size check has come: "3 of 12 workspaces".
[[nodiscard]] std::string progress_text(std::size_t position, std::size_t total);

// "<large> recovery candidates · <others> other workspaces shown" (or "hidden"),
// each noun singular for a count of 1.
[[nodiscard]] std::string assessment_summary(std::size_t large, std::size_t others, bool shown);

// The two lines shown when a check found no large histories.
[[nodiscard]] std::string no_candidates_message();

// The details line under a scan: the scanned path, shown by `shown`, and how many
// identifiers it lists.
[[nodiscard]] std::string scan_details(const std::filesystem::path& workspace,
                                       std::size_t candidates,
                                       PathShown shown = recover::path_text);

}  // namespace corvane::app
