/*
 * These tests check `display_reachable`, which decides from an environment map alone whether a GUI
 * display can be reached. An explicit `QT_QPA_PLATFORM` is accepted outright. A Wayland name
 * counts when a listening socket exists under `XDG_RUNTIME_DIR` or at its own path, and an X
 * display counts when its local socket is served. Each test opens its own listening socket through
 * `listen_locally` and keeps it open in a `UniqueFd` while it probes.
 */
#include "gui/display_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recover/platform/unique_fd.h"
#include "support/local_socket.h"
#include "support/temp_dir.h"

namespace corvane::gui {
namespace {

using corvane::testing::TempDir;

// X display numbers that no server on a test machine uses, apart for each process
// so that test runs side by side do not meet.
const int SERVED_DISPLAY = 10000 + static_cast<int>(::getpid() % 20000);
// Served numbers fall in 10000–29999 and unserved ones in 30000–49999, so one process's unserved
// display never matches any process's served one. For example, pid 12345 gives 22345 and 42345.
const int UNSERVED_DISPLAY = SERVED_DISPLAY + 20000;

TEST(DisplayProbe, AnExplicitQtPlatformIsTrusted) {
  EXPECT_TRUE(display_reachable({{"QT_QPA_PLATFORM", "offscreen"}}));
}

TEST(DisplayProbe, NothingNamedIsNothingReachable) {
  EXPECT_FALSE(display_reachable({}));
  EXPECT_FALSE(
      display_reachable({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}));
}

TEST(DisplayProbe, AWaylandSocketInTheRuntimeDirectoryOrAtItsOwnPath) {
  const TempDir runtime;
  // False here puts the socket file in the runtime directory; the X tests pass true, matching
  // their abstract-namespace name.
  const recover::UniqueFd server =
      corvane::testing::listen_locally((runtime / "wayland-7").string(), false);
  EXPECT_TRUE(display_reachable(
      {{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", runtime.path().string()}}));
  EXPECT_TRUE(display_reachable({{"WAYLAND_DISPLAY", (runtime / "wayland-7").string()}}));
  // Another name, no runtime directory, or a plain file at the socket's place.
  std::ofstream(runtime / "wayland-8") << "not a socket";
  // A name with no socket, a relative name without `XDG_RUNTIME_DIR`, and a regular file in the
  // socket's place must all be unreachable.
  for (const app::Environment& environment : {
           app::Environment{{"WAYLAND_DISPLAY", "wayland-9"},
                            {"XDG_RUNTIME_DIR", runtime.path().string()}},
           app::Environment{{"WAYLAND_DISPLAY", "wayland-7"}},
           app::Environment{{"WAYLAND_DISPLAY", "wayland-8"},
                            {"XDG_RUNTIME_DIR", runtime.path().string()}},
       }) {
    EXPECT_FALSE(display_reachable(environment)) << environment.at("WAYLAND_DISPLAY");
  }
}

TEST(DisplayProbe, ALocalXServerInTheAbstractNamespace) {
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(SERVED_DISPLAY);
  const recover::UniqueFd server = corvane::testing::listen_locally(socket, true);
  const std::string number = std::to_string(SERVED_DISPLAY);
  // The plain, screen-suffixed and "unix:" forms all name the same local display number.
  for (const std::string& display :
       std::vector<std::string>{":" + number, ":" + number + ".0", "unix:" + number}) {
    EXPECT_TRUE(display_reachable({{"DISPLAY", display}})) << display;
  }
}

TEST(DisplayProbe, UnservedOrMalformedDisplaysAreUnreachable) {
  const std::string number = std::to_string(UNSERVED_DISPLAY);
  for (const std::string& display :
       std::vector<std::string>{":" + number, "unix:" + number, "127.0.0.1:" + number, "0", ":",
                                ":x", ":-1", ":70000", "/nonexistent/socket:0"}) {
    EXPECT_FALSE(display_reachable({{"DISPLAY", display}})) << display;
  }
}

TEST(DisplayProbe, AnUnreachableWaylandFallsBackToX) {
  // Uses a display number two above the other X test's, so the two tests never share a socket
  // name.
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(SERVED_DISPLAY + 2);
  const recover::UniqueFd server = corvane::testing::listen_locally(socket, true);
  EXPECT_TRUE(display_reachable(
      {{"WAYLAND_DISPLAY", "/nonexistent/wayland-0"},
       {"DISPLAY", std::string(":").append(std::to_string(SERVED_DISPLAY + 2))}}));
}

}  // namespace
}  // namespace corvane::gui
