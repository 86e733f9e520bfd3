// The window's fixed texts, byte for byte as the user reads them.
//
// Every label, button text, status sentence and dialog text of the shell lives
// here so that the window and its tests use one copy. None of them ever carries a
// path, a title or conversation content; the only variable parts of what the
// window shows are counts, paths the user chose and the fixed sentences of the
// recovery core.
#pragma once

#include <string_view>

namespace corvane::app {

// Every constant here is a constexpr string_view over a literal. Adjacent literals are joined at
// compile time, so a long text spread over several source lines is still one sentence with no
// added line breaks.
inline constexpr std::string_view WINDOW_TITLE = "Offline VS Code conversation recovery";

// Status sentences of the shell.
inline constexpr std::string_view STATUS_START =
    "Close VS Code, then click Check. No storage has been read.";
// The ellipsis is one character, not three full stops. Tests that compare byte for byte depend on
// that exact character.
inline constexpr std::string_view STATUS_WORKING =
    "Working offline… All other actions are disabled.";
inline constexpr std::string_view STATUS_FINISHED =
    "Finished. VS Code must remain closed until recovery is complete.";
// Says that passing the check reads nothing and starts nothing; discovery needs its own click.
inline constexpr std::string_view STATUS_CHECK_PASSED =
    "Closed-process check passed. Discovery still requires an explicit click.";
// Asks the user to wait rather than close, and warns against starting VS Code while a job runs.
inline constexpr std::string_view STATUS_WAIT_TO_CLOSE =
    "Wait for the current operation to finish before closing. Do not launch VS Code.";
// A failed job reads REFUSED_PREFIX + its sentence + REFUSED_SUFFIX.
inline constexpr std::string_view REFUSED_PREFIX = "Refused: ";
// Starts with a space because each refusal sentence ends with its own full stop. Example: "Select
// a scanned conversation." becomes "Refused: Select a scanned conversation. Close VS Code and
// Retry."
inline constexpr std::string_view REFUSED_SUFFIX = " Close VS Code and Retry.";
// The one sentence shown for every job failure that is not a RecoveryError.
inline constexpr std::string_view JOB_FAILURE =
    "Filesystem, SQLite or state validation failure; no details exposed.";

// The help dialog.
inline constexpr std::string_view WORKSPACE_HELP_TITLE = "Where are my workspaces?";
// The same words open WORKSPACE_HELP as a separate literal. The two must be edited together, or
// the static_assert below fails the build.
inline constexpr std::string_view WORKSPACE_HINT =
    "A project folder contains your code. The VS Code data folder contains settings and saved "
    "workspace state; it is different from your project folder. The default normally works: click "
    "Find workspaces and check history sizes after the closed-process check.";
// Four paragraphs, one blank line between them; the first is WORKSPACE_HINT.
inline constexpr std::string_view WORKSPACE_HELP =
    "A project folder contains your code. The VS Code data folder contains settings and saved "
    "workspace state; it is different from your project folder. The default normally works: click "
    "Find workspaces and check history sizes after the closed-process check."
    "\n\n"
    "Standard VS Code data roots:\n"
    "Linux: ~/.config/Code\n"
    "macOS: ~/Library/Application Support/Code\n"
    "Windows: %APPDATA%\\Code"
    "\n\n"
    "Finding workspaces reads metadata and each saved workspace conversation index locally in "
    "User/workspaceStorage to compute history counts, never source files, chat titles or KV. There "
    "is no full-disk search. The advanced entry shows the workspaceStorage path itself; the "
    "custom-root picker instead selects the VS Code data folder containing User."
    "\n\n"
    "Remote and multi-root workspaces are handled as saved metadata, not traversed as source "
    "projects. Insiders, portable installations and --user-data-dir overrides require the correct "
    "custom data root; arbitrary roots are not automatically discovered.";
// Compiles only while the help text begins with the hint, checked at compile time through
// constexpr starts_with.
static_assert(WORKSPACE_HELP.starts_with(WORKSPACE_HINT));
// States that a large history only suggests where to start and proves no cause.
inline constexpr std::string_view WORKSPACE_LEGEND =
    "Workspaces with large saved histories are suggested starting points for this recovery. A "
    "candidate is not a confirmed cause.";

// The title area.
inline constexpr std::string_view EYEBROW = "OFFLINE RECOVERY";
inline constexpr std::string_view TITLE = "Recover with confidence";
inline constexpr std::string_view INTRO =
    "Inspect saved workspaces. Preview one conversation. Confirm only when ready.";

// Card 01.
inline constexpr std::string_view CARD_BEFORE = "01  /  Before you begin";
inline constexpr std::string_view CLOSE_MANUALLY =
    "1. Close VS Code manually (including all windows and helpers).";
// Says that on Windows the tool only inspects and runs dry runs.
inline constexpr std::string_view NO_PROCESS_KILLING =
    "No process killing, uploads, model requests or automatic IDE launch. Windows: inspection and "
    "dry-run only.";
inline constexpr std::string_view RETRY_BUTTON = "Check VS Code closed / Retry";
// Same words as WORKSPACE_HELP_TITLE, so the button and the dialog it opens share one name.
inline constexpr std::string_view HELP_BUTTON = "Where are my workspaces?";

// Card 02.
inline constexpr std::string_view CARD_FIND = "02  /  Find your workspace";
inline constexpr std::string_view STORAGE_ROW = "Workspace storage (advanced)";
// Explains that the custom picker wants the data folder containing User, while the advanced row
// shows the workspaceStorage path itself.
inline constexpr std::string_view CUSTOM_PICKER_NOTE =
    "Custom picker: select the VS Code data folder containing User, not your project folder. "
    "Finding workspaces reads saved conversation indexes locally, never source files, chat titles "
    "or KV.";
inline constexpr std::string_view CHOOSE_USER_DATA_BUTTON = "Choose custom user-data root…";
inline constexpr std::string_view DISCOVER_BUTTON = "2. Find workspaces and check history sizes";
// The dash shown for an unavailable value is a single em dash character, not a hyphen. The legend
// also says missing sizes are not zero.
inline constexpr std::string_view COLUMNS_LEGEND =
    "Largest history = largest known stored count. Flagged = known histories at/above the "
    "threshold below; — = unavailable. Missing sizes are not zero.";
inline constexpr std::string_view SHOW_OTHERS_CHECKBOX = "Show other workspaces";

// Card 03.
inline constexpr std::string_view CARD_INSPECT = "03  /  Inspect conversations";
inline constexpr std::string_view SCAN_BUTTON = "3. Scan selected workspace";
// Calls the threshold a heuristic, in line with WORKSPACE_LEGEND and SELECT_ONE_NOTE.
inline constexpr std::string_view THRESHOLD_ROW =
    "Large-history heuristic threshold (not proof of failure):";
inline constexpr std::string_view REFRESH_BUTTON = "Refresh labels only";
inline constexpr std::string_view EXPORT_BUTTON = "Export as Markdown…";
inline constexpr std::string_view EXPORT_NOTE =
    "Writes the selected conversation, every saved exchange in order, to a new Markdown file you "
    "can read and keep. Nothing in the workspace changes.";
// Asks for one identifier at a time and says that zero or many large candidates are normal.
inline constexpr std::string_view SELECT_ONE_NOTE =
    "Select exactly one UUID at a time. Zero or multiple large candidates are normal; size does "
    "not establish a failure. Missing history is unknown, not zero.";

// Card 04.
inline constexpr std::string_view CARD_RECOVER = "04  /  Review and recover";
inline constexpr std::string_view FOLDER_ROW = "Backup folder:";
inline constexpr std::string_view CHOOSE_FOLDER_BUTTON = "Choose backup folder…";
// The numbers 1 to 3 in the card 04 notes give their own order, apart from the numbered steps of
// cards 01 to 03.
inline constexpr std::string_view FOLDER_NOTE =
    "1. The suggested folder is fine. Choose another location only if you prefer. Your backup "
    "stays on this computer.";
inline constexpr std::string_view PREVIEW_BUTTON = "Review recovery plan";
inline constexpr std::string_view PREVIEW_NOTE =
    "2. Check the selected workspace and conversation. This step does not change any files.";
inline constexpr std::string_view APPLY_BUTTON = "Back up and recover…";
// Promises a confirmation step before any change is made.
inline constexpr std::string_view APPLY_NOTE =
    "3. When the plan looks right, continue here. You will be asked to confirm before any change.";
inline constexpr std::string_view ROLLBACK_BUTTON = "Undo recovery…";
// Marks undo as optional and asks that it be done before VS Code is reopened.
inline constexpr std::string_view ROLLBACK_NOTE =
    "Optional: undo restores the saved workspace state. Use it before reopening VS Code. You do "
    "not need to click it to finish recovery.";

inline constexpr std::string_view UNDO_FOLDER_BUTTON = "Undo from a backup folder…";
// This undo works from a backup folder made in any window, and checks the backup and the saved
// state before it asks to proceed.
inline constexpr std::string_view UNDO_FOLDER_NOTE =
    "Optional: undo an earlier recovery, made in this window or another, from the backup folder "
    "it wrote. The backup and the saved state are checked first, and you are asked before "
    "anything changes.";

// The threshold field's first value.
inline constexpr std::string_view DEFAULT_THRESHOLD = "1000";

}  // namespace corvane::app
