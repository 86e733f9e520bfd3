// Step 3 of the window: the selected conversation written out as Markdown. The
// window names the file and shows the counts; it never shows the conversation.
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <string>

#include "app/recovery_texts.h"
#include "gui/view/desktop.h"
#include "recover/base/path_text.h"
#include "recover/platform/file_status.h"
#include "surgery/export.h"

namespace corvane::gui {

namespace {

// What the details show after an export: the file and what it holds.
std::string exported_details(const surgery::ExportedFile& exported) {
  return "Written to: " + recover::path_text(exported.output) + "\n" +
         app::export_counts(exported.exchanges, exported.summaries) +
         ". Tool calls and their results are shown as historical text.";
}

}  // namespace

void Desktop::export_markdown() {
  const QList<QListWidgetItem*> selected = widgets_.candidate_list->selectedItems();
  const int row = selected.isEmpty() ? -1 : widgets_.candidate_list->row(selected.front());
  if (!scan_result_ || row < 0 ||
      static_cast<std::size_t>(row) >= scan_result_->candidates.size()) {
    say(app::STATUS_SELECT_EXPORT, app::StatusKind::Refused);
    return;
  }
  const std::string conversation =
      scan_result_->candidates[static_cast<std::size_t>(row)].conversation;
  const std::optional<std::string> picked = dialogs_.choose_new_file(
      std::string(app::EXPORT_PICKER_TITLE), "conversation-" + conversation + ".md");
  if (!picked) return;
  const std::filesystem::path output = recover::text_path(*picked);
  // Refused here, before any job, so that nothing loaded is dropped for it; the
  // export checks again and creates the file only if nothing is there.
  if (recover::status_no_follow(output).has_value()) {
    say(surgery::EXPORT_FILE_EXISTS, app::StatusKind::Refused);
    return;
  }
  job([workspace = scan_result_->workspace, conversation,
       output] { return surgery::export_to_file(workspace, conversation, output); },
      [this](const surgery::ExportedFile& exported) {
        say(app::STATUS_EXPORTED, app::StatusKind::Done);
        variables_.details.set(exported_details(exported));
        focus_after_job(widgets_.export_button);
      });
}

}  // namespace corvane::gui
