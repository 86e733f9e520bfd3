// The real dialogs: Qt's folder picker and message boxes, modal to the window.
#pragma once

#include "gui/model/dialogs.h"

class QWidget;

namespace corvane::gui {

class QtDialogs : public Dialogs {
 public:
  // Dialogs open modal to `parent` (set once the window exists; none before).
  void set_parent(QWidget* parent) { parent_ = parent; }

  [[nodiscard]] std::optional<std::string> choose_folder(const std::string& title) override;
  void inform(const std::string& title, const std::string& text) override;
  [[nodiscard]] bool ask_yes_no(const std::string& title, const std::string& text) override;

 private:
  QWidget* parent_ = nullptr;
};

}  // namespace corvane::gui
