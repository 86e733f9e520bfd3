#include "recover/platform/file_status.h"

#include <algorithm>

namespace corvane::recover {

namespace {

constexpr std::size_t READ_CHUNK = std::size_t{64} << 10;

}  // namespace

std::string ReadOnlyFile::read_up_to(std::size_t limit) const {
  std::string bytes;
  // Each pass reads at least one byte or ends the loop, so it runs at most
  // `limit` times.
  while (bytes.size() < limit) {
    const std::size_t have = bytes.size();
    bytes.resize(have + std::min(limit - have, READ_CHUNK));
    const std::size_t got = read_some(
        std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + have, bytes.size() - have));
    bytes.resize(have + got);
    if (got == 0) break;
  }
  return bytes;
}

}  // namespace corvane::recover
