/*
 * Runs the terminal's commands, each returning a Report that pairs a JSON object with text for a
 * reader. Every command calls the discovery, review, recovery or export layers and only formats
 * what they return. Refusals and failures from those layers are never caught here, so they pass
 * straight to the caller. Preview and recover both scan the workspace afresh and review it before
 * they act, so recovery never depends on an earlier run's scan. Paths and identifiers in printed
 * commands are quoted with shell_path() and shell_word(), so each printed next step can be pasted
 * into a shell as it stands.
 */
#include "cli/commands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/backup_list.h"
#include "app/browse_model.h"
#include "app/palette.h"
#include "app/projections.h"
#include "app/recovery.h"
#include "app/recovery_records.h"
#include "app/recovery_texts.h"
#include "app/review.h"
#include "cli/shell_word.h"
#include "cli/text_table.h"
#include "discovery/assessment.h"
#include "discovery/issue.h"
#include "discovery/scan.h"
#include "discovery/storage_roots.h"
#include "recover/backup_reader.h"
#include "recover/base/errors.h"
#include "recover/base/path_text.h"
#include "recover/platform/operating_system.h"
#include "recover/process_guard.h"
#include "recover/quarantine.h"
#include "recover/recovery_kind.h"
#include "recover/workspace_paths.h"
#include "surgery/export.h"
#include "surgery/transactions.h"

namespace corvane::cli {

namespace fs = std::filesystem;
using recover::Json;
using recover::JsonArray;
using recover::JsonObject;

namespace {

constexpr std::string_view CHECK_PASSED =
    "Closed-process check passed: no VS Code or Electron "
    "process runs. Nothing was read.";
constexpr std::string_view STORAGE_HEADING = "Workspace storage";

// An absent count becomes a default Json() rather than zero, so "unknown" and "none" stay
// different in the output.
Json optional_count(const std::optional<std::size_t>& count) {
  return count ? Json(*count) : Json();
}

Json assessment_json(const discovery::WorkspaceAssessment& assessment) {
  const discovery::Workspace& workspace = assessment.workspace;
  const bool counted = assessment.total_conversations.has_value();
  // As the table shows them: no largest history without conversations, no flagged
  // count without a total.
  std::optional<std::size_t> largest = assessment.largest_known_count;
  // Example: a total of 0 with no known largest count reports largest 0. An unknown total leaves
  // largest as it came, possibly absent.
  if (counted && *assessment.total_conversations == 0) largest = 0;
  return Json(JsonObject{
      {"name", Json(app::workspace_name(workspace))},
      {"status", Json(discovery::status_name(assessment.status))},
      {"status_text", Json(app::status_text(app::WORKSPACE_STATUSES, assessment.status))},
      {"conversations", optional_count(assessment.total_conversations)},
      {"largest_history", optional_count(largest)},
      {"flagged", counted ? Json(assessment.over_threshold) : Json()},
      {"unknown", optional_count(assessment.unknown_count)},
      {"reason", Json(assessment.reason)},
      {"kind", Json(workspace.kind)},
      {"location", Json(workspace.location)},
      {"workspace_storage", Json(recover::path_text(workspace.storage))},
  });
}

// Builds the table's columns from WORKSPACE_COLUMNS, mapping each alignment to Align, then appends
// the storage column. Each row is workspace_row()'s cells followed by the shell-quoted storage
// path.
std::string assessment_table(const std::vector<discovery::WorkspaceAssessment>& shown) {
  std::vector<TextColumn> columns;
  columns.reserve(std::size(app::WORKSPACE_COLUMNS));
  for (const app::Column& column : app::WORKSPACE_COLUMNS) {
    columns.push_back({std::string(column.name),
                       column.alignment == app::CellAlignment::Right ? Align::Right : Align::Left});
  }
  // The folder to pass to the next step.
  columns.push_back({std::string(STORAGE_HEADING), Align::Left});
  std::vector<std::vector<std::string>> rows;
  for (const discovery::WorkspaceAssessment& assessment : shown) {
    const app::WorkspaceRow cells = app::workspace_row(assessment);
    std::vector<std::string> row(cells.begin(), cells.end());
    row.push_back(shell_path(assessment.workspace.storage));
    rows.push_back(std::move(row));
  }
  return text_table(columns, rows);
}

Json candidate_json(const discovery::Candidate& candidate, std::int64_t threshold) {
  JsonArray dates;
  for (const discovery::ConversationDate& date : candidate.dates) {
    dates.emplace_back(JsonObject{{"field", Json(date.field)}, {"iso", Json(date.iso)}});
  }
  // A candidate whose history count is unknown is never large, whatever the threshold.
  const bool large = candidate.history_count.has_value() &&
                     discovery::at_or_above(*candidate.history_count, threshold);
  return Json(JsonObject{
      {"conversation", Json(candidate.conversation)},
      {"history_count", optional_count(candidate.history_count)},
      {"large", Json(large)},
      {"dates", Json(std::move(dates))},
      {"label", Json(candidate.label(threshold))},
  });
}

// The scanned conversation `conversation`; one the scan does not list is passed on
// as it is, for the review to refuse.
discovery::Candidate chosen(const discovery::Scan& scan, std::string_view conversation) {
  // Matches by exact identifier and returns the first candidate that matches.
  for (const discovery::Candidate& candidate : scan.candidates) {
    if (candidate.conversation == conversation) return candidate;
  }
  discovery::Candidate unknown;
  unknown.conversation = std::string(conversation);
  return unknown;
}

// Scans the workspace on every call, so unchanged() inside preview_context() compares against
// state read moments ago.
app::Preview reviewed(const fs::path& workspace, std::string_view conversation,
                      const fs::path& folder) {
  const discovery::Scan scan = discovery::scan(workspace);
  return app::preview_context(scan, chosen(scan, conversation), folder);
}

Json plan_json(const app::Preview& plan) {
  return Json(JsonObject{
      {"workspace_storage", Json(recover::path_text(plan.scan.workspace))},
      {"conversation", Json(plan.candidate.conversation)},
      {"history_count", optional_count(plan.candidate.history_count)},
      {"backup_root", Json(recover::path_text(plan.recovery_folder / app::BACKUP_ROOT_NAME))},
      {"plan", plan.result()},
  });
}

// The command that undoes a recovery from its backup folder, each argument quoted
// for a shell.
std::string undo_command(const fs::path& workspace, std::string_view conversation,
                         const fs::path& backup) {
  // Example output: corvane-recover undo, then the quoted workspace, the quoted conversation and
  // the quoted backup folder, then --apply.
  return "corvane-recover undo " + shell_path(workspace) + " " + shell_word(conversation) + " " +
         shell_path(backup) + " --apply";
}

// One verdict line of a listed backup: "yes", or "no." and the sentence.
std::string verdict(std::string_view question, const std::optional<std::string>& refusal) {
  // Example: question "Can be undone now" with refusal "X" gives two spaces, then "Can be undone
  // now: no. X", then a newline.
  return "  " + std::string(question) + ": " + (refusal ? "no. " + *refusal : "yes") + "\n";
}

// Returns a reference into `object`, so the object must outlive its use. Throws MalformedData when
// the member is missing or not text.
const std::string& text_member(const Json& object, std::string_view name) {
  const Json* member = object.find(name);
  const std::string* text = member == nullptr ? nullptr : member->as_text();
  if (text == nullptr) throw recover::MalformedData("record without a text member");
  return *text;
}

}  // namespace

Report check() {
  // Returns only if assert_app_closed() returns; if it refuses, that refusal reaches the caller
  // and no report is built.
  recover::assert_app_closed();
  return Report{Json(JsonObject{{"closed", Json(true)}}), std::string(CHECK_PASSED) + "\n"};
}

Report discover(const DiscoverOptions& options, const Terminal& terminal) {
  // Validated before discovery, so a bad threshold is refused before any storage is read.
  discovery::validate_threshold(options.threshold);
  const std::vector<discovery::Workspace> workspaces = discovery::discover(options.storage_root);
  const std::vector<discovery::WorkspaceAssessment> assessments =
      discovery::assess_workspaces(workspaces, options.threshold, {}, terminal.progress);

  std::vector<discovery::WorkspaceAssessment> shown;
  for (const discovery::WorkspaceAssessment& assessment : assessments) {
    // Without `all`, only Large workspaces are shown. The counts below still cover every
    // assessment.
    if (options.all || assessment.status == discovery::AssessmentStatus::Large) {
      shown.push_back(assessment);
    }
  }
  std::size_t large = 0;
  for (const discovery::WorkspaceAssessment& assessment : assessments) {
    if (assessment.status == discovery::AssessmentStatus::Large) ++large;
  }
  // Example: 10 assessments with 3 Large give candidates 3 and others 7. Without `all`, the table
  // has 3 rows.
  const std::size_t others = assessments.size() - large;

  JsonArray rows;
  for (const discovery::WorkspaceAssessment& assessment : shown) {
    rows.push_back(assessment_json(assessment));
  }
  Report report;
  report.json = Json(JsonObject{
      {"storage_root", Json(recover::path_text(options.storage_root))},
      {"threshold", Json(options.threshold)},
      {"candidates", Json(large)},
      {"others", Json(others)},
      {"workspaces", Json(std::move(rows))},
  });
  report.text = app::assessment_summary(large, others, options.all) + "\n";
  if (!shown.empty()) report.text += "\n" + assessment_table(shown);
  // With no Large workspace, the no-candidates message is appended even when `all` shows rows.
  if (large == 0) report.text += "\n" + app::no_candidates_message() + "\n";
  return report;
}

Report scan(const fs::path& workspace, std::int64_t threshold) {
  discovery::validate_threshold(threshold);
  const discovery::Scan result = discovery::scan(workspace);
  JsonArray conversations;
  std::string lines;
  for (const discovery::Candidate& candidate : result.candidates) {
    conversations.push_back(candidate_json(candidate, threshold));
    // The full identifier first: it is what the next step takes.
    lines += candidate.conversation + "  " + candidate.label(threshold) + "\n";
  }
  Report report;
  report.json = Json(JsonObject{
      {"workspace_storage", Json(recover::path_text(result.workspace))},
      {"threshold", Json(threshold)},
      {"conversations", Json(std::move(conversations))},
  });
  report.text = app::scan_details(result.workspace, result.candidates.size(), shell_path) + "\n";
  if (!lines.empty()) report.text += "\n" + lines;
  return report;
}

Report preview(const fs::path& workspace, std::string_view conversation, const fs::path& folder) {
  const app::Preview plan = reviewed(workspace, conversation, folder);
  // The terminal's next step is a command, where the window's is a button.
  return Report{plan_json(plan), app::review_summary(plan, shell_path) +
                                     "\nTo back up and create the replacement, run:\n  "
                                     "corvane-recover recover " +
                                     shell_path(plan.scan.workspace) + " " +
                                     shell_word(plan.candidate.conversation) + " --backup-folder " +
                                     shell_path(plan.recovery_folder) + "\n"};
}

Report recover(const fs::path& workspace, std::string_view conversation, const fs::path& folder,
               bool yes, const Terminal& terminal) {
  // The review runs before the Windows check, so on Windows its refusals come first and the
  // Windows refusal only follows a review that passed.
  const app::Preview plan = reviewed(workspace, conversation, folder);
  // As in the window: on Windows a recovery is reviewed, never applied.
  recover::require(recover::current_operating_system() != recover::OperatingSystem::Windows,
                   app::QUARANTINE_WINDOWS_REFUSAL);
  if (!yes) {
    // A missing confirm callback counts as not confirmed, so only `yes` or an explicit yes goes on
    // to writing.
    const bool confirmed =
        terminal.confirm && terminal.confirm(app::confirm_question(plan, shell_path));
    recover::require(confirmed, NOT_CONFIRMED);
  }
  // Called after confirmation and just before the first write.
  if (terminal.writing) terminal.writing();
  // Applies the plan just reviewed; no fresh scan is taken between review and apply.
  const app::AppliedRecovery applied = app::apply_preview(plan);
  const Json result = applied.result();
  // The text that the transaction composed, and the folder it stands for.
  const std::string& backup_text = text_member(result, "backup_directory");
  const fs::path backup = recover::text_path(backup_text);
  const bool undo_possible = applied.rollback.has_value();

  Report report;
  report.json = Json(JsonObject{
      {"recovered", Json(true)},
      {"backup_directory", Json(backup_text)},
      {"undo_available", Json(undo_possible)},
      {"result", result},
  });
  report.text = app::recovery_success_text(backup, undo_possible, shell_path) + "\n";
  // The undo line is printed only when apply_preview() produced a rollback.
  if (undo_possible) {
    report.text += "From a terminal: " +
                   undo_command(plan.scan.workspace, plan.candidate.conversation, backup) + "\n";
  }
  return report;
}

Report undo(const fs::path& workspace, std::string_view conversation, const fs::path& backup,
            bool apply) {
  // Without `apply`, the backup and saved state are only verified.
  const recover::RestoreMode mode =
      apply ? recover::RestoreMode::Write : recover::RestoreMode::VerifyOnly;
  app::FolderUndo undone = app::undo_from_backup(workspace, conversation, backup, mode);
  const recover::RecoveryKind kind = undone.kind;
  Json result = std::move(undone.result);

  Report report;
  report.json = Json(JsonObject{
      {"operation", Json(recover::kind_name(kind))},
      {"applied", Json(apply)},
      {"result", std::move(result)},
  });
  if (apply) {
    // The token is filled in only so undone_text() can word the result; nothing else reads it
    // here.
    app::Rollback token;
    token.workspace = workspace;
    token.conversation = std::string(conversation);
    token.backup = backup;
    report.text = app::undone_text(token, shell_path) + "\n";
  } else {
    // Reached only after undo_from_backup() returned in verify-only mode, meaning its checks
    // passed.
    report.text =
        "Backup verified, and the saved state is still exactly the recovered one: this "
        "recovery can be undone. Nothing was changed; run again with --apply to undo.\n";
  }
  return report;
}

Report export_markdown(const fs::path& workspace, std::string_view conversation,
                       const fs::path& output, const std::optional<fs::path>& backup) {
  const surgery::ExportedFile exported =
      backup ? surgery::export_from_backup(workspace, conversation, *backup, output)
             : surgery::export_to_file(workspace, conversation, output);
  Report report;
  report.json = Json(JsonObject{
      {"output", Json(recover::path_text(exported.output))},
      {"exchanges", Json(exported.exchanges)},
      {"summaries", Json(exported.summaries)},
      {"bytes", Json(exported.bytes)},
  });
  report.text = "Exported " + app::export_counts(exported.exchanges, exported.summaries) + " to " +
                shell_path(exported.output) +
                ". Nothing in the workspace or its backups was changed.\n";
  return report;
}

Report backups(const fs::path& backup_root) {
  const std::vector<app::ListedBackup> listed = app::list_backups(backup_root);
  const auto optional_text = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json();
  };
  const auto kind_text = [](recover::RecoveryKind kind) {
    return kind == recover::RecoveryKind::Context ? "context recovery" : "quarantine";
  };
  JsonArray rows;
  std::string blocks;
  std::size_t verified = 0;
  std::size_t undoable = 0;
  for (const app::ListedBackup& backup : listed) {
    // A backup counts as intact when it has no refusal, and as undoable when it has no undo
    // refusal. The two are counted independently.
    if (!backup.refusal) ++verified;
    if (!backup.undo_refusal) ++undoable;
    rows.push_back(Json(JsonObject{
        {"folder", Json(recover::path_text(backup.folder))},
        {"kind", Json(recover::kind_name(backup.kind))},
        {"made", optional_text(backup.made)},
        {"workspace_storage", optional_text(backup.workspace_storage)},
        {"location", optional_text(backup.location)},
        {"conversation", optional_text(backup.conversation)},
        {"verified", Json(!backup.refusal.has_value())},
        {"refusal", optional_text(backup.refusal)},
        {"undoable", Json(!backup.undo_refusal.has_value())},
        {"undo_refusal", optional_text(backup.undo_refusal)},
    }));
    blocks += "\n" + shell_path(backup.folder) + "\n";
    blocks += "  Kind: " + std::string(kind_text(backup.kind)) + "\n";
    blocks += "  Made: " + backup.made.value_or("unknown") + "\n";
    blocks += "  Workspace: " + (backup.workspace_storage
                                     ? shell_path(recover::text_path(*backup.workspace_storage))
                                     : std::string("unknown"));
    if (backup.location) blocks += " (" + *backup.location + ")";
    blocks += "\n  Conversation: " + backup.conversation.value_or("unknown") + "\n";
    blocks += verdict("Intact (matches its own manifest)", backup.refusal);
    blocks += verdict("Can be undone now", backup.undo_refusal);
    // The undo command is printed only when the backup can be undone and records both its
    // workspace and its conversation.
    if (!backup.undo_refusal && backup.workspace_storage && backup.conversation) {
      blocks += "  To undo: " +
                undo_command(recover::text_path(*backup.workspace_storage), *backup.conversation,
                             backup.folder) +
                "\n";
    }
  }
  Report report;
  // Checked after listing, so list_backups()' own refusals come first. The report shows the
  // checked path.
  const fs::path root = recover::checked_path(backup_root);
  report.json = Json(JsonObject{
      {"backup_root", Json(recover::path_text(root))},
      {"backups", Json(std::move(rows))},
  });
  // counted() words the number of folders. Example: 3 folders, 2 intact and 1 undoable read as the
  // count, the root, then "2 intact, 1 can be undone now. Nothing was changed."
  report.text = app::counted(listed.size(), "backup folder") + " in " + shell_path(root) + ", " +
                std::to_string(verified) + " intact, " + std::to_string(undoable) +
                " can be undone now. Nothing was changed.\n" + blocks;
  return report;
}

}  // namespace corvane::cli
