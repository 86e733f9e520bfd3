// Connection probes on POSIX systems: non-blocking sockets, opened close-on-exec.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include "recover/platform/connection_probe.h"
#include "recover/platform/unique_fd.h"

namespace corvane::recover {

namespace {

// A stream socket that never blocks and is closed on exec; invalid when none can
// be had. Where socket() cannot take both flags at once (macOS), they are set
// right after it.
[[nodiscard]] UniqueFd stream_socket(int family, int type, int protocol) {
#if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
  return UniqueFd(::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
#else
  UniqueFd fd(::socket(family, type, protocol));
  if (!fd.valid()) return fd;
  const int status_flags = ::fcntl(fd.get(), F_GETFL);
  if (::fcntl(fd.get(), F_SETFD, FD_CLOEXEC) != 0 || status_flags < 0 ||
      ::fcntl(fd.get(), F_SETFL, status_flags | O_NONBLOCK) != 0) {
    return UniqueFd();
  }
  return fd;
#endif
}

// A wait that keeps being interrupted counts as no connection, not a reason to spin.
constexpr int MAX_INTERRUPTED_WAITS = 64;

// Waits at most `wait` for the non-blocking connect of `fd` to complete; an
// interrupted wait starts again, a bounded number of times.
bool connected_in_time(const UniqueFd& fd, std::chrono::milliseconds wait) {
  pollfd watch{fd.get(), POLLOUT, 0};
  int ready = -1;
  for (int attempt = 0; attempt <= MAX_INTERRUPTED_WAITS && ready < 0; ++attempt) {
    ready = ::poll(&watch, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) return false;
  }
  if (ready != 1) return false;
  int error = 0;
  socklen_t size = sizeof(error);
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

bool local_socket_accepts(std::string_view path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a NUL; a file path ends with one.
  const std::size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset + 1 > sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const UniqueFd fd = stream_socket(AF_UNIX, SOCK_STREAM, 0);
  if (!fd.valid()) return false;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             path.size() + (abstract ? 0 : 1));
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 ||
         errno == EAGAIN;
}

bool tcp_port_accepts(const std::string& host, int port, std::chrono::milliseconds wait) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return false;
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, &::freeaddrinfo);
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    const UniqueFd fd =
        stream_socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol);
    if (!fd.valid()) continue;
    if (::connect(fd.get(), candidate->ai_addr, candidate->ai_addrlen) == 0) return true;
    if (errno == EINPROGRESS && connected_in_time(fd, wait)) return true;
  }
  return false;
}

}  // namespace corvane::recover
