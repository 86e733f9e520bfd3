// Desktop: the controller of the recovery window.
//
// It owns the window and every widget in it, the text variables the widgets show,
// the controller state of the four steps and the one worker job that may run at a
// time. Everything here runs on the window thread; a job's operation runs on its
// worker thread and reaches back only through the completion queue, which an
// 80 ms timer drains one completion at a time.
//
// States: not checked (start: Retry and help only, steps 2 to 4 hidden); busy (a
// job runs: help only, closing refused); ready (the closed-editor check passed
// and no job failed since: every control, apply only with a plan and not on
// Windows, undo only with a token); refused (a job failed: loaded data dropped,
// Retry and help only, steps 2 to 4 visible but disabled once a check has passed).
#pragma once

#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/backup_folder.h"
#include "app/dialogs.h"
#include "app/jobs.h"
#include "app/palette.h"
#include "app/recovery.h"
#include "app/status.h"
#include "app/variable.h"
#include "discovery/assessment.h"
#include "discovery/scan.h"
#include "discovery/storage_roots.h"
#include "gui/view/styles.h"
#include "recover/platform/home_directory.h"
#include "recover/platform/interruption.h"
#include "recover/process_listing.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace corvane::gui {

class Canvas;
class DesktopWindow;
class StatusBar;
class WorkspaceTable;

struct DesktopOptions {
  // The path the storage field starts with (default_storage() for the normal start).
  // The field holds it as recover::path_text() writes it.
  std::string storage_root;
  // The system the window runs on; apply stays disabled on Windows.
  recover::OperatingSystem system = recover::current_operating_system();
  // The folder a leading "~" of the backup folder field stands for.
  std::string home = recover::home_directory();
  // The test seam of the recovery job (ApplySeams{} for the program).
  app::ApplySeams recovery_seams{};
  // Ends the program by its pending termination signal; a test records the call
  // and takes the signal instead.
  std::function<void()> end_by_signal = recover::end_by_pending_signal;
};

// The widgets that handlers and tests reach by name. All are owned by the window.
struct DesktopWidgets {
  QPushButton* retry = nullptr;  // "Check VS Code closed / Retry"
  QPushButton* help = nullptr;   // "Where are my workspaces?"
  QLabel* status = nullptr;      // bound to the status variable
  QWidget* panel = nullptr;      // steps 2 to 4
  QFrame* find_card = nullptr;   // step 2, brought into view when the panel appears
  QPushButton* discover_button = nullptr;
  WorkspaceTable* workspace_list = nullptr;
  QPushButton* scan_button = nullptr;
  QListWidget* candidate_list = nullptr;
  QPushButton* export_button = nullptr;
  QCheckBox* show_other_checkbox = nullptr;
  QLineEdit* folder_entry = nullptr;
  QLabel* folder_problem = nullptr;  // why the typed backup folder cannot be used
  QPushButton* preview_button = nullptr;
  QPushButton* apply_button = nullptr;
  QPushButton* rollback_button = nullptr;
  QPushButton* folder_undo_button = nullptr;
  QLabel* details = nullptr;  // bound to the details variable
  Canvas* canvas = nullptr;   // the scrolling page
  StatusBar* status_bar = nullptr;
};

// The text variables bound to widgets.
struct DesktopVariables {
  app::Variable<std::string> status;
  app::Variable<std::string> storage;
  app::Variable<std::string> folder;
  app::Variable<std::string> threshold;
  app::Variable<bool> show_other_workspaces{false};
  app::Variable<std::string> assessment_summary;
  app::Variable<std::string> assessment_message;
  app::Variable<std::string> workspace_details;
  app::Variable<std::string> details;
};

class Desktop {
 public:
  // Builds the window (not yet shown) with its whole layout, applies the enabling
  // rule and starts the drain timer. Requires a QApplication; `dialogs` must
  // outlive the Desktop.
  Desktop(app::Dialogs& dialogs, DesktopOptions options);
  // Joins a running job's thread first: the program does not end while a job runs.
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  [[nodiscard]] QWidget& window();
  [[nodiscard]] const DesktopWidgets& widgets() const { return widgets_; }
  [[nodiscard]] DesktopVariables& variables() { return variables_; }
  // Every widget that the enabling rule enables and disables together.
  [[nodiscard]] const std::vector<QWidget*>& controls() const { return controls_; }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] std::uint64_t assessment_generation() const { return assessment_generation_; }
  // The assessments shown in the table, in row order, and the workspace of each.
  [[nodiscard]] const std::vector<discovery::WorkspaceAssessment>& visible_assessments() const {
    return visible_assessments_;
  }
  [[nodiscard]] const std::vector<discovery::Workspace>& workspaces() const { return workspaces_; }
  // The scan of the selected workspace, the reviewed plan and the undo token; each
  // may be absent.
  [[nodiscard]] const std::optional<discovery::Scan>& scan_result() const { return scan_result_; }
  [[nodiscard]] std::shared_ptr<const app::Preview> plan() const { return plan_; }
  [[nodiscard]] std::shared_ptr<const app::Rollback> rollback() const { return rollback_; }
  // The kind of the status line's sentence, as the status bar shows it.
  [[nodiscard]] app::StatusKind status_kind() const { return status_kind_; }
  // The backup folder field as last checked.
  [[nodiscard]] const app::BackupFolder& backup_folder() const { return folder_; }

  // Applies the enabling rule to every control, Retry, apply and undo.
  void update_controls();

  // Starts one worker job: `operation` runs on a new thread; `handler` runs on the
  // window thread with its result once drain() takes the completion. Does nothing
  // while a job runs. Both must be copyable and capture by value everything they
  // need; the operation must touch no widget, variable or field of the Desktop.
  template <typename Operation, typename Handler>
  void job(Operation operation, Handler handler) {
    if (busy_) return;
    start_job(app::make_task(std::move(operation), std::move(handler)));
  }
  // The same for a job that writes storage: a termination signal that arrives while
  // it runs waits until it has rolled back or committed.
  template <typename Operation, typename Handler>
  void write_job(Operation operation, Handler handler) {
    if (busy_) return;
    writing_ = true;
    start_job(app::make_task(std::move(operation), std::move(handler)));
  }

  // Takes at most one completion from the queue and applies it: the handler after
  // a success, the reset rule after a failure. Then, unless a write job runs, a
  // pending termination signal ends the program (the window holds those signals
  // off in every thread). The drain timer calls it every 80 ms.
  void drain();

  // The closed-editor check as a job (Retry).
  void check();
  // Handles a request to close the window: refused (false) with the wait sentence
  // while a job runs; otherwise true, and the window closes.
  [[nodiscard]] bool close();
  // The help dialog; works at any time, also during a job.
  void show_workspace_help();

 private:
  void configure_styles();
  void apply_style_sheet();
  void build_layout();
  void build_find_card(QWidget* panel);
  void build_inspect_card(QWidget* panel);
  void build_recover_card(QWidget* panel);
  void attach_watchers();
  void start_job(app::Task task);
  void refuse(const std::string& message);
  // Sets the status line and the status bar.
  void say(std::string_view sentence, app::StatusKind kind);
  // Enables or disables `widget`; a widget that loses its focus that way hands it
  // to the window itself, so that nothing else takes it and the page stays put.
  void enable(QWidget* widget, bool enabled);
  // Where the keyboard focus goes once the running job's completion is applied.
  void focus_after_job(QWidget* widget) { focus_after_job_ = widget; }
  void show_job_progress();
  // Checks the backup folder field and shows its problem under it.
  void check_folder();
  // Keeps a suggested backup folder beside the storage root as the root changes.
  void follow_storage_root();

  // The handlers behind steps 2 and 3 (workspace browsing).
  void root_changed();
  void threshold_changed();
  void filter_changed();
  void render_workspaces();
  void workspace_changed();
  void candidate_changed();
  void choose_user_data();
  void discover();
  void scan();
  void render_candidates();
  // The table's first selected row when it is a valid index into workspaces_.
  [[nodiscard]] std::optional<std::size_t> selected_workspace() const;

  // Writes the selected conversation to a new Markdown file the person names.
  void export_markdown();

  // The handlers behind step 4 (recovery review, apply and undo).
  void choose_recovery();
  void invalidate_preview();
  void preview();
  void confirm();
  void rollback_now();
  // Undoes a recovery made by any earlier run from the backup folder it wrote.
  void rollback_from_folder();

  app::Dialogs& dialogs_;
  const DesktopOptions options_;

  app::CompletionQueue queue_;
  bool busy_ = false;
  bool writing_ = false;  // the running job writes storage
  bool ready_ = false;
  std::vector<discovery::Workspace> workspaces_;
  std::vector<discovery::WorkspaceAssessment> assessments_;
  std::vector<discovery::WorkspaceAssessment> visible_assessments_;
  bool assessments_loaded_ = false;
  bool show_other_workspaces_ = false;  // the filter setting applied to the table
  std::uint64_t assessment_generation_ = 0;
  std::optional<discovery::Scan> scan_result_;
  std::shared_ptr<const app::Preview> plan_;
  std::shared_ptr<const app::Rollback> rollback_;
  app::StatusKind status_kind_ = app::StatusKind::Done;
  app::BackupFolder folder_;
  bool folder_suggested_ = false;  // the backup folder field holds the program's suggestion
  std::shared_ptr<app::JobProgress> progress_ = std::make_shared<app::JobProgress>();
  QPointer<QWidget> focus_before_job_;
  QPointer<QWidget> focus_after_job_;
  std::vector<QWidget*> controls_;
  const app::Palette colors_ = app::COLORS;
  Fonts fonts_;

  // Declared before the window: the widgets' watchers point at widgets, and the
  // window goes first.
  DesktopVariables variables_;
  std::unique_ptr<DesktopWindow> window_;
  DesktopWidgets widgets_;
  QTimer drain_timer_;
  // Declared last so that it is destroyed (joined) first.
  app::JobThread job_thread_{queue_};
};

}  // namespace corvane::gui
