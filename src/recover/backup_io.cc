#include "recover/backup_io.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/platform/file_io.h"
#include "recover/platform/file_status.h"
#include "recover/workspace_paths.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOT_REGULAR = "Expected a regular file.";

}  // namespace

namespace {

constexpr std::size_t FILE_CHUNK = std::size_t{1} << 20;

// The open file's status, which must describe a regular file.
[[nodiscard]] FileStatus regular_file_status(const ReadOnlyFile& file) {
  const FileStatus status = file.status();
  require(status.kind == FileKind::Regular, NOT_REGULAR);
  return status;
}

}  // namespace

std::optional<std::string> read_limited(const fs::path& path, std::size_t limit) {
  const ReadOnlyFile file(path);
  const FileStatus status = regular_file_status(file);
  if (status.size > limit) return std::nullopt;
  const auto size = static_cast<std::size_t>(status.size);
  // Room for one byte more than the size shows a file that grew meanwhile.
  std::string bytes = file.read_up_to(size + 1);
  if (bytes.size() != size) fail_errno(EIO, "file size changed while read");
  return bytes;
}

std::string digest_file(const fs::path& path) {
  return *digest_file_within(path, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::string> digest_file_within(const fs::path& path, std::uint64_t limit) {
  const ReadOnlyFile file(path);
  const std::uint64_t size = regular_file_status(file).size;
  if (size > limit) return std::nullopt;
  std::vector<std::uint8_t> buffer(FILE_CHUNK);
  Sha256Stream sha;
  std::uint64_t done = 0;
  // Each pass reads at least one byte or ends, so size / FILE_CHUNK + 2 passes
  // suffice for a file of the size taken above.
  const std::uint64_t max_passes = size / FILE_CHUNK + 2;
  for (std::uint64_t pass = 0; pass < max_passes; ++pass) {
    const std::size_t got = file.read_some(buffer);
    if (got == 0) break;
    sha.update(std::span(buffer).first(got));
    done += got;
  }
  // Also catches a file that kept growing past the last pass.
  if (done != size || file.read_some(std::span(buffer).first(1)) != 0) {
    fail_errno(EIO, "file size changed while read");
  }
  return sha.hex_digest();
}

bool metadata_digest_is(const fs::path& path, std::string_view expected) {
  const std::optional<std::string> bytes = read_limited(path, MAX_WORKSPACE_JSON_BYTES);
  return bytes && digest(*bytes) == expected;
}

}  // namespace corvane::recover
