/*
 * Tests the pieces the guard is built from, all on fixed text: the refusal sentences, the listing
 * command per system, the name matcher, the strict UTF-8 decoder with its line-end rewriting, and
 * the ps and tasklist parsers. Listing text goes through decode_listing_output, then
 * parse_process_names, then is_editor_process_name for each name. check_process_listing runs these
 * in that order, so an undecodable listing is refused before parsing is tried. Refusals are read
 * through the refusal helpers, which return the sentence given; refusal_or returns its first
 * argument when there is none.
 */
#include "recover/process_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/errors.h"
#include "support/refusal.h"

namespace corvane::recover {
namespace {

using ::testing::ElementsAre;
using testing::refusal;
using testing::refusal_or;

// Written out by hand so that any change to a library message shows up in
// MessagesAreTheFixedSentences.
constexpr std::string_view UNSUPPORTED = "Unsupported operating system for process guard.";
constexpr std::string_view CANNOT_ESTABLISH = "Cannot establish that VS Code is closed.";
constexpr std::string_view CANNOT_PARSE = "Cannot parse process listing.";
constexpr std::string_view RUNNING =
    "VS Code or an Electron process is running; close it manually first.";

// What a call that is not refused gives in place of a sentence.
constexpr std::string_view NO_REFUSAL = "no refusal";

TEST(ProcessListingTest, MessagesAreTheFixedSentences) {
  EXPECT_EQ(GUARD_UNSUPPORTED_SYSTEM, UNSUPPORTED);
  EXPECT_EQ(GUARD_CANNOT_ESTABLISH, CANNOT_ESTABLISH);
  EXPECT_EQ(GUARD_CANNOT_PARSE, CANNOT_PARSE);
  EXPECT_EQ(GUARD_EDITOR_RUNNING, RUNNING);
}

TEST(ProcessListingTest, CurrentOperatingSystemIsLinuxHere) {
#if defined(__linux__)
  EXPECT_EQ(current_operating_system(), OperatingSystem::Linux);
#else
  GTEST_SKIP() << "these tests are built on Linux";
#endif
}

TEST(ProcessListingTest, ListingCommandPerOperatingSystem) {
  // With the empty "comm=" header, ps prints one command name per line and no header row.
  const ListingCommand ps{"ps", {"-A", "-o", "comm="}};
  EXPECT_EQ(listing_command(OperatingSystem::Linux), ps);
  EXPECT_EQ(listing_command(OperatingSystem::MacOS), ps);
  EXPECT_EQ(listing_command(OperatingSystem::Windows),
            (ListingCommand{"tasklist", {"/FO", "CSV", "/NH"}}));
  // Other has no listing command; asking for one is refused with the unsupported sentence.
  EXPECT_EQ(refusal([] { static_cast<void>(listing_command(OperatingSystem::Other)); }),
            UNSUPPORTED);
}

// One row of the matcher table: a name and whether it must be taken for the editor.
struct NameCase {
  std::string_view name;
  bool matches;

  // Lets gtest print each parameter readably in failure messages, for example "codex" passes.
  friend void PrintTo(const NameCase& value, std::ostream* out) {
    *out << ::testing::PrintToString(value.name) << (value.matches ? " matches" : " passes");
  }
};

class EditorNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EditorNameTest, MatchesTheFourRules) {
  EXPECT_EQ(is_editor_process_name(GetParam().name), GetParam().matches) << GetParam().name;
}

// A leading word code, codium or vscode in any letter case matches when followed by a separator or
// nothing ("code-insiders", "VSCode_server", "Code Helper (Renderer)"). The same letters running
// into a longer word ("codex", "codeium", "vscodium.exe") or appearing later ("my code", "xcode")
// do not. Only the last path part counts, so "/opt/code/bin/node" passes, and one trailing newline
// is tolerated but "code\nx" is not.
INSTANTIATE_TEST_SUITE_P(
    BaseNameWord, EditorNameTest,
    ::testing::Values(NameCase{"code", true}, NameCase{"Code.exe", true},
                      NameCase{"code-insiders", true}, NameCase{"Code Helper (Renderer)", true},
                      NameCase{"codium", true}, NameCase{"vscode", true},
                      NameCase{"VSCode_server", true}, NameCase{"CODE", true},
                      NameCase{"/usr/share/code/code", true}, NameCase{"code\n", true},
                      NameCase{"codex", false}, NameCase{"xcode", false},
                      NameCase{"vscodium.exe", false}, NameCase{"codeium", false},
                      NameCase{"my code", false}, NameCase{"/opt/code/bin/node", false},
                      NameCase{"code\nx", false}));

// Electron matches, in any letter case, when the base name starts with it, even inside
// "ELECTRONIC"; a leading other word, as in "not-electron", passes.
INSTANTIATE_TEST_SUITE_P(Electron, EditorNameTest,
                         ::testing::Values(NameCase{"Electron", true},
                                           NameCase{"electron-helper", true},
                                           NameCase{"/opt/app/electron", true},
                                           NameCase{"ELECTRONIC", true},
                                           NameCase{"not-electron", false}));

// Backslash also ends a directory, so Code.exe under Program Files matches. A directory named
// "Visual Studio Code" matches anywhere in the path, and a Code.app directory matches in the slash
// path shown but not in the backslash one. A directory named vscode does not match.
INSTANTIATE_TEST_SUITE_P(
    Paths, EditorNameTest,
    ::testing::Values(NameCase{R"(C:\Program Files\Microsoft VS Code\Code.exe)", true},
                      NameCase{R"(C:\Tools\vscode\bin\helper.exe)", false},
                      NameCase{"/Applications/Visual Studio Code.app/Contents/Frameworks/"
                               "Something Helper.app/Contents/MacOS/Something Helper",
                               true},
                      NameCase{"/Applications/Code.app/Contents/MacOS/Main", true},
                      NameCase{R"(C:\Apps\Code.app\helper)", false},
                      NameCase{"/opt/Visual Studio Code Tools/bin/tool", true}));

// Common system names, a name with inner spaces, a kernel thread whose name holds a slash, and the
// empty name all pass.
INSTANTIATE_TEST_SUITE_P(Unrelated, EditorNameTest,
                         ::testing::Values(NameCase{"systemd", false}, NameCase{"bash", false},
                                           NameCase{"ps", false}, NameCase{"svchost.exe", false},
                                           NameCase{"System Idle Process", false},
                                           NameCase{"/usr/bin/python3", false},
                                           NameCase{"kworker/0:0-events", false},
                                           NameCase{"", false}));

// A 0xFF byte, an overlong form, an encoded surrogate and a three-byte sequence cut off at the end
// are each refused as CANNOT_ESTABLISH, not CANNOT_PARSE.
TEST(DecodeListingTest, RefusesOutputThatIsNotStrictUtf8) {
  for (const std::string_view raw :
       {std::string_view("init\n\xff\n"), std::string_view("\xc0\xaf"),
        std::string_view("\xed\xa0\x80"), std::string_view("code\xe2\x80")}) {
    SCOPED_TRACE(::testing::PrintToString(raw));
    EXPECT_EQ(refusal([&] { static_cast<void>(decode_listing_output(raw)); }), CANNOT_ESTABLISH);
  }
}

TEST(DecodeListingTest, EveryLineEndBecomesALineFeed) {
  // CRLF, a lone CR and LF each become one line feed, so "\r\r\n" yields two line ends, not three.
  EXPECT_EQ(decode_listing_output("a\r\nb\rc\nd\r\r\n\r"), "a\nb\nc\nd\n\n\n");
  // Valid multi-byte text passes through unchanged, and empty input gives empty output without
  // refusal.
  EXPECT_EQ(decode_listing_output("caf\xc3\xa9\n"), "caf\xc3\xa9\n");
  EXPECT_EQ(decode_listing_output(""), "");
}

TEST(PsListingTest, IgnoresBlankLinesAndSurroundingWhiteSpace) {
  // Spaces and tabs are trimmed, blank lines are dropped, and the last name needs no line end.
  EXPECT_THAT(parse_process_names(OperatingSystem::Linux, "\n  systemd \n\n\t bash\t\n   \nps"),
              ElementsAre("systemd", "bash", "ps"));
  // Unicode white space is trimmed too, here a no-break space and an ideographic space, leaving
  // "code".
  EXPECT_THAT(parse_process_names(OperatingSystem::Linux,
                                  "\xc2\xa0"
                                  "code\xe3\x80\x80\n"),
              ElementsAre("code"));
  // A macOS path is kept whole, inner spaces included.
  EXPECT_THAT(parse_process_names(OperatingSystem::MacOS,
                                  "/sbin/launchd\n/Applications/Visual Studio Code.app/Contents/"
                                  "MacOS/Electron\n"),
              ElementsAre("/sbin/launchd",
                          "/Applications/Visual Studio Code.app/Contents/MacOS/"
                          "Electron"));
}

TEST(PsListingTest, KeepsInnerSpaces) {
  EXPECT_THAT(parse_process_names(OperatingSystem::Linux, "Code Helper (Renderer)\n"),
              ElementsAre("Code Helper (Renderer)"));
}

// Blank-only listings are refused on all three supported systems rather than parsed as an empty
// list that names no editor.
TEST(ListingTest, EmptyListingIsRefusedOnEverySystem) {
  for (const OperatingSystem system :
       {OperatingSystem::Linux, OperatingSystem::MacOS, OperatingSystem::Windows}) {
    for (const std::string_view text : {"", "\n", "\n\n", "  \n\t\n"}) {
      SCOPED_TRACE(::testing::PrintToString(text));
      // The trace shows the system as its enumerator number.
      SCOPED_TRACE(static_cast<int>(system));
      EXPECT_EQ(refusal([&] { static_cast<void>(parse_process_names(system, text)); }),
                CANNOT_PARSE);
    }
  }
}

TEST(ListingTest, OtherSystemIsUnsupported) {
  EXPECT_EQ(refusal([] { static_cast<void>(parse_process_names(OperatingSystem::Other, "a")); }),
            UNSUPPORTED);
  // check_process_listing refuses an unsupported system even for input "a", before any name is
  // considered.
  EXPECT_EQ(refusal([] { check_process_listing(OperatingSystem::Other, "a"); }), UNSUPPORTED);
}

// Only the first CSV field is taken, with its quotes removed but its spaces kept, so " Code.exe "
// stays as it is.
TEST(TasklistTest, NamesAreTheFirstFieldUnchanged) {
  const std::string_view listing =
      "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\n"
      "\"svchost.exe\",\"1012\",\"Services\",\"0\",\"21,744 K\"\n"
      "\" Code.exe \",\"4242\",\"Console\",\"1\",\"98,112 K\"\n";
  EXPECT_THAT(parse_process_names(OperatingSystem::Windows, listing),
              ElementsAre("System Idle Process", "svchost.exe", " Code.exe "));
}

TEST(TasklistTest, QuotedFieldsHoldCommasQuotesAndLineFeeds) {
  // Inside quotes a comma or a line feed belongs to the field, and a doubled quote stands for one
  // quote.
  EXPECT_THAT(parse_process_names(OperatingSystem::Windows,
                                  "\"a,b\",\"1\"\n\"say \"\"hi\"\"\",\"2\"\n\"two\nlines\",3"),
              ElementsAre("a,b", "say \"hi\"", "two\nlines"));
}

TEST(TasklistTest, UnquotedAndEmptyFields) {
  // Unquoted fields are taken as they are; an empty first field, bare or written as "", gives the
  // empty name.
  EXPECT_THAT(parse_process_names(OperatingSystem::Windows, "a,1\nb,\n,\n\"\",x"),
              ElementsAre("a", "b", "", ""));
}

TEST(TasklistTest, InformationalLineIsRefused) {
  // A row with one field is refused, as the INFO line, "\"Code.exe\"" and "lonely" show, and so is
  // a blank line between rows.
  for (const std::string_view listing :
       {"INFO: No tasks are running which match the criteria.\n",
        "INFO: No tasks are running which match the criteria.", "\"Code.exe\"\n",
        "\"a\",\"1\"\n\n\"b\",\"2\"\n", "\"a\",\"1\"\nlonely\n"}) {
    SCOPED_TRACE(::testing::PrintToString(listing));
    EXPECT_EQ(
        refusal([&] { static_cast<void>(parse_process_names(OperatingSystem::Windows, listing)); }),
        CANNOT_PARSE);
  }
}

TEST(TasklistTest, MalformedCsvIsRefused) {
  // An unclosed quote, text after a closing quote, a quote inside an unquoted field, a space
  // before the comma and an unclosed second field are each refused.
  for (const std::string_view listing :
       {"\"open,1\n", "\"a\"b,1\n", "a\"b,1\n", "\"a\" ,1\n", "\"a\",\"1\n"}) {
    SCOPED_TRACE(::testing::PrintToString(listing));
    EXPECT_EQ(
        refusal([&] { static_cast<void>(parse_process_names(OperatingSystem::Windows, listing)); }),
        CANNOT_PARSE);
  }
}

TEST(CheckListingTest, HandlesEveryLineEnd) {
  // With CRLF endings "init" and "bash" pass instead of being refused over a stray carriage
  // return.
  const auto crlf = [] { check_process_listing(OperatingSystem::Linux, "init\r\nbash\r\n"); };
  EXPECT_EQ(refusal_or(NO_REFUSAL, crlf), NO_REFUSAL);
  // A lone CR separates lines too, so "code" between two of them is found.
  EXPECT_EQ(refusal([] { check_process_listing(OperatingSystem::Linux, "init\rcode\rbash"); }),
            RUNNING);
  EXPECT_EQ(refusal([] {
              check_process_listing(OperatingSystem::Windows,
                                    "\"System\",\"4\"\r\n\"Code.exe\",\"9\"\r\n");
            }),
            RUNNING);
  // These tasklist rows end in lone CR and neither name matches, so nothing is refused.
  const auto cr = [] {
    check_process_listing(OperatingSystem::Windows, "\"System\",\"4\"\r\"a\",\"9\"\r");
  };
  EXPECT_EQ(refusal_or(NO_REFUSAL, cr), NO_REFUSAL);
}

TEST(CheckListingTest, RefusesAtAMatchAnywhereInTheListing) {
  EXPECT_EQ(refusal([] { check_process_listing(OperatingSystem::Linux, "code\nbash\n"); }),
            RUNNING);
  EXPECT_EQ(refusal([] { check_process_listing(OperatingSystem::Linux, "bash\nelectron\n"); }),
            RUNNING);
  EXPECT_EQ(refusal([] {
              check_process_listing(OperatingSystem::MacOS,
                                    "/sbin/launchd\n/Applications/Visual Studio Code.app/Contents/"
                                    "Frameworks/Code Helper.app/Contents/MacOS/Code Helper\n");
            }),
            RUNNING);
}

TEST(CheckListingTest, UndecodableBeforeUnparsable) {
  // A 0xFF byte gives CANNOT_ESTABLISH while "code", with no comma, gives CANNOT_PARSE, so
  // decoding is checked first and a name is matched only once its row parses.
  EXPECT_EQ(refusal([] { check_process_listing(OperatingSystem::Windows, "\xff"); }),
            CANNOT_ESTABLISH);
  EXPECT_EQ(refusal([] { check_process_listing(OperatingSystem::Windows, "code"); }), CANNOT_PARSE);
  // White-space-only ps output is unparsable too.
  EXPECT_EQ(refusal([] { check_process_listing(OperatingSystem::Linux, "   "); }), CANNOT_PARSE);
}

TEST(CheckListingTest, UnrelatedNamesPass) {
  const auto ps = [] {
    check_process_listing(OperatingSystem::Linux,
                          "systemd\nkthreadd\nbash\nxcode\ncodex\nvscodium.exe\n");
  };
  // Near-misses pass in both formats, "vscodium.exe" among them.
  EXPECT_EQ(refusal_or(NO_REFUSAL, ps), NO_REFUSAL);
  const auto tasklist = [] {
    check_process_listing(OperatingSystem::Windows,
                          "\"System Idle Process\",\"0\"\n\"vscodium.exe\",\"7\"\n");
  };
  EXPECT_EQ(refusal_or(NO_REFUSAL, tasklist), NO_REFUSAL);
}

}  // namespace
}  // namespace corvane::recover
