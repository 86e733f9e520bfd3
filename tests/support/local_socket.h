// A listening local stream socket for tests of code that connects to one.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "recover/platform/unique_fd.h"

namespace corvane::testing {

// Listens at the file `path`, or at `path` in the abstract namespace when
// `abstract`. A queue of one: later connections find it full, as with a server
// that hangs.
[[nodiscard]] inline recover::UniqueFd listen_locally(const std::string& path, bool abstract) {
  recover::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_TRUE(fd.valid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             path.size() + (abstract ? 0 : 1));
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length), 0);
  EXPECT_EQ(::listen(fd.get(), 1), 0);
  return fd;
}

}  // namespace corvane::testing
