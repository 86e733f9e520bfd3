// What step 4 of the window shows and asks: the plan's description, the reviewed
// plan, the two confirmation questions and the texts after a recovery and an undo.
// Pure text functions of the recovery records; Qt-free.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/path_shown.h"
#include "app/recovery_records.h"
#include "recover/base/path_text.h"

namespace corvane::app {

inline constexpr std::string_view STATUS_SELECT_CONVERSATION =
    "Select one conversation and designate a recovery folder.";
inline constexpr std::string_view STATUS_REVIEW_AGAIN =
    "Workspace settings changed. Review the recovery plan again.";
inline constexpr std::string_view STATUS_RECOVERY_COMPLETE =
    "Recovery complete. Follow the steps below to check the result.";
inline constexpr std::string_view STATUS_UNDONE =
    "Recovery undone. Your previous workspace state has been restored. You can reopen VS Code.";

inline constexpr std::string_view STATUS_SELECT_EXPORT = "Select one conversation to export.";
inline constexpr std::string_view STATUS_EXPORTED =
    "Conversation exported. Nothing in the workspace was changed.";

inline constexpr std::string_view BACKUP_PICKER_TITLE = "Choose where to keep your backup";
inline constexpr std::string_view EXPORT_PICKER_TITLE = "Export the conversation as Markdown";
inline constexpr std::string_view UNDO_FOLDER_PICKER_TITLE =
    "Choose the backup folder of the recovery to undo";
inline constexpr std::string_view UNDO_DECLINED =
    "Backup verified; the recovery can still be undone. Nothing was changed.";
inline constexpr std::string_view CONFIRM_TITLE = "Back up and recover";
inline constexpr std::string_view UNDO_TITLE = "Undo recovery";

// The closing sentence of the success text, with and without an undo offer.
inline constexpr std::string_view UNDO_AVAILABLE =
    "Changed your mind? Before reopening VS Code, you can use Undo recovery. Otherwise, leave "
    "Undo alone and follow the steps above.";
inline constexpr std::string_view UNDO_UNAVAILABLE =
    "Automatic undo is unavailable for this operation. Your backup is retained; contact support "
    "if you need help restoring it.";

// What an export holds: "1 exchange and 2 saved summaries".
[[nodiscard]] std::string export_counts(std::size_t exchanges, std::size_t summaries);

// `digits` (an optional "-" and decimal digits) with a comma between each group of
// three digits: 1234567 as 1,234,567.
[[nodiscard]] std::string group_thousands(std::string_view digits);

// Four lines: the workspace storage path, the conversation UUID, its stored history
// count ("unknown" when it has none) and the private backup root. Here and below,
// `shown` shows each path.
[[nodiscard]] std::string describe(const Preview& plan, PathShown shown = recover::path_text);

// The review of a plan: its description, what recovery does, the number of
// subsequent exchanges and the context size, and the conversation counts before
// and after, each line ending in a line break.
[[nodiscard]] std::string review_summary(const Preview& plan, PathShown shown = recover::path_text);

// The window's details of a reviewed plan: review_summary() and the next step, the
// button to click.
[[nodiscard]] std::string review_details(const Preview& plan);

// The text of the "Back up and recover" question.
[[nodiscard]] std::string confirm_question(const Preview& plan,
                                           PathShown shown = recover::path_text);

// The text shown after a recovery whose backup folder is `backup`; its closing
// sentence offers undo exactly when `undo_possible`.
[[nodiscard]] std::string recovery_success_text(const std::filesystem::path& backup,
                                                bool undo_possible,
                                                PathShown shown = recover::path_text);

// The text of the "Undo recovery" question.
[[nodiscard]] std::string rollback_question(const Rollback& token);

// The text shown after a completed undo.
[[nodiscard]] std::string undone_text(const Rollback& token, PathShown shown = recover::path_text);

}  // namespace corvane::app
