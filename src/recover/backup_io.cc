#include "recover/backup_io.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "recover/digest.h"
#include "recover/errors.h"
#include "recover/workspace_paths.h"

namespace corvane::recover {

namespace fs = std::filesystem;

#ifndef _WIN32

namespace {

constexpr const char* NOT_REGULAR = "Expected a regular file.";
constexpr std::size_t CHUNK = std::size_t{1} << 20;
// A read that keeps being interrupted is a failure, not a reason to spin.
constexpr int MAX_INTERRUPTIONS = 64;

[[nodiscard]] struct stat regular_status(const UniqueFd& fd) {
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) fail_errno(errno, "fstat");
  require(S_ISREG(status.st_mode), NOT_REGULAR);
  return status;
}

// pread() of up to `size` bytes at `offset`, retrying a bounded number of
// interruptions; 0 means end of file.
[[nodiscard]] std::size_t read_at(const UniqueFd& fd, unsigned char* buffer, std::size_t size,
                                  off_t offset) {
  for (int attempt = 0; attempt <= MAX_INTERRUPTIONS; ++attempt) {
    const ssize_t got = ::pread(fd.get(), buffer, size, offset);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) fail_errno(errno, "pread");
  }
  fail_errno(EINTR, "pread");
}

}  // namespace

std::string digest_fd(const UniqueFd& fd) {
  const struct stat status = regular_status(fd);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  std::vector<unsigned char> buffer(CHUNK);
  Sha256Stream sha;
  std::uint64_t done = 0;
  // Each pass reads at least one byte or ends, so size / CHUNK + 2 passes suffice
  // for a file of the size taken above.
  const std::uint64_t max_passes = size / CHUNK + 2;
  for (std::uint64_t pass = 0; pass < max_passes; ++pass) {
    const std::size_t got = read_at(fd, buffer.data(), buffer.size(), static_cast<off_t>(done));
    if (got == 0) break;
    sha.update(std::span(buffer).first(got));
    done += got;
  }
  // Also catches a file that kept growing past the last pass.
  if (done != size || read_at(fd, buffer.data(), 1, static_cast<off_t>(done)) != 0) {
    fail_errno(EIO, "file size changed while read");
  }
  return sha.hex_digest();
}

std::optional<std::string> read_limited(const fs::path& path, std::size_t limit) {
  const UniqueFd fd = open_no_follow(path, O_RDONLY);
  const struct stat status = regular_status(fd);
  if (static_cast<std::uint64_t>(status.st_size) > limit) return std::nullopt;
  const auto size = static_cast<std::size_t>(status.st_size);
  // Room for one byte more than the size shows a file that grew meanwhile.
  std::string bytes(size + 1, '\0');
  std::size_t have = 0;
  // Each pass reads at least one byte or ends.
  for (std::size_t pass = 0; pass <= bytes.size() && have < bytes.size(); ++pass) {
    const std::size_t got = read_at(fd, reinterpret_cast<unsigned char*>(bytes.data() + have),
                                    bytes.size() - have, static_cast<off_t>(have));
    if (got == 0) break;
    have += got;
  }
  if (have != size) fail_errno(EIO, "file size changed while read");
  bytes.resize(size);
  return bytes;
}

std::string digest_file(const fs::path& path) { return digest_fd(open_no_follow(path, O_RDONLY)); }

bool metadata_digest_is(const fs::path& path, std::string_view expected) {
  const std::optional<std::string> bytes = read_limited(path, MAX_WORKSPACE_JSON_BYTES);
  return bytes && digest(*bytes) == expected;
}

#else  // _WIN32

std::optional<std::string> read_limited(const fs::path&, std::size_t) {
  fail_errno(ENOSYS, "read_limited");
}

std::string digest_file(const fs::path&) { fail_errno(ENOSYS, "digest_file"); }

bool metadata_digest_is(const fs::path&, std::string_view) {
  fail_errno(ENOSYS, "metadata_digest_is");
}

#endif  // _WIN32

}  // namespace corvane::recover
