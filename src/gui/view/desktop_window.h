// The top-level widget of the recovery window: a plain QWidget whose close
// requests go to the controller first.
#pragma once

#include <QCloseEvent>
#include <QWidget>
#include <functional>
#include <utility>

namespace corvane::gui {

class DesktopWindow : public QWidget {
 public:
  // `may_close` decides each close request: true lets the window close.
  explicit DesktopWindow(std::function<bool()> may_close) : may_close_(std::move(may_close)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (may_close_()) {
      event->accept();
    } else {
      event->ignore();
    }
  }

 private:
  std::function<bool()> may_close_;
};

}  // namespace corvane::gui
