/*
 * Checks the texts a recovery shows: thousands grouping, the four-line description of a plan, the
 * review and confirmation texts built around it, the success text with and without undo, the undo
 * question and result, and how path bytes that are not UTF-8 are written. plan_with builds one
 * fixed Preview whose summary numbers reappear in the expected strings, so a change to either side
 * must be matched in the other. DESCRIBED is the block that describe returns on its own and that
 * the longer texts embed whole.
 */
#include "app/recovery_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/fixture_ids.h"

namespace corvane::app {
namespace {

// A std::string copy, so that it can be assigned to the conversation members of both the Preview
// and the Rollback token.
const std::string CONVERSATION{testing::SOURCE_CONVERSATION};

// Every field is fixed except the stored history count, so a test can check the known count and
// the unknown (nullopt) case against the same expected text.
Preview plan_with(std::optional<std::size_t> history_count) {
  Preview plan;
  plan.scan.workspace = "/s/User/workspaceStorage/0123456789abcdef0123456789abcdef";
  plan.candidate.conversation = CONVERSATION;
  plan.candidate.history_count = history_count;
  // The description does not print this folder as it is: it prints the folder with
  // "/.quarantine-backups" appended, as the last line of DESCRIBED shows.
  plan.recovery_folder = "/s/User/workspaceStorage-recovery";
  surgery::ReplacementPreview replacement;
  // These four numbers are what review_details prints: 3 subsequent exchanges, 1234567 bytes of
  // context shown as 1,234,567, and the active conversation count 3 → 3.
  replacement.summary = recover::Json(recover::JsonObject{
      {"subsequent_exchanges", recover::Json(3)},
      {"context_bytes", recover::Json(1234567)},
      {"before_count", recover::Json(3)},
      {"after_count", recover::Json(3)},
  });
  plan.plan = std::move(replacement);
  return plan;
}

// The expected texts spell CONVERSATION out, as the user reads it.
constexpr const char* DESCRIBED =
    "Workspace storage: /s/User/workspaceStorage/0123456789abcdef0123456789abcdef\n"
    "Conversation UUID: 3f2b8c1e-5a4d-4e6f-9b7a-1c2d3e4f5a6b\n"
    "Stored history count: 4\n"
    "Private backup root: /s/User/workspaceStorage-recovery/.quarantine-backups";

// The cases cover the edges: 999 stays ungrouped while 1000 gets its first comma, a minus sign
// stays outside the groups ("-1234" → "-1,234"), and 100000 shows a leading group of three.
TEST(GroupThousands, CommaEveryThreeDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},
      {"999", "999"},
      {"1000", "1,000"},
      {"12345", "12,345"},
      {"1234567", "1,234,567"},
      {"-1234", "-1,234"},
      {"100000", "100,000"},
  };
  // Each pair is input digits and expected output; a failure reports the differing strings.
  for (const auto& [digits, grouped] : cases) EXPECT_EQ(group_thousands(digits), grouped);
}

// describe returns four lines with no newline after the last; with no known history count the
// third line reads "unknown", and the search includes "\n" because that line is never the last.
TEST(Describe, FourLines) {
  EXPECT_EQ(describe(plan_with(4)), DESCRIBED);
  EXPECT_NE(describe(plan_with(std::nullopt)).find("Stored history count: unknown\n"),
            std::string::npos);
}

// The whole review text is compared at once: a heading, the description, the fixed paragraph, and
// then the lines built from the summary numbers in plan_with.
TEST(ReviewDetails, DescriptionCountsAndGroupedBytes) {
  EXPECT_EQ(review_details(plan_with(4)),
            std::string("Review your recovery plan\n\n") + DESCRIBED +
                "\n\nNo changes have been made. Recovery saves the complete original database and "
                "conversation KV store in a private backup, then creates a new recovered thread.\n"
                "Saved summary plus 3 subsequent exchanges; 1,234,567 bytes of context.\n"
                "The first entry explains the recovery. Historical tools become text, not "
                "executable actions. Unsent drafts, old undo controls, and pending actions remain "
                "only in the backup.\n"
                "Active conversations: 3 → 3.\n"
                "Click Back up and recover to create the replacement.");
}

// Only the start, the end and one fixed paragraph are checked, so wording elsewhere in the
// question can change without breaking this test.
TEST(ConfirmQuestion, DescriptionThenTheQuestion) {
  const std::string text = confirm_question(plan_with(4));
  // rfind with start position 0 can only match at the very beginning, so it returns 0 exactly when
  // the text starts with DESCRIBED.
  EXPECT_EQ(text.rfind(DESCRIBED, 0), 0U);
  EXPECT_TRUE(text.ends_with("\n\nBack up and recover this conversation?"));
  EXPECT_NE(text.find("\n\nKeep VS Code closed until this finishes. Afterwards, open the thread "
                      "marked (recovered).\n\n"),
            std::string::npos);
}

TEST(RecoverySuccessText, ThirteenLinesEndingWithTheUndoSentence) {
  // The backup path is printed as given, and the undo flag decides only the closing sentence.
  const std::string with_undo = recovery_success_text("/b/.quarantine-backups/quarantine-1", true);
  EXPECT_EQ(with_undo,
            "Recovery complete. Your backup is saved.\n\n"
            "Next, check your recovered conversation:\n"
            "1. Open VS Code and the same project workspace.\n"
            "2. Open the thread marked (recovered). Check its recovery notice and saved context.\n"
            "3. Close VS Code completely, then reopen that workspace.\n"
            "4. Open Corvane history and check that the recovered thread and context remain.\n\n"
            "After checking the context, you can continue working in the recovered thread. No "
            "model request or tool action was sent by the recovery app.\n"
            "If it is still missing, keep your backup and contact support.\n"
            "Backup location: /b/.quarantine-backups/quarantine-1\n\n"
            "Changed your mind? Before reopening VS Code, you can use Undo recovery. Otherwise, "
            "leave Undo alone and follow the steps above.");
  // Without undo the text keeps the same blank line and then ends with UNDO_UNAVAILABLE in place
  // of the undo sentence.
  const std::string without = recovery_success_text("/b/x", false);
  EXPECT_TRUE(without.ends_with(std::string("\n\n") + std::string(UNDO_UNAVAILABLE)));
}

// The question puts three lines (workspace, conversation, backup) before its explanation, and the
// undone text repeats the backup path, so both are compared in full.
TEST(RollbackTexts, QuestionAndUndoneText) {
  Rollback token;
  token.workspace = "/s/w";
  token.conversation = CONVERSATION;
  token.backup = "/b/.quarantine-backups/quarantine-1";
  EXPECT_EQ(rollback_question(token),
            "Workspace storage: /s/w\nConversation UUID: 3f2b8c1e-5a4d-4e6f-9b7a-1c2d3e4f5a6b\n"
            "Backup: /b/.quarantine-backups/quarantine-1\n\n"
            "This restores the workspace state saved before recovery, including the conversation "
            "we set aside. The original saving issue may return. Undo is available only while VS "
            "Code is closed and the saved state has not changed.\n\nUndo this recovery?");
  EXPECT_EQ(undone_text(token),
            "Recovery undone. Your previous workspace state has been restored.\n"
            "Backup kept at: /b/.quarantine-backups/quarantine-1\n"
            "You can reopen VS Code. The original saving issue may still be present.");
}

TEST(RecoveryTexts, PathsThatAreNotUtf8AreWrittenAsText) {
  // "Jos" and the Latin-1 byte of é; "Sicherung-" and that of ä. Each such byte is
  // written as the lone surrogate U+DC00 + byte.
  Preview plan = plan_with(4);
  // Both paths carry a single byte that is not valid UTF-8, one in the workspace and one in the
  // recovery folder.
  plan.scan.workspace = "/home/Jos\xE9/0123456789abcdef0123456789abcdef";
  plan.recovery_folder = "/media/Sicherung-\xE4";
  Rollback token;
  // The token shares the plan's workspace, so one expected workspace line serves describe,
  // confirm_question and rollback_question.
  token.workspace = plan.scan.workspace;
  token.backup = "/media/Sicherung-\xE4/.quarantine-backups/quarantine-1";
  // The expected strings hold the three bytes that the existing comment's rule produces for each
  // lone byte; the rest of each path is kept unchanged.
  const std::string workspace =
      "Workspace storage: /home/Jos\xED\xB3\xA9/0123456789abcdef0123456789abcdef\n";
  const std::string backup = "/media/Sicherung-\xED\xB3\xA4/.quarantine-backups";
  // Each text is paired with the fragments it must contain. In confirm_question the backup-root
  // line is followed by a newline because more text comes after it, while in describe it is the
  // last line and has none.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {describe(plan), {workspace, "Private backup root: " + backup}},
      {confirm_question(plan), {workspace, "Private backup root: " + backup + "\n"}},
      {recovery_success_text(token.backup, true),
       {"Backup location: " + backup + "/quarantine-1\n"}},
      {rollback_question(token), {workspace, "Backup: " + backup + "/quarantine-1\n"}},
      {undone_text(token), {"Backup kept at: " + backup + "/quarantine-1\n"}},
  };
  for (const auto& [text, parts] : cases) {
    // On failure the whole text is printed, since the fragment alone does not show where the
    // output went wrong.
    for (const std::string& part : parts) EXPECT_NE(text.find(part), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace corvane::app
