#include "gui/view/qt_dialogs.h"

#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <filesystem>

#include "gui/view/qt_text.h"
#include "recover/base/path_text.h"

namespace corvane::gui {

std::optional<std::string> QtDialogs::choose_folder(const std::string& title) {
  const QString folder = QFileDialog::getExistingDirectory(parent_, to_qstring(title), QString(),
                                                           QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return std::nullopt;
#ifdef _WIN32
  return from_qstring(folder);
#else
  // The name's bytes as Qt encodes them for the file system, then as the text that
  // every path field holds.
  const QByteArray bytes = QFile::encodeName(folder);
  return recover::path_text(std::filesystem::path(
      std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
#endif
}

void QtDialogs::inform(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Information, to_qstring(title), to_qstring(text), QMessageBox::Ok,
                  parent_);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool QtDialogs::ask_yes_no(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, to_qstring(title), to_qstring(text),
                  QMessageBox::Yes | QMessageBox::No, parent_);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace corvane::gui
