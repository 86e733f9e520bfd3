// Step 4 of the window: reviewing a recovery plan, confirming it, and undoing the
// last recovery. The plan and the undo token are immutable records: a handler
// copies the one it acts on into the job before the job starts.
#include <QListWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "gui/model/display_text.h"
#include "gui/model/recovery.h"
#include "gui/model/recovery_records.h"
#include "gui/model/recovery_texts.h"
#include "gui/model/review.h"
#include "gui/view/desktop.h"
#include "recover/base/path_text.h"

namespace corvane::gui {

void Desktop::invalidate_preview() {
  plan_.reset();
  update_controls();
}

void Desktop::choose_recovery() {
  const std::optional<std::string> picked =
      dialogs_.choose_folder(std::string(BACKUP_PICKER_TITLE));
  if (picked) variables_.folder.set(*picked);
}

void Desktop::preview() {
  const QList<QListWidgetItem*> selected = widgets_.candidate_list->selectedItems();
  const int row = selected.isEmpty() ? -1 : widgets_.candidate_list->row(selected.front());
  const std::string folder(trim_white_space(variables_.folder.get()));
  if (!scan_result_ || row < 0 ||
      static_cast<std::size_t>(row) >= scan_result_->candidates.size() || folder.empty()) {
    variables_.status.set(std::string(STATUS_SELECT_CONVERSATION));
    return;
  }
  const discovery::Scan scanned = *scan_result_;
  const discovery::Candidate candidate = scanned.candidates[static_cast<std::size_t>(row)];
  invalidate_preview();
  const std::uint64_t generation = assessment_generation_;
  job([scanned, candidate,
       folder = recover::text_path(folder)] { return preview_context(scanned, candidate, folder); },
      [this, generation](Preview reviewed) {
        if (generation != assessment_generation_) {
          variables_.status.set(std::string(STATUS_REVIEW_AGAIN));
          return;
        }
        plan_ = std::make_shared<const Preview>(std::move(reviewed));
        variables_.details.set(review_details(*plan_));
      });
}

void Desktop::confirm() {
  if (plan_ == nullptr || busy_) return;
  if (!dialogs_.ask_yes_no(std::string(CONFIRM_TITLE), confirm_question(*plan_))) return;
  // A plan is used at most once: whatever the outcome, the user reviews again.
  const std::shared_ptr<const Preview> confirmed = plan_;
  invalidate_preview();
  write_job([confirmed, system = options_.system,
             seams = options_.recovery_seams] { return apply_preview(*confirmed, system, seams); },
            [this](AppliedRecovery applied) {
              rollback_ = applied.rollback
                              ? std::make_shared<const Rollback>(std::move(*applied.rollback))
                              : nullptr;
              root_changed();
              variables_.status.set(std::string(STATUS_RECOVERY_COMPLETE));
              variables_.details.set(
                  recovery_success_text(applied.backup_directory(), rollback_ != nullptr));
            });
}

void Desktop::rollback_now() {
  if (rollback_ == nullptr || busy_) return;
  if (!dialogs_.ask_yes_no(std::string(UNDO_TITLE), rollback_question(*rollback_))) return;
  const std::shared_ptr<const Rollback> token = rollback_;
  write_job([token, system = options_.system] { return restore_immediate(*token, system); },
            [this, token](const recover::Json&) {
              rollback_.reset();
              root_changed();
              variables_.details.set(undone_text(*token));
            });
}

}  // namespace corvane::gui
