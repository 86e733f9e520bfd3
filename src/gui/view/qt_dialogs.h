// The real dialogs: Qt's folder picker and message boxes, modal to the window.
#pragma once

#include <QString>

#include "app/dialogs.h"

class QWidget;

namespace corvane::gui {

// The word joiner, which forbids a line break on either side of it.
inline constexpr char16_t WORD_JOINER = u'\u2060';

// `text` with a word joiner after each hyphen of a command-line option ("--name"),
// so that a message box never breaks a line inside one.
[[nodiscard]] QString keep_options_whole(const QString& text);

// `text` without word joiners, as a person copying the message expects it.
[[nodiscard]] QString without_word_joiners(QString text);

class QtDialogs : public app::Dialogs {
 public:
  // Dialogs open modal to `parent` (set once the window exists; none before).
  void set_parent(QWidget* parent) { parent_ = parent; }

  [[nodiscard]] std::optional<std::string> choose_folder(const std::string& title) override;
  [[nodiscard]] std::optional<std::string> choose_new_file(
      const std::string& title, const std::string& suggested_name) override;
  void inform(const std::string& title, const std::string& text) override;
  [[nodiscard]] bool ask_yes_no(const std::string& title, const std::string& text) override;

 private:
  QWidget* parent_ = nullptr;
};

}  // namespace corvane::gui
