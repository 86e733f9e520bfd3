/*
 * Drives assert_app_closed end to end through fake listing programs. Each test writes a shell
 * script named ps or tasklist into a FakePs directory and makes that directory the search path
 * through outcome_with_path. It then compares the sentence the guard refuses with, or
 * OUTCOME_PASSED, against the expected one. The scripts stand for editor names, unrelated names,
 * empty or undecodable output, and failing, missing, non-executable, oversized or hanging
 * programs. The last test calls run_command directly and checks its statuses, argument passing and
 * output limit.
 */
#include "recover/process_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "recover/base/errors.h"
#include "recover/platform/run_command.h"
#include "recover/process_listing.h"
#include "support/fake_ps.h"
#include "support/temp_dir.h"

namespace corvane::recover {
namespace {

using corvane::testing::FakeNamedProcess;
using corvane::testing::FakePs;
using corvane::testing::OUTCOME_PASSED;
using corvane::testing::outcome_with_path;
using corvane::testing::TempDir;
using std::chrono::milliseconds;

// These must match the guard's messages exactly, since outcomes are compared as whole strings.
constexpr std::string_view CANNOT_ESTABLISH = "Cannot establish that VS Code is closed.";
constexpr std::string_view CANNOT_PARSE = "Cannot parse process listing.";
constexpr std::string_view RUNNING =
    "VS Code or an Electron process is running; close it manually first.";

// Long enough for a loaded machine to start a shell script; the fakes that hang
// sleep far longer.
constexpr milliseconds TEST_LIMIT{5000};
// Far below TEST_LIMIT so the hanging fakes are cut off quickly; the timing checks still allow 10
// seconds in all.
constexpr milliseconds SHORT_LIMIT{500};

// A fake ps that checks it was given exactly the arguments the guard uses.
std::string ps_script(std::string_view body) {
  // Exits 9 unless the joined arguments are exactly "-A -o comm=", so a guard passing other
  // arguments gets a failing command and CANNOT_ESTABLISH instead of the expected outcome.
  return std::string("[ \"$*\" = \"-A -o comm=\" ] || exit 9\n").append(body);
}

std::string guard_outcome(const FakePs& fake, OperatingSystem system = OperatingSystem::Linux,
                          milliseconds limit = TEST_LIMIT) {
  // The system argument decides which program is looked up on the fake path: ps for Linux and
  // macOS, tasklist for Windows.
  return outcome_with_path(fake.search_path(), [&] { assert_app_closed(system, limit); });
}

// True once `pid` has ended: it is gone or only waits to be reaped.
bool has_ended(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The state letter is read after the last ')' because the command name in parentheses may itself
  // hold ')' or spaces. " Z " there marks a zombie, which has ended but not been reaped; "123
  // (sleep) Z 1 ..." gives true.
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || line.compare(close, 4, ") Z ") == 0;
}

TEST(ProcessGuardTest, RefusesWhenTheListingNamesTheEditor) {
  FakePs fake;
  // Leading spaces, a blank line and CRLF endings do not hide "Code Helper (Renderer)", so the
  // guard refuses.
  fake.write("ps", ps_script("printf '  init\\n\\nbash\\r\\nCode Helper (Renderer)\\r\\nps\\n'"));
  EXPECT_EQ(guard_outcome(fake), RUNNING);
}

TEST(ProcessGuardTest, PassesWhenOnlyUnrelatedProcessesRun) {
  FakePs fake;
  // Names that merely contain "code" (xcode, codex) pass, and text on standard error is not read
  // as part of the listing.
  fake.write("ps", ps_script("printf 'init\\n\\n  bash  \\nxcode\\ncodex\\nps\\n'\n"
                             "printf 'noise on the error stream\\n' >&2"));
  EXPECT_EQ(guard_outcome(fake), OUTCOME_PASSED);
}

TEST(ProcessGuardTest, MacOsPathsInsideTheBundleAreRefused) {
  FakePs fake;
  fake.write("ps", ps_script("printf '/sbin/launchd\\n/Applications/Visual Studio Code.app/"
                             "Contents/Frameworks/Something Helper.app/Contents/MacOS/"
                             "Something Helper\\n'"));
  // On macOS, ps prints full paths; a name inside a "Visual Studio Code.app" bundle is refused
  // even when its own base name is unrelated.
  EXPECT_EQ(guard_outcome(fake, OperatingSystem::MacOS), RUNNING);
}

TEST(ProcessGuardTest, WindowsListingIsReadFromTasklist) {
  FakePs fake;
  const std::string check = "[ \"$*\" = \"/FO CSV /NH\" ] || exit 9\n";
  fake.write("tasklist", check +
                             "printf '\"System\",\"4\",\"Services\"\\r\\n"
                             "\"Code.exe\",\"4242\",\"Console\"\\r\\n'");
  EXPECT_EQ(guard_outcome(fake, OperatingSystem::Windows), RUNNING);
  fake.write("tasklist", check + "printf '\"System\",\"4\",\"Services\"\\r\\n'");
  EXPECT_EQ(guard_outcome(fake, OperatingSystem::Windows), OUTCOME_PASSED);
  fake.write("tasklist",
             check + "printf 'INFO: No tasks are running which match the criteria.\\r\\n'");
  // An INFO line is not a CSV row, so it is refused as unparsable even though it names no process.
  EXPECT_EQ(guard_outcome(fake, OperatingSystem::Windows), CANNOT_PARSE);
}

TEST(ProcessGuardTest, EmptyListingCannotBeParsed) {
  FakePs fake;
  fake.write("ps", ps_script("printf '\\n  \\n'"));
  // Output that holds only white space, and no output at all, are both unparsable rather than an
  // empty list.
  EXPECT_EQ(guard_outcome(fake), CANNOT_PARSE);
  fake.write("ps", ps_script("exit 0"));
  EXPECT_EQ(guard_outcome(fake), CANNOT_PARSE);
}

TEST(ProcessGuardTest, FailingCommandCannotEstablish) {
  FakePs fake;
  fake.write("ps", ps_script("printf 'init\\nbash\\n'\nexit 3"));
  // The listing itself is harmless, but a nonzero exit, or a kill by signal, means it cannot be
  // trusted to be complete.
  EXPECT_EQ(guard_outcome(fake), CANNOT_ESTABLISH);
  fake.write("ps", ps_script("printf 'init\\nbash\\n'\nkill -9 $$"));
  EXPECT_EQ(guard_outcome(fake), CANNOT_ESTABLISH);
}

TEST(ProcessGuardTest, MissingCommandCannotEstablish) {
  const TempDir empty;
  // An empty directory as the search path, so neither ps nor tasklist can be found.
  EXPECT_EQ(outcome_with_path(empty.path().string(),
                              [] { assert_app_closed(OperatingSystem::Linux, TEST_LIMIT); }),
            CANNOT_ESTABLISH);
  EXPECT_EQ(outcome_with_path(empty.path().string(),
                              [] { assert_app_closed(OperatingSystem::Windows, TEST_LIMIT); }),
            CANNOT_ESTABLISH);
}

TEST(ProcessGuardTest, NonExecutableCommandCannotEstablish) {
  FakePs fake;
  fake.write("ps", ps_script("printf 'init\\n'"));
  // Owner-read only: the script is on the path but cannot be executed.
  std::filesystem::permissions(fake.directory() / "ps", std::filesystem::perms::owner_read);
  const std::string only_fake = fake.directory().string();
  EXPECT_EQ(
      outcome_with_path(only_fake, [] { assert_app_closed(OperatingSystem::Linux, TEST_LIMIT); }),
      CANNOT_ESTABLISH);
}

TEST(ProcessGuardTest, UndecodableOutputCannotEstablish) {
  FakePs fake;
  // Byte 0xFF is not UTF-8, so the whole listing is rejected before any name is checked.
  fake.write("ps", ps_script("printf 'init\\n\\377\\nbash\\n'"));
  EXPECT_EQ(guard_outcome(fake), CANNOT_ESTABLISH);
}

TEST(ProcessGuardTest, OversizedOutputCannotEstablish) {
  // Without the bound this listing would name the editor.
  FakePs fake;
  // The output exceeds the guard's byte limit, which is refused as CANNOT_ESTABLISH and not as
  // RUNNING.
  fake.write("ps", ps_script("yes code | head -c 17000000"));
  EXPECT_EQ(guard_outcome(fake), CANNOT_ESTABLISH);
}

TEST(ProcessGuardTest, HangingCommandIsKilledWithEverythingItStarted) {
  FakePs fake;
  const std::filesystem::path sleep_pid = fake.directory() / "sleep.pid";
  // The script records the background sleep's pid in a file and then waits on it, so it would run
  // far past SHORT_LIMIT.
  fake.write("ps", ps_script("printf 'init\\n'\nsleep 30 &\necho $! > '" + sleep_pid.string() +
                             "'\nwait"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(guard_outcome(fake, OperatingSystem::Linux, SHORT_LIMIT), CANNOT_ESTABLISH);
  // A guard that waited out the 30-second sleep would fail this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // The background sleep held the output open; it was killed with the group.
  ASSERT_TRUE(std::filesystem::exists(sleep_pid)) << "the fake was killed before it started sleep";
  std::string pid = corvane::testing::read_file(sleep_pid);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  ASSERT_FALSE(pid.empty());
  bool ended = has_ended(pid);
  // Polls up to 100 times at 50 ms, about 5 seconds, since the killed sleep may take a moment to
  // end.
  for (int wait = 0; wait < 100 && !ended; ++wait) {
    std::this_thread::sleep_for(milliseconds(50));
    ended = has_ended(pid);
  }
  EXPECT_TRUE(ended) << "sleep " << pid << " still runs";
}

TEST(ProcessGuardTest, CommandThatClosesItsOutputButKeepsRunningTimesOut) {
  FakePs fake;
  // Closing standard output gives end of file at once, so only the time limit can end the wait on
  // the still-running script.
  fake.write("ps", ps_script("printf 'init\\n'\nexec >&-\nsleep 30"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(guard_outcome(fake, OperatingSystem::Linux, SHORT_LIMIT), CANNOT_ESTABLISH);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ProcessGuardTest, EveryCallTakesAFreshListing) {
  FakePs fake;
  fake.write("ps", ps_script("printf 'code\\n'"));
  // Rewriting the script between calls changes the outcome, so no listing is reused across calls.
  EXPECT_EQ(guard_outcome(fake), RUNNING);
  fake.write("ps", ps_script("printf 'bash\\n'"));
  EXPECT_EQ(guard_outcome(fake), OUTCOME_PASSED);
}

TEST(RunCommandTest, ReportsHowTheProgramEnded) {
  const TempDir dir;
  const std::filesystem::path script = dir / "prog";
  corvane::testing::write_file(script, "#!/bin/sh\nprintf \"%s|\" \"$@\"\nread line || exit 4\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // Standard input is empty, so `read` fails and the script exits 4.
  const RunResult run = run_command(script.string(), {"a b", "", "c"}, TEST_LIMIT, 1024);
  EXPECT_EQ(run.status, RunStatus::Exited);
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(run.output, "a b||c|");

  EXPECT_EQ(run_command((dir / "missing").string(), {}, TEST_LIMIT, 1024).status,
            RunStatus::NotStarted);
  corvane::testing::write_file(script, "#!/bin/sh\nkill -TERM $$\n");
  // The shell kills itself with SIGTERM, which is reported as Signalled rather than as an exit
  // code.
  EXPECT_EQ(run_command(script.string(), {}, TEST_LIMIT, 1024).status, RunStatus::Signalled);
  corvane::testing::write_file(script, "#!/bin/sh\nprintf '12345678'\n");
  // Eight bytes fit a limit of 8 and a limit of 7 gives OutputTooLarge, so output may reach the
  // limit exactly.
  EXPECT_EQ(run_command(script.string(), {}, TEST_LIMIT, 8).status, RunStatus::Exited);
  EXPECT_EQ(run_command(script.string(), {}, TEST_LIMIT, 7).status, RunStatus::OutputTooLarge);
}

}  // namespace
}  // namespace corvane::recover
