// Arguments quoted for a POSIX shell: a table of words and their quoted forms, and
// every form given back to a real bash, which must pass the original bytes on.
#include "cli/shell_word.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace corvane::cli {
namespace {

struct Case {
  const char* name;
  std::string bytes;
  std::string word;
};

const std::vector<Case> CASES = {
    {"plain path", "/home/me/backups", "/home/me/backups"},
    {"safe punctuation", "a_b@c%d+e=f:g,h.i/j-k", "a_b@c%d+e=f:g,h.i/j-k"},
    {"empty", "", "''"},
    {"space", "/home/me/my backups", "'/home/me/my backups'"},
    {"single quote", "it's", "'it'\\''s'"},
    {"shell characters", "$(rm -rf ~)*;&|`", "'$(rm -rf ~)*;&|`'"},
    {"UTF-8 letters", "/home/Jos\xC3\xA9", "'/home/Jos\xC3\xA9'"},
    {"Latin-1 byte", "/home/Jos\xE9", "$'/home/Jos\\xe9'"},
    {"byte before a hex digit",
     "\xE9"
     "a1",
     "$'\\xe9a1'"},
    {"Latin-1 with quote and backslash", "\xE4'\\", "$'\\xe4\\'\\\\'"},
    {"line break", "a\nb", "$'a\\x0ab'"},
    {"escape character", "a\x1b[1m", "$'a\\x1b[1m'"},
    {"C1 control", "a\xC2\x85", "$'a\\xc2\\x85'"},
    {"encoded surrogate", "\xED\xB3\xA9", "$'\\xed\\xb3\\xa9'"},
    {"UTF-8 beside a stray byte", "\xC3\xA9\xFF", "$'\xC3\xA9\\xff'"},
};

TEST(ShellWord, QuotesOnlyWhatNeedsIt) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell_word(c.bytes), c.word);
    EXPECT_EQ(shell_path(std::filesystem::path(c.bytes)), c.word);
  }
}

// Each word, read by bash, is the original bytes again.
TEST(ShellWord, BashReadsTheOriginalBytesBack) {
  std::string script = "printf '%s\\0'";
  std::string expected;
  for (const Case& c : CASES) {
    script += " " + shell_word(c.bytes);
    expected += c.bytes + '\0';
  }
  const corvane::testing::TempDir scratch;
  corvane::testing::ToolRun run;
  run.arguments = {"-c", script};
  run.search_path = "/usr/bin:/bin";
  const corvane::testing::ToolResult result =
      corvane::testing::run_tool("/bin/bash", run, scratch.path());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, expected);
}

}  // namespace
}  // namespace corvane::cli
