// A push button that Enter presses as well as Space, as people expect of a
// focused button in a desktop window.
#pragma once

#include <QKeyEvent>
#include <QPushButton>

namespace corvane::gui {

class KeyButton : public QPushButton {
 public:
  KeyButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAutoDefault(false);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      event->accept();
      click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

}  // namespace corvane::gui
