// The window's workspace cards: finding workspaces, checking their history sizes,
// the workspace table and scanning the selected workspace.
//
// Every result is tied to the generation it was requested in: workspace_changed()
// moves the generation on, and a completion whose generation is no longer current
// is dropped instead of being shown against the wrong workspace.
#include <QCheckBox>
#include <QListWidget>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/browse_model.h"
#include "app/display_text.h"
#include "app/projections.h"
#include "discovery/assessment.h"
#include "discovery/scan.h"
#include "discovery/storage_roots.h"
#include "gui/view/desktop.h"
#include "gui/view/page_builder.h"
#include "gui/view/workspace_table.h"
#include "recover/base/path_text.h"

namespace corvane::gui {

namespace {

using discovery::AssessmentStatus;
using discovery::WorkspaceAssessment;

// A workspace counts as a candidate only when its assessment is Large; render_workspaces filters
// on this, and the summary and the no-candidates message count it.
[[nodiscard]] bool is_large(const WorkspaceAssessment& assessment) {
  return assessment.status == AssessmentStatus::Large;
}

// Converts each text of the row to a QString in the same position, so column order in the table
// matches the order app::workspace_row gives.
[[nodiscard]] WorkspaceTable::Cells table_cells(const app::WorkspaceRow& row) {
  WorkspaceTable::Cells cells;
  std::transform(row.begin(), row.end(), cells.begin(),
                 [](const std::string& cell) { return to_qstring(cell); });
  return cells;
}

}  // namespace

// Dropping the assessments and marking them unloaded makes render_workspaces empty the table and
// blank the summary and message. Through workspace_changed the generation also moves on, so a
// discover or scan result requested before this is dropped.
void Desktop::root_changed() {
  assessments_.clear();
  assessments_loaded_ = false;
  render_workspaces();
}

// Assessments made with the old threshold no longer hold, so the table is emptied as for a new
// root, and the Refused status asks for a new check.
void Desktop::threshold_changed() {
  root_changed();
  say(app::STATUS_THRESHOLD_CHANGED, app::StatusKind::Refused);
}

void Desktop::filter_changed() {
  const bool requested = variables_.show_other_workspaces.get();
  // Nothing to redraw when the applied setting already matches; this also stops the rerun caused
  // by the write-back below.
  if (requested == show_other_workspaces_) return;
  // Redrawing during a job would move the generation on through workspace_changed and so drop the
  // running job's result; the checkbox is put back instead.
  if (busy_) {
    // Written back; this handler runs again and stops at the check above.
    variables_.show_other_workspaces.set(show_other_workspaces_);
    return;
  }
  show_other_workspaces_ = requested;
  render_workspaces();
}

// Rebuilds visible_assessments_ and workspaces_ in table row order, so one row index selects the
// same entry in both; selected_workspace and workspace_changed rely on this. For example, with
// three assessments of which one is Large and the filter off, the table gets one row, large is 1
// and others is 2.
void Desktop::render_workspaces() {
  WorkspaceTable& table = *widgets_.workspace_list;
  table.remove_rows(0, WorkspaceTable::END);
  visible_assessments_.clear();
  workspaces_.clear();
  for (const WorkspaceAssessment& assessment : assessments_) {
    if (!show_other_workspaces_ && !is_large(assessment)) continue;
    visible_assessments_.push_back(assessment);
    workspaces_.push_back(assessment.workspace);
  }
  for (const WorkspaceAssessment& assessment : visible_assessments_) {
    const int row = table.insert(WorkspaceTable::END, table_cells(app::workspace_row(assessment)));
    table.itemconfig(row, app::assessment_color(assessment, colors_));
  }
  // Counted over all assessments, not only the visible rows, so the summary reports hidden
  // workspaces too.
  const auto large =
      static_cast<std::size_t>(std::count_if(assessments_.begin(), assessments_.end(), is_large));
  const std::size_t others = assessments_.size() - large;
  // Both texts stay empty until a discover has loaded results, so an emptied table never claims
  // that no candidates were found.
  variables_.assessment_summary.set(
      assessments_loaded_ ? app::assessment_summary(large, others, show_other_workspaces_) : "");
  variables_.assessment_message.set(assessments_loaded_ && large == 0 ? app::no_candidates_message()
                                                                      : "");
  // The rows were replaced, so any selection, scan, candidate list and plan from before are stale.
  workspace_changed();
}

// Returns nothing for no selection, a negative row or a row past workspaces_; with two workspaces,
// a first selected row of 2 gives nothing.
std::optional<std::size_t> Desktop::selected_workspace() const {
  const std::vector<int> selection = widgets_.workspace_list->curselection();
  if (selection.empty() || selection.front() < 0) return std::nullopt;
  const auto index = static_cast<std::size_t>(selection.front());
  if (index >= workspaces_.size()) return std::nullopt;
  return index;
}

// Moving the generation on makes every pending discover, scan or preview completion requested
// before it be dropped by its handler's generation check.
void Desktop::workspace_changed() {
  ++assessment_generation_;
  scan_result_.reset();
  variables_.details.set({});
  const std::optional<std::size_t> selected = selected_workspace();
  variables_.workspace_details.set(
      selected ? app::workspace_metadata(workspaces_[*selected], visible_assessments_[*selected])
               : "");
  widgets_.candidate_list->clear();
  invalidate_preview();
}

void Desktop::candidate_changed() { invalidate_preview(); }

void Desktop::choose_user_data() {
  const std::optional<std::string> picked =
      dialogs_.choose_folder(std::string(app::USER_DATA_PICKER_TITLE));
  // A cancelled picker leaves the storage field as it was.
  if (!picked) return;
  variables_.storage.set(
      recover::path_text(discovery::custom_storage(recover::text_path(*picked))));
}

void Desktop::discover() {
  const std::string root(app::trim_white_space(variables_.storage.get()));
  // An empty field is refused before the busy check, so the status explains it even during a job.
  if (root.empty()) {
    say(app::STATUS_ENTER_ROOT, app::StatusKind::Refused);
    return;
  }
  if (busy_) return;
  // Runs before the threshold is read, so an invalid threshold still leaves the table empty.
  root_changed();
  const std::optional<std::int64_t> threshold = app::read_threshold(variables_.threshold.get());
  if (!threshold) {
    say(app::STATUS_THRESHOLD_INVALID, app::StatusKind::Refused);
    return;
  }
  // Captured after root_changed has already moved the generation on, so only a later selection,
  // filter, root or threshold change voids this result.
  const std::uint64_t generation = assessment_generation_;
  const std::filesystem::path storage_root = recover::text_path(root);
  job(
      [storage_root, threshold = *threshold, progress = progress_] {
        const std::vector<discovery::Workspace> found = discovery::discover(storage_root);
        return discovery::assess_workspaces(found, threshold, {},
                                            [progress](std::size_t position, std::size_t total) {
                                              progress->report(position, total);
                                            });
      },
      [this, generation, storage_root](std::vector<WorkspaceAssessment> assessments) {
        // Something changed since the request; the assessments are not shown, and the status asks
        // for a new check.
        if (generation != assessment_generation_) {
          say(app::STATUS_SETTINGS_CHANGED, app::StatusKind::Refused);
          return;
        }
        assessments_ = std::move(assessments);
        assessments_loaded_ = true;
        render_workspaces();
        // The suggestion replaces only an empty field or an earlier suggestion, never a folder
        // picked through choose_recovery, which clears folder_suggested_.
        if (variables_.folder.get().empty() || folder_suggested_) {
          variables_.folder.set(recover::path_text(app::suggested_backup_folder(storage_root)));
          folder_suggested_ = true;
        }
        const bool any_large = std::any_of(assessments_.begin(), assessments_.end(), is_large);
        say(any_large ? app::STATUS_CHECK_COMPLETE : app::STATUS_NO_CANDIDATES,
            app::StatusKind::Done);
        // With no rows, focus goes to the checkbox, the one way to see the other workspaces.
        focus_after_job(widgets_.workspace_list->size() > 0
                            ? static_cast<QWidget*>(&widgets_.workspace_list->widget())
                            : widgets_.show_other_checkbox);
      });
  say(app::STATUS_CHECKING, app::StatusKind::Working);
}

void Desktop::scan() {
  if (busy_) return;
  const std::optional<std::size_t> selected = selected_workspace();
  if (!selected) {
    say(app::STATUS_SELECT_WORKSPACE, app::StatusKind::Refused);
    return;
  }
  // Copied before workspace_changed, whose reset of the scan and the candidates would otherwise
  // race the selection it reads.
  const std::filesystem::path storage = workspaces_[*selected].storage;
  workspace_changed();
  // Read after workspace_changed's own increment, so only a change made while the scan runs drops
  // its result.
  const std::uint64_t generation = assessment_generation_;
  job([storage] { return discovery::scan(storage); },
      [this, generation](discovery::Scan scanned) {
        if (generation != assessment_generation_) {
          say(app::STATUS_SETTINGS_CHANGED, app::StatusKind::Refused);
          return;
        }
        scan_result_ = std::move(scanned);
        render_candidates();
        variables_.details.set(
            app::scan_details(scan_result_->workspace, scan_result_->candidates.size()));
        focus_after_job(widgets_.candidate_list);
      });
}

void Desktop::render_candidates() {
  // An invalid threshold leaves the current list untouched and shows why.
  const std::optional<std::int64_t> threshold = app::read_threshold(variables_.threshold.get());
  if (!threshold) {
    say(app::STATUS_THRESHOLD_INVALID, app::StatusKind::Refused);
    return;
  }
  // Candidate labels depend on the threshold, so Refresh rebuilds them without rescanning; the
  // plan goes with the old rows it was chosen from.
  widgets_.candidate_list->clear();
  invalidate_preview();
  if (!scan_result_) return;
  for (const discovery::Candidate& candidate : scan_result_->candidates) {
    widgets_.candidate_list->addItem(to_qstring(candidate.label(*threshold)));
  }
}

}  // namespace corvane::gui
