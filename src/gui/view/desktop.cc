#include "gui/view/desktop.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>

#include "app/browse_model.h"
#include "app/display_text.h"
#include "app/enabling.h"
#include "app/texts.h"
#include "gui/view/canvas.h"
#include "gui/view/desktop_window.h"
#include "gui/view/qt_text.h"
#include "gui/view/status_bar.h"
#include "recover/base/path_text.h"
#include "recover/platform/interruption.h"
#include "recover/process_guard.h"

namespace corvane::gui {

namespace {

constexpr std::chrono::milliseconds DRAIN_INTERVAL{80};
// Space kept above a card brought into view.
constexpr int CARD_MARGIN = 12;

}  // namespace

Desktop::Desktop(app::Dialogs& dialogs, DesktopOptions options)
    : dialogs_(dialogs),
      options_(std::move(options)),
      window_(std::make_unique<DesktopWindow>([this] { return close(); })) {
  variables_.status.set(std::string(app::STATUS_START));
  variables_.storage.set(recover::path_text(options_.storage_root));
  variables_.threshold.set(std::string(app::DEFAULT_THRESHOLD));
  configure_styles();
  build_layout();
  apply_style_sheet();
  attach_watchers();
  check_folder();
  update_controls();
  drain_timer_.setInterval(DRAIN_INTERVAL);
  QObject::connect(&drain_timer_, &QTimer::timeout, [this] { drain(); });
  drain_timer_.start();
}

Desktop::~Desktop() = default;

QWidget& Desktop::window() { return *window_; }

void Desktop::update_controls() {
  const app::ControlStates states = app::enabling_rule(app::ControlInputs{
      .ready = ready_,
      .busy = busy_,
      .has_plan = plan_ != nullptr,
      .has_rollback = rollback_ != nullptr,
      .system = options_.system,
      .folder_refused = !folder_.problem.empty(),
  });
  for (QWidget* control : controls_) enable(control, states.controls);
  enable(widgets_.retry, states.retry);
  enable(widgets_.preview_button, states.preview);
  enable(widgets_.apply_button, states.apply);
  enable(widgets_.rollback_button, states.rollback);
  // The busy cursor over the whole page while a job runs.
  const bool busy_cursor = window_->testAttribute(Qt::WA_SetCursor);
  if (busy_ && !busy_cursor) window_->setCursor(Qt::BusyCursor);
  if (!busy_ && busy_cursor) window_->unsetCursor();
}

void Desktop::enable(QWidget* widget, bool enabled) {
  if (widget->isEnabled() == enabled) return;
  if (!enabled) {
    // Qt would hand the focus on to the next control, and the page would scroll to
    // it.
    QWidget* focused = window_->focusWidget();
    if (focused == widget || widget->isAncestorOf(focused)) window_->setFocus();
  }
  widget->setEnabled(enabled);
}

void Desktop::say(std::string_view sentence, app::StatusKind kind) {
  status_kind_ = kind;
  variables_.status.set(std::string(sentence));
}

void Desktop::start_job(app::Task task) {
  busy_ = true;
  focus_before_job_ = window_->focusWidget();
  focus_after_job_ = nullptr;
  progress_->clear();
  say(app::STATUS_WORKING, app::StatusKind::Working);
  widgets_.status_bar->set_busy(true);
  update_controls();
  job_thread_.start(std::move(task));
}

void Desktop::show_job_progress() {
  if (const std::optional<app::JobProgress::Step> step = progress_->last()) {
    widgets_.status_bar->show_progress(to_qstring(app::progress_text(step->position, step->total)),
                                       static_cast<int>(step->position),
                                       static_cast<int>(step->total));
  }
}

void Desktop::drain() {
  if (busy_) show_job_progress();
  QPointer<QWidget> focus_next;
  if (std::optional<app::Completion> completion = queue_.try_pop()) {
    busy_ = false;
    writing_ = false;
    widgets_.status_bar->set_busy(false);
    focus_next = focus_before_job_;
    if (!completion->error.empty()) {
      refuse(completion->error);
      focus_next = widgets_.retry;
    } else {
      // Enabled first, so that a handler refilling the lists works on live widgets.
      update_controls();
      say(app::STATUS_FINISHED, app::StatusKind::Done);
      completion->deliver();
      if (focus_after_job_ != nullptr) focus_next = focus_after_job_;
    }
    // A job may have made the folder, or something else may have.
    check_folder();
  }
  update_controls();
  // Once the controls are enabled: a disabled widget takes no focus.
  if (focus_next != nullptr && focus_next->isEnabled() && focus_next->isVisible()) {
    focus_next->setFocus(Qt::OtherFocusReason);
  }
  if (!writing_ && recover::termination_pending()) options_.end_by_signal();
}

void Desktop::refuse(const std::string& message) {
  ready_ = false;
  plan_.reset();
  assessments_.clear();
  visible_assessments_.clear();
  assessments_loaded_ = false;
  workspaces_.clear();
  scan_result_.reset();
  // The table, the summary lines, the details, the conversation list and the plan,
  // with the generation moved on so that a result already on its way is dropped.
  root_changed();
  variables_.details.set({});
  say(std::string(app::REFUSED_PREFIX) + message + std::string(app::REFUSED_SUFFIX),
      app::StatusKind::Refused);
}

void Desktop::check() {
  job([] { recover::assert_app_closed(); },
      [this] {
        ready_ = true;
        const bool appears = widgets_.panel->isHidden();
        widgets_.panel->show();
        if (appears) widgets_.canvas->bring_into_view(widgets_.find_card, CARD_MARGIN);
        say(app::STATUS_CHECK_PASSED, app::StatusKind::Done);
        focus_after_job(widgets_.discover_button);
      });
}

bool Desktop::close() {
  if (busy_) {
    say(app::STATUS_WAIT_TO_CLOSE, app::StatusKind::Refused);
    return false;
  }
  return true;
}

void Desktop::show_workspace_help() {
  dialogs_.inform(std::string(app::WORKSPACE_HELP_TITLE), std::string(app::WORKSPACE_HELP));
}

void Desktop::check_folder() {
  folder_ =
      app::check_backup_folder(variables_.folder.get(), variables_.storage.get(), options_.home);
  widgets_.folder_problem->setText(to_qstring(folder_.problem));
  widgets_.folder_problem->setVisible(!folder_.problem.empty());
}

void Desktop::follow_storage_root() {
  if (!folder_suggested_) return;
  const std::string root(app::trim_white_space(variables_.storage.get()));
  variables_.folder.set(
      root.empty() ? std::string()
                   : recover::path_text(app::suggested_backup_folder(recover::text_path(root))));
}

void Desktop::attach_watchers() {
  variables_.show_other_workspaces.watch([this](bool) { filter_changed(); });
  variables_.storage.watch([this](const std::string&) {
    root_changed();
    follow_storage_root();
    check_folder();
    update_controls();
  });
  variables_.threshold.watch([this](const std::string&) { threshold_changed(); });
  variables_.folder.watch([this](const std::string&) {
    invalidate_preview();
    check_folder();
    update_controls();
  });
  // Typed or picked by the person: the field no longer follows the storage root.
  QObject::connect(widgets_.folder_entry, &QLineEdit::textEdited,
                   [this] { folder_suggested_ = false; });
  // Every status sentence is repeated in the status bar with its kind.
  variables_.status.watch([this](const std::string& sentence) {
    widgets_.status_bar->show_status(to_qstring(sentence), status_kind_);
  });
  widgets_.status_bar->show_status(to_qstring(variables_.status.get()), status_kind_);
}

}  // namespace corvane::gui
