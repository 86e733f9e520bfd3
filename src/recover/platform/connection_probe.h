// Whether a server accepts a stream connection, found by connecting and closing at
// once: nothing is sent or read. The window asks it of the display servers that
// the environment names, before any of its toolkit's code runs.
//
// POSIX only: on Windows the window does not run, and no display is probed.
#pragma once

#ifndef _WIN32

#include <chrono>
#include <string>
#include <string_view>

namespace corvane::recover {

// True when a stream socket of the local (UNIX) family at `path` accepts a
// connection; `abstract` names one of Linux's abstract namespace (no file; other
// systems have none, so it is never found there). A path too long for a socket
// address is not found. The connect never blocks: a server whose queue of pending
// connections is full is there all the same.
[[nodiscard]] bool local_socket_accepts(std::string_view path, bool abstract);

// True when a TCP connection to `port` of `host` (a name or a numeric address;
// every address it resolves to is tried in turn) is accepted within `wait` for
// each address.
[[nodiscard]] bool tcp_port_accepts(const std::string& host, int port,
                                    std::chrono::milliseconds wait);

}  // namespace corvane::recover

#endif  // _WIN32
