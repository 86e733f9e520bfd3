// Connection probes against real listening sockets of this process: local sockets
// at a file path and in the abstract namespace, and TCP ports on the loopback
// address.
#include "recover/platform/connection_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>

#include "recover/platform/unique_fd.h"
#include "support/local_socket.h"
#include "support/temp_dir.h"

namespace corvane::recover {
namespace {

using namespace std::chrono_literals;
using corvane::testing::TempDir;

using corvane::testing::listen_locally;

// A TCP socket bound to a port of the loopback address that the system chose;
// listening when `listening`. The port is returned in `port`.
UniqueFd loopback_port(bool listening, int& port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_TRUE(fd.valid());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  socklen_t size = sizeof(address);
  EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  port = ntohs(address.sin_port);
  if (listening) {
    EXPECT_EQ(::listen(fd.get(), 4), 0);
  }
  return fd;
}

TEST(ConnectionProbeTest, ALocalSocketAtAPathAcceptsAndNothingElseThere) {
  const TempDir tmp;
  const std::string socket = (tmp / "server").string();
  const UniqueFd server = listen_locally(socket, false);
  EXPECT_TRUE(local_socket_accepts(socket, false));
  // Its name is a file, not an abstract one.
  EXPECT_FALSE(local_socket_accepts(socket, true));
  corvane::testing::write_file(tmp / "file", "not a socket");
  EXPECT_FALSE(local_socket_accepts((tmp / "file").string(), false));
  EXPECT_FALSE(local_socket_accepts((tmp / "missing").string(), false));
  EXPECT_FALSE(local_socket_accepts("", false));
}

TEST(ConnectionProbeTest, AnAbstractSocketAcceptsUnderItsNameOnly) {
  const std::string name = "corvane-probe-test-" + std::to_string(::getpid());
  const UniqueFd server = listen_locally(name, true);
  EXPECT_TRUE(local_socket_accepts(name, true));
  EXPECT_FALSE(local_socket_accepts(name, false));
  EXPECT_FALSE(local_socket_accepts(name + "-other", true));
}

// A socket address holds about a hundred bytes of path, its terminating NUL
// included: a longer one is not found, rather than cut short into another name.
TEST(ConnectionProbeTest, APathTooLongForASocketAddressIsNotFound) {
  const TempDir tmp;
  const std::string socket = (tmp / "s").string();
  const UniqueFd server = listen_locally(socket, false);
  const std::size_t capacity = sizeof(sockaddr_un{}.sun_path);
  ASSERT_LT(socket.size() + 1, capacity);
  // The same socket by a path of leading slashes that fills the address with its
  // terminating NUL is found; one slash more, and it no longer fits.
  std::string fitting = socket;
  fitting.insert(0, capacity - 1 - socket.size(), '/');
  EXPECT_TRUE(local_socket_accepts(fitting, false));
  EXPECT_FALSE(local_socket_accepts("/" + fitting, false));
}

TEST(ConnectionProbeTest, ATcpPortAcceptsOnlyWhileSomethingListens) {
  int open_port = 0;
  const UniqueFd server = loopback_port(true, open_port);
  EXPECT_TRUE(tcp_port_accepts("127.0.0.1", open_port, 2000ms));
  EXPECT_TRUE(tcp_port_accepts("localhost", open_port, 2000ms));
  // Bound but not listening: the connection is refused at once.
  int closed_port = 0;
  const UniqueFd bound = loopback_port(false, closed_port);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tcp_port_accepts("127.0.0.1", closed_port, 2000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

}  // namespace
}  // namespace corvane::recover
