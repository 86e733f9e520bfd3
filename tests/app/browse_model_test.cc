/*
 * Checks the text and parsing helpers declared in app/browse_model.h as pure functions. These are
 * threshold reading from typed text, the backup folder suggested for a storage root, and the
 * summary, empty-result, scan-details and progress sentences. Each test compares exact strings or
 * optionals, so any change of wording in those helpers must be matched here.
 */
#include "app/browse_model.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace corvane::app {
namespace {

// One typed text and the value read_threshold must return for it, or nullopt where the text must
// be rejected.
struct ThresholdCase {
  const char* text;
  std::optional<std::int64_t> expected;
};

TEST(ReadThreshold, DecimalWithWhiteSpaceAndOneSign) {
  // Accepted texts are decimal digits with surrounding white space (a multi-byte sequence
  // included) and at most one leading plus. Too large a value saturates to the int64 maximum
  // instead of failing. Zero, any minus, inner spaces, trailing junk, hex and fractions are all
  // rejected, so only a positive whole number comes back.
  const ThresholdCase cases[] = {
      {"1000", 1000},
      {" 3 ", 3},
      {"+12", 12},
      {"\t7\n", 7},
      {"\xE3\x80\x80"
       "5",
       5},
      {"99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"-99999999999999999999999", std::nullopt},
      {"text", std::nullopt},
      {"", std::nullopt},
      {"12x", std::nullopt},
      {"1 2", std::nullopt},
      {"+-3", std::nullopt},
      {"--3", std::nullopt},
      {"+", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5", std::nullopt},
  };
  // Streaming the text makes a failing case name its own input.
  for (const ThresholdCase& c : cases) EXPECT_EQ(read_threshold(c.text), c.expected) << c.text;
}

// The suggestion appends -recovery to the root's last component and ignores one trailing
// separator, so the result is a sibling of the root and not a folder inside it.
TEST(SuggestedBackupFolder, TheSiblingNamedAfterTheRoot) {
  EXPECT_EQ(suggested_backup_folder("/home/ada/.config/Code/User/workspaceStorage"),
            "/home/ada/.config/Code/User/workspaceStorage-recovery");
  EXPECT_EQ(suggested_backup_folder("/home/ada/.config/Code/User/workspaceStorage/"),
            "/home/ada/.config/Code/User/workspaceStorage-recovery");
  EXPECT_EQ(suggested_backup_folder("/data/root"), "/data/root-recovery");
  // The name's own bytes, whether or not they are UTF-8.
  EXPECT_EQ(suggested_backup_folder("/home/Jos\xE9/Sicherung-\xE4/").native(),
            "/home/Jos\xE9/Sicherung-\xE4-recovery");
}

// The first count picks candidate or candidates and the second workspace or workspaces, with zero
// taking the plural. The flag chooses shown or hidden.
TEST(AssessmentSummary, SingularForOneAndTheFilterSetting) {
  EXPECT_EQ(assessment_summary(2, 5, false), "2 recovery candidates · 5 other workspaces hidden");
  EXPECT_EQ(assessment_summary(1, 1, true), "1 recovery candidate · 1 other workspace shown");
  EXPECT_EQ(assessment_summary(1, 3, false), "1 recovery candidate · 3 other workspaces hidden");
  EXPECT_EQ(assessment_summary(0, 0, false), "0 recovery candidates · 0 other workspaces hidden");
}

TEST(NoCandidatesMessage, TwoLines) {
  EXPECT_EQ(no_candidates_message(),
            "No recovery candidates found.\nOther workspaces were not assessed or did not meet "
            "this check. This does not rule out other causes.");
}

// The count line uses the singular only for 1. Unlike suggested_backup_folder, which keeps raw
// bytes, a path byte that is not UTF-8 is rendered here as escaped text.
TEST(ScanDetails, PathAndCount) {
  EXPECT_EQ(scan_details("/s/0123", 3),
            "Workspace storage: /s/0123\n3 canonical UUIDs. No conversation titles or history "
            "bodies are displayed.");
  EXPECT_TRUE(scan_details("/s/0123", 1)
                  .ends_with("\n1 canonical UUID. No conversation titles or "
                             "history bodies are displayed."));
  // A byte that is not UTF-8 as the lone surrogate U+DC00 + byte.
  EXPECT_TRUE(
      scan_details("/Jos\xE9/0123", 1).starts_with("Workspace storage: /Jos\xED\xB3\xA9/0123\n"));
}

// The word workspace is singular only when the total is 1.
TEST(ProgressText, PositionOfTotal) {
  EXPECT_EQ(progress_text(3, 12), "3 of 12 workspaces");
  EXPECT_EQ(progress_text(1, 1), "1 of 1 workspace");
}

}  // namespace
}  // namespace corvane::app
