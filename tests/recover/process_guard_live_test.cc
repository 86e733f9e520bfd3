// The guard against this machine's real process listing. It starts a process
// named "code", so it runs alone: any other test's guard would see it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "recover/base/errors.h"
#include "recover/platform/run_command.h"
#include "recover/process_guard.h"
#include "recover/process_listing.h"
#include "support/fake_ps.h"

namespace corvane::recover {
namespace {

using corvane::testing::FakeNamedProcess;

constexpr std::string_view RUNNING =
    "VS Code or an Electron process is running; close it manually first.";

// True when the real listing of this machine names an editor or Electron process.
bool real_listing_names_an_editor() {
  const ListingCommand command = listing_command(OperatingSystem::Linux);
  const RunResult run =
      run_command(command.program, command.arguments, LISTING_TIME_LIMIT, LISTING_MAX_BYTES);
  if (run.status != RunStatus::Exited || run.exit_code != 0) return true;
  for (const std::string& name :
       parse_process_names(OperatingSystem::Linux, decode_listing_output(run.output))) {
    if (is_editor_process_name(name)) return true;
  }
  return false;
}

TEST(ProcessGuardRealListingTest, RefusesWhileAProcessNamedCodeRuns) {
#if !defined(__linux__)
  GTEST_SKIP() << "the real listing test runs on Linux";
#else
  const bool other_editor = real_listing_names_an_editor();
  {
    FakeNamedProcess code("code");
    try {
      assert_app_closed();
      ADD_FAILURE() << "the guard passed while `code` ran";
    } catch (const RecoveryError& error) {
      EXPECT_EQ(std::string_view(error.what()), RUNNING);
    }
    code.stop();
  }
  if (other_editor) {
    GTEST_SKIP() << "an editor or Electron process runs on this machine, so the guard cannot "
                    "be seen to pass";
  }
  EXPECT_NO_THROW(assert_app_closed());
#endif
}

}  // namespace
}  // namespace corvane::recover
