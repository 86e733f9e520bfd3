// run_command() on Windows, with the command interpreter as the program: output
// collected, exit codes passed on, a missing program, a deadline and an output
// bound each ending the whole job. Built only into the Windows test program.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "recover/platform/run_command.h"

namespace corvane::recover {
namespace {

using std::chrono::milliseconds;

// A command line of cmd.exe that never ends by itself.
constexpr const char* FOREVER = "for /l %i in (1,0,2) do rem";

TEST(RunCommandWindowsTest, CollectsOutputAndTheExitCode) {
  const RunResult echoed = run_command("cmd", {"/c", "echo", "hello"}, milliseconds(20'000), 1000);
  ASSERT_EQ(echoed.status, RunStatus::Exited);
  EXPECT_EQ(echoed.exit_code, 0);
  EXPECT_EQ(echoed.output, "hello\r\n");
  const RunResult failed = run_command("cmd", {"/c", "exit", "3"}, milliseconds(20'000), 1000);
  ASSERT_EQ(failed.status, RunStatus::Exited);
  EXPECT_EQ(failed.exit_code, 3);
}

TEST(RunCommandWindowsTest, AProgramMissingFromThePathIsNotStarted) {
  EXPECT_EQ(run_command("corvane-no-such-program", {}, milliseconds(20'000), 1000).status,
            RunStatus::NotStarted);
}

TEST(RunCommandWindowsTest, TheDeadlineAndTheOutputBoundEndTheJob) {
  const auto start = std::chrono::steady_clock::now();
  const RunResult slow = run_command("cmd", {"/c", FOREVER}, milliseconds(500), 1000);
  EXPECT_EQ(slow.status, RunStatus::TimedOut);
  EXPECT_TRUE(slow.output.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  const RunResult loud = run_command("cmd", {"/c", "for /l %i in (1,0,2) do echo xxxxxxxxxxxxxxxx"},
                                     milliseconds(20'000), 1000);
  EXPECT_EQ(loud.status, RunStatus::OutputTooLarge);
  EXPECT_TRUE(loud.output.empty());
}

}  // namespace
}  // namespace corvane::recover
