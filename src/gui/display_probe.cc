/*
 * Decides, before Qt runs, whether the display named in the environment accepts a connection.
 * display_reachable reads the variables through variable and treats a set QT_QPA_PLATFORM as
 * reachable. Otherwise it tries the Wayland socket and then falls back to DISPLAY.
 * wayland_reachable and x_reachable turn each value into a socket path or a host and port, and
 * only ask the platform probes whether a connection is accepted.
 */
#include "gui/display_probe.h"

#include <charconv>
#include <chrono>
#include <cstddef>
#include <string>

#include "recover/platform/connection_probe.h"

namespace corvane::gui {

namespace {

using recover::local_socket_accepts;

// X servers listen on TCP port 6000 plus the display number, so display 2 is port 6002.
constexpr int X_TCP_PORT_BASE = 6000;
constexpr std::chrono::milliseconds REMOTE_WAIT{2000};
// The highest display number an X server can listen for over TCP.
constexpr int MAX_DISPLAY_NUMBER = 65535 - X_TCP_PORT_BASE;

// An absent variable and one set to empty both give an empty view, so callers test only empty();
// the view points into `environment` and lives only as long as it does.
std::string_view variable(const app::Environment& environment, std::string_view name) {
  const auto found = environment.find(name);
  return found == environment.end() ? std::string_view() : std::string_view(found->second);
}

bool wayland_reachable(std::string_view name, std::string_view runtime_directory) {
  // An absolute WAYLAND_DISPLAY is the socket path itself; a relative one is only looked for
  // inside XDG_RUNTIME_DIR, and without that directory it counts as unreachable.
  if (name.starts_with('/')) return local_socket_accepts(name, false);
  if (runtime_directory.empty()) return false;
  return local_socket_accepts(std::string(runtime_directory) + "/" + std::string(name), false);
}

// DISPLAY is "[host]:N[.S]"; an empty host or "unix" is the local server.
bool x_reachable(std::string_view display) {
  // rfind rather than find, so a host holding colons keeps them: in "::1:0" the host is "::1" and
  // the number is "0".
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = display.substr(0, colon);
  std::string_view number_text = display.substr(colon + 1);
  // The screen suffix is dropped, so ":1.2" gives "1".
  number_text = number_text.substr(0, number_text.find('.'));
  int number = -1;
  const auto [end, error] =
      std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
  // A number that does not parse, has trailing text or lies outside 0..MAX_DISPLAY_NUMBER fails
  // here, which keeps 6000 + number at or below 65535.
  if (error != std::errc() || end != number_text.data() + number_text.size() || number < 0 ||
      number > MAX_DISPLAY_NUMBER) {
    return false;
  }
  if (host.empty() || host == "unix") {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    // The same name is tried with the flag set and then cleared, matching the header's two local
    // forms: the abstract namespace and the file under /tmp/.X11-unix.
    return local_socket_accepts(socket, true) || local_socket_accepts(socket, false);
  }
  // A launchd-style path ("/private/tmp/…/org.xquartz:0") is the socket itself.
  if (host.starts_with('/')) return local_socket_accepts(display, false);
  // Any other host is remote: it is probed on port 6000 + number and waited for at most
  // REMOTE_WAIT.
  return recover::tcp_port_accepts(std::string(host), X_TCP_PORT_BASE + number, REMOTE_WAIT);
}

}  // namespace

bool display_reachable(const app::Environment& environment) {
  // Any non-empty value is enough; the chosen platform itself is not probed.
  if (!variable(environment, "QT_QPA_PLATFORM").empty()) return true;
  const std::string_view wayland = variable(environment, "WAYLAND_DISPLAY");
  if (!wayland.empty() && wayland_reachable(wayland, variable(environment, "XDG_RUNTIME_DIR"))) {
    return true;
  }
  const std::string_view display = variable(environment, "DISPLAY");
  return !display.empty() && x_reachable(display);
}

}  // namespace corvane::gui
