/*
 * Checks the startup decisions made before any window exists: whether the environment names a
 * graphical desktop, where the view library is looked for, and the two one-line refusals. Each is
 * tested as a plain function or constant, with no process started.
 */
#include "gui/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvane::gui {
namespace {

TEST(GraphicalDesktop, AnyDisplayVariableWithAValueCounts) {
  EXPECT_TRUE(has_graphical_desktop({{"DISPLAY", ":0"}}));
  EXPECT_TRUE(has_graphical_desktop({{"WAYLAND_DISPLAY", "wayland-0"}}));
  EXPECT_TRUE(has_graphical_desktop({{"QT_QPA_PLATFORM", "offscreen"}}));
}

// An unrelated variable such as PATH never counts; DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM
// count only with a non-empty value.
TEST(GraphicalDesktop, NoneOrOnlyEmptyValuesMeanNoDesktop) {
  EXPECT_FALSE(has_graphical_desktop({}));
  EXPECT_FALSE(has_graphical_desktop(
      {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}, {"PATH", "/bin"}}));
}

TEST(ViewLibrary, IsLookedUpBesideTheRunningExecutable) {
  const std::filesystem::path library = view_library_path();
  EXPECT_EQ(library.filename(), VIEW_LIBRARY);
  // /proc/self/exe resolves symlinks, so the folder is the real executable's, not the link's.
  EXPECT_EQ(library.parent_path(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

TEST(StartupLines, AreSingleLinesSayingNothingWasScanned) {
  for (const std::string_view line : {TOOLKIT_UNAVAILABLE, DESKTOP_REQUIRED}) {
    EXPECT_EQ(line.find('\n'), std::string_view::npos);
    EXPECT_TRUE(line.ends_with("Nothing was scanned."));
  }
  EXPECT_NE(TOOLKIT_UNAVAILABLE.find("toolkit is unavailable"), std::string_view::npos);
  EXPECT_NE(TOOLKIT_UNAVAILABLE.find("runtime with Qt 6 support"), std::string_view::npos);
  EXPECT_NE(DESKTOP_REQUIRED.find("graphical desktop is required"), std::string_view::npos);
}

}  // namespace
}  // namespace corvane::gui
