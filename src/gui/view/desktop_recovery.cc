// Step 4 of the window: reviewing a recovery plan, confirming it, and undoing the
// last recovery. The plan and the undo token are immutable records: a handler
// copies the one it acts on into the job before the job starts.
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <string>

#include "app/backup_list.h"
#include "app/display_text.h"
#include "app/recovery.h"
#include "app/recovery_records.h"
#include "app/recovery_texts.h"
#include "app/review.h"
#include "gui/view/desktop.h"
#include "recover/base/path_text.h"

namespace corvane::gui {

// With the plan gone, the enabling rule disables apply until a new review succeeds.
void Desktop::invalidate_preview() {
  plan_.reset();
  update_controls();
}

void Desktop::choose_recovery() {
  const std::optional<std::string> picked =
      dialogs_.choose_folder(std::string(app::BACKUP_PICKER_TITLE));
  if (!picked) return;
  // A picked folder is the person's own choice, so a later discover no longer replaces it with a
  // suggestion.
  folder_suggested_ = false;
  variables_.folder.set(*picked);
}

void Desktop::preview() {
  const QList<QListWidgetItem*> selected = widgets_.candidate_list->selectedItems();
  const int row = selected.isEmpty() ? -1 : widgets_.candidate_list->row(selected.front());
  // Checked first so that folder_ reflects what the field holds now.
  check_folder();
  if (!scan_result_ || row < 0 ||
      static_cast<std::size_t>(row) >= scan_result_->candidates.size() || folder_.path.empty()) {
    say(app::STATUS_SELECT_CONVERSATION, app::StatusKind::Refused);
    return;
  }
  // Shown under the field already; it never reaches a job.
  if (!folder_.problem.empty()) {
    say(folder_.problem, app::StatusKind::Refused);
    update_controls();
    return;
  }
  // Copies the scan and the chosen candidate so the job holds its own data; the row indexes
  // candidates in the order render_candidates added them.
  const discovery::Scan scanned = *scan_result_;
  const discovery::Candidate candidate = scanned.candidates[static_cast<std::size_t>(row)];
  // The old plan goes before the job starts, so apply cannot act on a plan while a new one is
  // being reviewed.
  invalidate_preview();
  const std::uint64_t generation = assessment_generation_;
  job([scanned, candidate,
       folder = folder_.path] { return app::preview_context(scanned, candidate, folder); },
      [this, generation](app::Preview reviewed) {
        // The selection or settings moved on during the review; the plan is not kept and the
        // person reviews again.
        if (generation != assessment_generation_) {
          say(app::STATUS_REVIEW_AGAIN, app::StatusKind::Refused);
          return;
        }
        plan_ = std::make_shared<const app::Preview>(std::move(reviewed));
        variables_.details.set(app::review_details(*plan_));
        update_controls();
        // Apply may stay disabled, for example on Windows, so focus falls back to the preview
        // button.
        focus_after_job(widgets_.apply_button->isEnabled() ? widgets_.apply_button
                                                           : widgets_.preview_button);
      });
}

void Desktop::confirm() {
  if (plan_ == nullptr || busy_) return;
  if (!dialogs_.ask_yes_no(std::string(app::CONFIRM_TITLE), app::confirm_question(*plan_))) return;
  // A plan is used at most once: whatever the outcome, the user reviews again.
  const std::shared_ptr<const app::Preview> confirmed = plan_;
  invalidate_preview();
  // The reviewed plan's closing line asks for this very click; it goes.
  variables_.details.set({});
  // A write job: a termination signal waits until the recovery has rolled back or committed.
  write_job(
      [confirmed, system = options_.system, seams = options_.recovery_seams] {
        return app::apply_preview(*confirmed, system, seams);
      },
      [this](app::AppliedRecovery applied) {
        // An undo token exists only when the recovery returned one; update_controls then enables
        // the undo button.
        rollback_ = applied.rollback
                        ? std::make_shared<const app::Rollback>(std::move(*applied.rollback))
                        : nullptr;
        // Storage has changed, so loaded assessments are stale and the table is emptied.
        root_changed();
        say(app::STATUS_RECOVERY_COMPLETE, app::StatusKind::Done);
        variables_.details.set(
            app::recovery_success_text(applied.backup_directory(), rollback_ != nullptr));
        update_controls();
        focus_after_job(rollback_ != nullptr ? widgets_.rollback_button : widgets_.discover_button);
      });
}

void Desktop::rollback_now() {
  if (rollback_ == nullptr || busy_) return;
  if (!dialogs_.ask_yes_no(std::string(app::UNDO_TITLE), app::rollback_question(*rollback_)))
    return;
  // The token is captured into both the job and the handler, so undone_text can still describe it
  // after rollback_ is reset.
  const std::shared_ptr<const app::Rollback> token = rollback_;
  write_job([token, system = options_.system] { return app::restore_immediate(*token, system); },
            [this, token](const recover::Json&) {
              rollback_.reset();
              root_changed();
              say(app::STATUS_UNDONE, app::StatusKind::Done);
              variables_.details.set(app::undone_text(*token));
              focus_after_job(widgets_.discover_button);
            });
}

void Desktop::rollback_from_folder() {
  if (busy_) return;
  const std::optional<std::string> picked =
      dialogs_.choose_folder(std::string(app::UNDO_FOLDER_PICKER_TITLE));
  if (!picked) return;
  const std::filesystem::path backup = recover::text_path(*picked);
  const recover::OperatingSystem system = options_.system;
  // First every check of the undo, writing nothing; then the question; then the
  // undo itself, which checks everything again.
  job(
      [backup, system] {
        app::RecordedRecovery recorded = app::recorded_recovery(backup);
        // The verify-only pass writes nothing and its result is discarded; only the recorded
        // recovery reaches the handler.
        static_cast<void>(app::undo_from_backup(recorded.workspace, recorded.conversation,
                                                recorded.backup, recover::RestoreMode::VerifyOnly,
                                                system));
        return recorded;
      },
      [this, system](const app::RecordedRecovery& recorded) {
        // Built from the record so that the question and the later undone text describe the same
        // undo.
        app::Rollback token;
        token.workspace = recorded.workspace;
        token.conversation = recorded.conversation;
        token.backup = recorded.backup;
        token.kind = recorded.kind;
        if (!dialogs_.ask_yes_no(std::string(app::UNDO_TITLE), app::rollback_question(token))) {
          // Declining writes nothing; the details say so.
          variables_.details.set(std::string(app::UNDO_DECLINED));
          return;
        }
        write_job(
            [recorded, system] {
              return app::undo_from_backup(recorded.workspace, recorded.conversation,
                                           recorded.backup, recover::RestoreMode::Write, system)
                  .result;
            },
            [this, token](const recover::Json&) {
              // A token of this window's own recovery is stale now.
              rollback_.reset();
              // The undo changed storage, so loaded assessments are stale and the table is
              // emptied.
              root_changed();
              say(app::STATUS_UNDONE, app::StatusKind::Done);
              variables_.details.set(app::undone_text(token));
              focus_after_job(widgets_.discover_button);
            });
      });
}

}  // namespace corvane::gui
