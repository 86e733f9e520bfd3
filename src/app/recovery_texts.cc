/*
 * Builds the review step's texts from Preview and Rollback records. describe() is shared by
 * review_summary() and confirm_question(), so its four lines head both of them. Paths are rendered
 * by the PathShown callable passed in, except in rollback_question, which always uses
 * recover::path_text. The plan's numbers come from Preview::result() through member_text, so both
 * plan kinds supply them under the same member names.
 */
#include "app/recovery_texts.h"

#include <cstddef>

#include "app/browse_model.h"
#include "recover/base/json.h"
#include "recover/base/path_text.h"

namespace corvane::app {

namespace {

// A member of the plan metadata as text: an integer's digits, a text as it is,
// anything else in its canonical JSON form; empty when absent.
[[nodiscard]] std::string member_text(const recover::Json& metadata, std::string_view name) {
  const recover::Json* member = metadata.find(name);
  // An absent member gives an empty string, and group_thousands of an empty string is also empty.
  if (member == nullptr) return {};
  // An integer is kept as its digit string, so group_thousands works on the text without
  // converting or narrowing it.
  if (const recover::JsonInteger* integer = member->as_integer()) return integer->digits;
  if (const std::string* text = member->as_text()) return *text;
  return recover::dump_json(*member);
}

}  // namespace

std::string group_thousands(std::string_view digits) {
  std::string sign;
  // The sign is removed first so that it is not counted as a digit when the commas are placed.
  if (!digits.empty() && digits.front() == '-') {
    sign = "-";
    digits.remove_prefix(1);
  }
  std::string grouped;
  // At most one comma is added for every three digits, so this reserve is enough.
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before position i when the number of digits from i to the end is a multiple of
    // three. For "1234567" (size 7): i=1 leaves 6 and i=4 leaves 3, giving 1,234,567. For "123",
    // only i=0 leaves 3, and it is excluded.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return sign + grouped;
}

std::string describe(const Preview& plan, PathShown shown) {
  const auto& count = plan.candidate.history_count;
  // An absent history count is written as "unknown", not as zero.
  return "Workspace storage: " + shown(plan.scan.workspace) +
         "\nConversation UUID: " + plan.candidate.conversation +
         "\nStored history count: " + (count ? std::to_string(*count) : std::string("unknown")) +
         "\nPrivate backup root: " + shown(plan.recovery_folder / BACKUP_ROOT_NAME);
}

std::string review_summary(const Preview& plan, PathShown shown) {
  // result() returns the printed form of either plan kind, so the members read below are looked up
  // the same way for both.
  const recover::Json metadata = plan.result();
  return "Review your recovery plan\n\n" + describe(plan, shown) +
         "\n\n"
         "No changes have been made. Recovery saves the complete original database and "
         "conversation KV store in a private backup, then creates a new recovered thread.\n"
         "Saved summary plus " +
         member_text(metadata, "subsequent_exchanges") + " subsequent exchanges; " +
         group_thousands(member_text(metadata, "context_bytes")) +
         " bytes of context.\n"
         "The first entry explains the recovery. Historical tools become text, not executable "
         "actions. Unsent drafts, old undo controls, and pending actions remain only in the "
         "backup.\n"
         "Active conversations: " +
         member_text(metadata, "before_count") + " → " + member_text(metadata, "after_count") +
         ".\n";
}

std::string review_details(const Preview& plan) {
  // Uses the default path rendering, since review_details takes no PathShown.
  return review_summary(plan) + "Click Back up and recover to create the replacement.";
}

std::string confirm_question(const Preview& plan, PathShown shown) {
  return describe(plan, shown) +
         "\n\n"
         "We will back up the complete original database and KV store, then replace the "
         "original in the active history list with a new recovered thread. It contains the "
         "saved summary and subsequent conversation as historical text. Old tool controls, "
         "drafts and pending actions will not be resumed. History size alone does not confirm "
         "the cause.\n\n"
         "Keep VS Code closed until this finishes. Afterwards, open the thread marked "
         "(recovered).\n\n"
         "Back up and recover this conversation?";
}

std::string recovery_success_text(const std::filesystem::path& backup, bool undo_possible,
                                  PathShown shown) {
  return "Recovery complete. Your backup is saved.\n"
         "\n"
         "Next, check your recovered conversation:\n"
         "1. Open VS Code and the same project workspace.\n"
         "2. Open the thread marked (recovered). Check its recovery notice and saved context.\n"
         "3. Close VS Code completely, then reopen that workspace.\n"
         "4. Open Corvane history and check that the recovered thread and context remain.\n"
         "\n"
         "After checking the context, you can continue working in the recovered thread. No "
         "model request or tool action was sent by the recovery app.\n"
         "If it is still missing, keep your backup and contact support.\n"
         "Backup location: " +
         shown(backup) + "\n\n" + std::string(undo_possible ? UNDO_AVAILABLE : UNDO_UNAVAILABLE);
}

std::string rollback_question(const Rollback& token) {
  // Paths are always rendered with path_text here; this question takes no PathShown.
  return "Workspace storage: " + recover::path_text(token.workspace) +
         "\nConversation UUID: " + token.conversation +
         "\nBackup: " + recover::path_text(token.backup) +
         "\n\n"
         "This restores the workspace state saved before recovery, including the conversation "
         "we set aside. The original saving issue may return. Undo is available only while VS "
         "Code is closed and the saved state has not changed.\n\n"
         "Undo this recovery?";
}

std::string undone_text(const Rollback& token, PathShown shown) {
  return "Recovery undone. Your previous workspace state has been restored.\nBackup kept at: " +
         shown(token.backup) +
         "\nYou can reopen VS Code. The original saving issue may still be present.";
}

std::string export_counts(std::size_t exchanges, std::size_t summaries) {
  // Exchanges use counted(); summaries are pluralised here, so 1 gives "1 saved summary" and 0 or
  // 2 gives "saved summaries".
  return counted(exchanges, "exchange") + " and " + std::to_string(summaries) +
         (summaries == 1 ? " saved summary" : " saved summaries");
}

}  // namespace corvane::app
