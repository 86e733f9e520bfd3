#include "gui/view/desktop.h"

#include <QPushButton>
#include <chrono>

#include "gui/model/enabling.h"
#include "gui/model/texts.h"
#include "gui/view/desktop_window.h"
#include "recover/base/path_text.h"
#include "recover/platform/interruption.h"
#include "recover/process_guard.h"

namespace corvane::gui {

namespace {

constexpr std::chrono::milliseconds DRAIN_INTERVAL{80};

}  // namespace

Desktop::Desktop(Dialogs& dialogs, DesktopOptions options)
    : dialogs_(dialogs),
      options_(std::move(options)),
      window_(std::make_unique<DesktopWindow>([this] { return close(); })) {
  variables_.status.set(std::string(STATUS_START));
  variables_.storage.set(recover::path_text(options_.storage_root));
  variables_.threshold.set(std::string(DEFAULT_THRESHOLD));
  configure_styles();
  build_layout();
  apply_style_sheet();
  attach_watchers();
  update_controls();
  drain_timer_.setInterval(DRAIN_INTERVAL);
  QObject::connect(&drain_timer_, &QTimer::timeout, [this] { drain(); });
  drain_timer_.start();
}

Desktop::~Desktop() = default;

QWidget& Desktop::window() { return *window_; }

void Desktop::update_controls() {
  const ControlStates states = enabling_rule(ControlInputs{
      .ready = ready_,
      .busy = busy_,
      .has_plan = plan_ != nullptr,
      .has_rollback = rollback_ != nullptr,
      .system = options_.system,
  });
  for (QWidget* control : controls_) control->setEnabled(states.controls);
  widgets_.retry->setEnabled(states.retry);
  widgets_.apply_button->setEnabled(states.apply);
  widgets_.rollback_button->setEnabled(states.rollback);
}

void Desktop::start_job(Task task) {
  busy_ = true;
  variables_.status.set(std::string(STATUS_WORKING));
  update_controls();
  job_thread_.start(std::move(task));
}

void Desktop::drain() {
  if (std::optional<Completion> completion = queue_.try_pop()) {
    busy_ = false;
    writing_ = false;
    if (!completion->error.empty()) {
      refuse(completion->error);
    } else {
      // Enabled first, so that a handler refilling the lists works on live widgets.
      update_controls();
      variables_.status.set(std::string(STATUS_FINISHED));
      completion->deliver();
    }
  }
  update_controls();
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
  variables_.status.set(std::string(REFUSED_PREFIX) + message + std::string(REFUSED_SUFFIX));
}

void Desktop::check() {
  job([] { recover::assert_app_closed(); },
      [this] {
        ready_ = true;
        widgets_.panel->show();
        variables_.status.set(std::string(STATUS_CHECK_PASSED));
      });
}

bool Desktop::close() {
  if (busy_) {
    variables_.status.set(std::string(STATUS_WAIT_TO_CLOSE));
    return false;
  }
  return true;
}

void Desktop::show_workspace_help() {
  dialogs_.inform(std::string(WORKSPACE_HELP_TITLE), std::string(WORKSPACE_HELP));
}

void Desktop::attach_watchers() {
  variables_.show_other_workspaces.watch([this](bool) { filter_changed(); });
  variables_.storage.watch([this](const std::string&) { root_changed(); });
  variables_.threshold.watch([this](const std::string&) { threshold_changed(); });
  variables_.folder.watch([this](const std::string&) { invalidate_preview(); });
}

}  // namespace corvane::gui
