/*
 * Implements app::Dialogs with Qt's file and message dialogs, each modal to parent_ (and without a
 * parent until set_parent() is called). Message texts pass through keep_options_whole(), so a
 * wrapped line never splits a "--option". While a message box is open, the clipboard is watched so
 * that copied text loses the joiners again. Paths the dialogs return become the program's path
 * text; outside Windows this goes through the file system's byte encoding.
 */
#include "gui/view/qt_dialogs.h"

#include <QByteArray>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <filesystem>

#include "gui/view/qt_text.h"
#include "recover/base/path_text.h"

namespace corvane::gui {

namespace {

// Takes the word joiners out of whatever is copied from the message box while it
// is open, so that an option pasted elsewhere is the option itself.
void copy_without_word_joiners(QMessageBox& box) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The box is the connection's context, so the watch ends when the box is destroyed after exec().
  // Rewriting the clipboard fires dataChanged again, but that copy holds no joiner, so the check
  // stops the loop.
  QObject::connect(clipboard, &QClipboard::dataChanged, &box, [clipboard] {
    const QString copied = clipboard->text();
    if (copied.contains(QChar(WORD_JOINER))) clipboard->setText(without_word_joiners(copied));
  });
}

}  // namespace

QString keep_options_whole(const QString& text) {
  QString kept;
  kept.reserve(text.size() + text.size() / 8);
  bool in_option = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const bool has_next = i + 1 < text.size();
    const bool option_character = c == u'-' || c.isLetterOrNumber();
    if (!in_option) {
      // An option starts only at two hyphens followed by a letter or digit, and only at the text's
      // start or after white space. "run --dry-run" matches, while "a--b" and "-x" do not.
      in_option = c == u'-' && i + 2 < text.size() && text[i + 1] == u'-' &&
                  text[i + 2].isLetterOrNumber() && (i == 0 || text[i - 1].isSpace());
    } else if (!option_character) {
      in_option = false;
    }
    kept += c;
    // Traced on "--dry-run": a joiner follows each of its three hyphens, since each is followed by
    // a hyphen or a letter. The option ends at the first character that is neither a hyphen nor a
    // letter or digit, such as a space.
    if (in_option && c == u'-' && has_next &&
        (text[i + 1] == u'-' || text[i + 1].isLetterOrNumber())) {
      kept += QChar(WORD_JOINER);
    }
  }
  return kept;
}

QString without_word_joiners(QString text) { return text.remove(QChar(WORD_JOINER)); }

namespace {

// A path the file dialog gave, as the text that every path field holds.
std::string dialog_path_text(const QString& chosen) {
#ifdef _WIN32
  return from_qstring(chosen);
#else
  // The name's bytes as Qt encodes them for the file system.
  const QByteArray bytes = QFile::encodeName(chosen);
  return recover::path_text(std::filesystem::path(
      std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
#endif
}

}  // namespace

std::optional<std::string> QtDialogs::choose_folder(const std::string& title) {
  const QString folder = QFileDialog::getExistingDirectory(parent_, to_qstring(title), QString(),
                                                           QFileDialog::ShowDirsOnly);
  // An empty string is how the dialog reports a cancel; it is returned as no choice.
  if (folder.isEmpty()) return std::nullopt;
  return dialog_path_text(folder);
}

std::optional<std::string> QtDialogs::choose_new_file(const std::string& title,
                                                      const std::string& suggested_name) {
  // DontConfirmOverwrite means the dialog itself asks nothing when an existing file is picked.
  const QString file = QFileDialog::getSaveFileName(
      parent_, to_qstring(title), to_qstring(suggested_name), QStringLiteral("Markdown (*.md)"),
      nullptr, QFileDialog::DontConfirmOverwrite);
  if (file.isEmpty()) return std::nullopt;
  return dialog_path_text(file);
}

void QtDialogs::inform(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Information, to_qstring(title), keep_options_whole(to_qstring(text)),
                  QMessageBox::Ok, parent_);
  box.setTextFormat(Qt::PlainText);
  copy_without_word_joiners(box);
  box.exec();
}

bool QtDialogs::ask_yes_no(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, to_qstring(title), keep_options_whole(to_qstring(text)),
                  QMessageBox::Yes | QMessageBox::No, parent_);
  box.setTextFormat(Qt::PlainText);
  copy_without_word_joiners(box);
  // No is the default button, so pressing Enter declines.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace corvane::gui
