#include "gui/display_probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "recover/platform/unique_fd.h"

namespace corvane::gui {

namespace {

constexpr int X_TCP_PORT_BASE = 6000;
constexpr int REMOTE_WAIT_MS = 2000;
// The highest display number an X server can listen for over TCP.
constexpr int MAX_DISPLAY_NUMBER = 65535 - X_TCP_PORT_BASE;

std::string_view variable(const app::Environment& environment, std::string_view name) {
  const auto found = environment.find(name);
  return found == environment.end() ? std::string_view() : std::string_view(found->second);
}

// Connects a stream socket to the UNIX socket at `path`; `abstract` names a
// socket of the abstract namespace (no file). The connect never blocks: a server
// whose queue of pending connections is full is there all the same.
bool unix_socket_accepts(std::string_view path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  // The terminating NUL of a file path must fit as well.
  if (path.empty() || path.size() + offset + 1 > sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const recover::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             path.size() + (abstract ? 0 : 1));
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 ||
         errno == EAGAIN;
}

// Waits at most REMOTE_WAIT_MS for a non-blocking connect to complete.
bool connected_in_time(int fd) {
  pollfd watch{fd, POLLOUT, 0};
  int ready = 0;
  do {
    ready = ::poll(&watch, 1, REMOTE_WAIT_MS);
  } while (ready < 0 && errno == EINTR);
  if (ready != 1) return false;
  int error = 0;
  socklen_t size = sizeof(error);
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool tcp_port_accepts(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return false;
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, &::freeaddrinfo);
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    const recover::UniqueFd fd(::socket(candidate->ai_family,
                                        candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                        candidate->ai_protocol));
    if (!fd.valid()) continue;
    if (::connect(fd.get(), candidate->ai_addr, candidate->ai_addrlen) == 0) return true;
    if (errno == EINPROGRESS && connected_in_time(fd.get())) return true;
  }
  return false;
}

bool wayland_reachable(std::string_view name, std::string_view runtime_directory) {
  if (name.starts_with('/')) return unix_socket_accepts(name, false);
  if (runtime_directory.empty()) return false;
  return unix_socket_accepts(std::string(runtime_directory) + "/" + std::string(name), false);
}

// DISPLAY is "[host]:N[.S]"; an empty host or "unix" is the local server.
bool x_reachable(std::string_view display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = display.substr(0, colon);
  std::string_view number_text = display.substr(colon + 1);
  number_text = number_text.substr(0, number_text.find('.'));
  int number = -1;
  const auto [end, error] =
      std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
  if (error != std::errc() || end != number_text.data() + number_text.size() || number < 0 ||
      number > MAX_DISPLAY_NUMBER) {
    return false;
  }
  if (host.empty() || host == "unix") {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    return unix_socket_accepts(socket, true) || unix_socket_accepts(socket, false);
  }
  // A launchd-style path ("/private/tmp/…/org.xquartz:0") is the socket itself.
  if (host.starts_with('/')) return unix_socket_accepts(display, false);
  return tcp_port_accepts(std::string(host), X_TCP_PORT_BASE + number);
}

}  // namespace

bool display_reachable(const app::Environment& environment) {
  if (!variable(environment, "QT_QPA_PLATFORM").empty()) return true;
  const std::string_view wayland = variable(environment, "WAYLAND_DISPLAY");
  if (!wayland.empty() && wayland_reachable(wayland, variable(environment, "XDG_RUNTIME_DIR"))) {
    return true;
  }
  const std::string_view display = variable(environment, "DISPLAY");
  return !display.empty() && x_reachable(display);
}

}  // namespace corvane::gui
