/*
 * Implements the dialogs with modal Qt boxes parented to parent_, showing every text as plain
 * text.
 */
#include "gui/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace corvane::gui {

std::optional<std::string> QtDialogs::choose_folder(const std::string& title) {
  const QString folder = QFileDialog::getExistingDirectory(parent_, QString::fromStdString(title),
                                                           QString(), QFileDialog::ShowDirsOnly);
  // Cancelling gives an empty string, so a cancelled choice and an empty one both give nullopt.
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

void QtDialogs::inform(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Information, QString::fromStdString(title),
                  QString::fromStdString(text), QMessageBox::Ok, parent_);
  // Plain text, so any markup in paths or messages is shown as written rather than interpreted.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool QtDialogs::ask_yes_no(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(title),
                  QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, parent_);
  box.setTextFormat(Qt::PlainText);
  // No is the default, so pressing Enter declines.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace corvane::gui
