// The subcommands of corvane-recover: the window's checks and steps, run from a
// terminal through the same Qt-free model functions, each giving what it prints.
//
// Every refusal is a recover::RecoveryError with its fixed sentence, raised before
// anything is written unless the step itself writes; nothing here adds storage
// logic of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/candidates.h"
#include "recover/base/json.h"

namespace corvane::cli {

// What a command prints: one canonical JSON line with --json, else the text.
struct Report {
  recover::Json json;
  std::string text;
};

// How a command talks to the person at the terminal. Each may be left empty: no
// progress is shown, every question is answered no, and nothing is told.
struct Terminal {
  // Told before each workspace of an assessment: its position and the total.
  std::function<void(std::size_t position, std::size_t total)> progress;
  // Asks `question`; true only for an explicit yes.
  std::function<bool(std::string_view question)> confirm;
  // Told once a recovery is confirmed, just before its write begins.
  std::function<void()> writing;
};

inline constexpr const char* NOT_CONFIRMED = "Recovery was not confirmed; nothing was changed.";

// The closed-editor check.
[[nodiscard]] Report check();

struct DiscoverOptions {
  std::filesystem::path storage_root;
  std::int64_t threshold = discovery::DEFAULT_THRESHOLD;
  bool all = false;  // every assessment, not only the recovery candidates
};

// The workspaces under the storage root with their history-size assessments, in
// the window's order.
[[nodiscard]] Report discover(const DiscoverOptions& options, const Terminal& terminal);

// The conversations of one workspace, as the window lists them.
[[nodiscard]] Report scan(const std::filesystem::path& workspace, std::int64_t threshold);

// The review of a context recovery of `conversation`, with its backup in `folder`;
// writes nothing. The text ends with the command that makes the recovery.
[[nodiscard]] Report preview(const std::filesystem::path& workspace, std::string_view conversation,
                             const std::filesystem::path& folder);

// Reviews, asks the window's question unless `yes`, tells `terminal.writing`, then
// backs up and recovers. Refuses with NOT_CONFIRMED when the answer is not yes.
[[nodiscard]] Report recover(const std::filesystem::path& workspace, std::string_view conversation,
                             const std::filesystem::path& folder, bool yes,
                             const Terminal& terminal);

// Verifies the backup folder `backup` of a recovery of `conversation` and the
// workspace's current state and, with `apply`, restores the backed-up state. The
// backup's manifest decides between the context and the quarantine restore.
[[nodiscard]] Report undo(const std::filesystem::path& workspace, std::string_view conversation,
                          const std::filesystem::path& backup, bool apply);

// Writes the whole of `conversation` as Markdown to the new file `output`, whole
// or not at all; reads the workspace as a preview does, or with `backup` the
// verified backup folder of its context recovery, and changes nothing in either.
// An output inside a workspace storage folder or a backup folder is refused before
// anything is read (surgery::ExportTarget).
[[nodiscard]] Report export_markdown(const std::filesystem::path& workspace,
                                     std::string_view conversation,
                                     const std::filesystem::path& output,
                                     const std::optional<std::filesystem::path>& backup);

// The backup folders under `backup_root`, each with its kind, when it was made,
// its workspace and conversation, whether it is intact (it matches its own
// manifest) and whether it can be undone now (the undo's own verification against
// the workspace as it is), each verdict with the sentence of its first failing
// check, and for one that can be undone the command that undoes it. Reads only.
// The text shows paths by their own bytes, quoted for a shell (shell_path).
[[nodiscard]] Report backups(const std::filesystem::path& backup_root);

}  // namespace corvane::cli
