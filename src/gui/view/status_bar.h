// The status bar at the foot of the window: always in view, it repeats the status
// line's sentence with a look for its kind (a warning sign and the warning colour
// for a refusal), and shows that a job runs (a progress bar, with "n of m
// workspaces" while a history-size check reports how far it has come).
#pragma once

#include <QFrame>
#include <QString>

#include "app/palette.h"
#include "app/status.h"

class QLabel;
class QProgressBar;

namespace corvane::gui {

class StatusBar : public QFrame {
 public:
  StatusBar(QWidget* parent, const app::Palette& colors);

  // Shows `sentence` as a sentence of `kind`.
  void show_status(const QString& sentence, app::StatusKind kind);
  // Shows the progress bar, moving while nothing is reported, or hides it.
  void set_busy(bool busy);
  // Shows that item `position` of `total` is being worked on.
  void show_progress(const QString& text, int position, int total);

  [[nodiscard]] QString sentence() const;
  [[nodiscard]] app::StatusKind kind() const { return kind_; }
  [[nodiscard]] bool busy() const;
  [[nodiscard]] QString progress_text() const;

 private:
  const app::Palette& colors_;
  app::StatusKind kind_ = app::StatusKind::Done;
  QLabel* icon_;
  QLabel* sentence_;
  QProgressBar* progress_;
  QLabel* progress_text_;
};

}  // namespace corvane::gui
