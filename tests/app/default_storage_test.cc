/*
 * Checks how default_storage derives the workspace storage folder from an operating system, a home
 * directory and an environment map, and how process_environment builds that map. Linux and
 * unrecognised systems join fixed segments under home, and macOS joins them under
 * Library/Application Support. Windows joins them under the APPDATA variable with backslashes and
 * ignores home. An empty home, or an absent or empty APPDATA, gives empty text. The overload
 * without arguments is compared against the user-database home of the machine running the test.
 */
#include "app/default_storage.h"

#include <gtest/gtest.h>

#include <string_view>

#include "recover/platform/home_directory.h"

namespace corvane::app {
namespace {

using recover::OperatingSystem;

TEST(DefaultStorage, LinuxJoinsUnderDotConfig) {
  EXPECT_EQ(default_storage({.system = OperatingSystem::Linux, .home = "/home/ada"}),
            "/home/ada/.config/Code/User/workspaceStorage");
}

// An unrecognised system falls back to the Linux layout and does not give empty text.
TEST(DefaultStorage, OtherSystemsUseTheLinuxLayout) {
  EXPECT_EQ(default_storage({.system = OperatingSystem::Other, .home = "/home/ada"}),
            "/home/ada/.config/Code/User/workspaceStorage");
}

TEST(DefaultStorage, MacOSJoinsUnderApplicationSupport) {
  EXPECT_EQ(default_storage({.system = OperatingSystem::MacOS, .home = "/Users/ada"}),
            "/Users/ada/Library/Application Support/Code/User/workspaceStorage");
}

// One trailing separator on home must not produce a doubled slash.
TEST(DefaultStorage, HomeWithTrailingSlashGetsNoDoubleSeparator) {
  EXPECT_EQ(default_storage({.system = OperatingSystem::Linux, .home = "/home/ada/"}),
            "/home/ada/.config/Code/User/workspaceStorage");
}

// Empty text means no default could be formed. It is a result, not a thrown error.
TEST(DefaultStorage, UnknownHomeGivesEmptyText) {
  EXPECT_EQ(default_storage({.system = OperatingSystem::Linux, .home = ""}), "");
}

TEST(DefaultStorage, WindowsJoinsAppDataWithBackslashes) {
  const Environment environment{{"APPDATA", R"(C:\Users\ada\AppData\Roaming)"}};
  EXPECT_EQ(default_storage({.system = OperatingSystem::Windows, .environment = environment}),
            R"(C:\Users\ada\AppData\Roaming\Code\User\workspaceStorage)");
}

// An absent variable and a variable set to empty text are both treated as unknown.
TEST(DefaultStorage, WindowsWithoutAppDataGivesEmptyText) {
  EXPECT_EQ(default_storage({.system = OperatingSystem::Windows, .environment = Environment{}}),
            "");
  const Environment empty{{"APPDATA", ""}};
  EXPECT_EQ(default_storage({.system = OperatingSystem::Windows, .environment = empty}), "");
}

// The trailing backslash on APPDATA is absorbed, and the supplied home plays no part on Windows.
TEST(DefaultStorage, WindowsIgnoresTheHomeDirectory) {
  const Environment environment{{"APPDATA", "D:\\Roaming\\"}};
  EXPECT_EQ(
      default_storage(
          {.system = OperatingSystem::Windows, .environment = environment, .home = "/home/ada"}),
      "D:\\Roaming\\Code\\User\\workspaceStorage");
}

// Requires the user database to give a home. The default overload must agree with an explicit call
// that passes only that home and leaves the other fields at their defaults.
TEST(DefaultStorage, ThisComputerUsesTheUserDatabaseHome) {
  const std::string home = recover::home_directory();
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(default_storage(), default_storage({.home = home}));
}

// Only names that are both listed and set are copied. PATH is taken to be set and the second name
// unset, so the map holds exactly one entry.
TEST(ProcessEnvironment, KeepsOnlyTheNamedVariablesThatAreSet) {
  static constexpr std::string_view NAMES[] = {"PATH", "CORVANE_SURELY_UNSET_VARIABLE"};
  const Environment environment = process_environment(NAMES);
  EXPECT_EQ(environment.count("PATH"), 1U);
  EXPECT_EQ(environment.count("CORVANE_SURELY_UNSET_VARIABLE"), 0U);
  EXPECT_EQ(environment.size(), 1U);
}

}  // namespace
}  // namespace corvane::app
