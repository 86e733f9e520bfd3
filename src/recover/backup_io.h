// File helpers shared by the backup writer and the backup readers: bounded reads
// and streaming digests of files opened without following links.
//
// File-system failures are std::system_error without a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "recover/platform/file_io.h"

namespace corvane::recover {

// The whole content of the regular file `path`, or none when it holds more than
// `limit` bytes. The last component is not followed; anything but a regular file is
// refused with "Expected a regular file."; a file whose size changes while it is
// read fails with std::system_error (EIO).
[[nodiscard]] std::optional<std::string> read_limited(const std::filesystem::path& path,
                                                      std::size_t limit);

// True when the regular file `path` (a workspace.json) holds at most
// MAX_WORKSPACE_JSON_BYTES and its digest() is `expected`. A larger file cannot
// match: identity() never digests one.
[[nodiscard]] bool metadata_digest_is(const std::filesystem::path& path, std::string_view expected);

// digest() of the whole content of the regular file `path`, read in chunks without
// holding it in memory. The last component is not followed.
[[nodiscard]] std::string digest_file(const std::filesystem::path& path);

// digest_file() of a file of at most `limit` bytes, its size taken from the open
// file before anything is read; nothing for a larger one, of which nothing is read.
[[nodiscard]] std::optional<std::string> digest_file_within(const std::filesystem::path& path,
                                                            std::uint64_t limit);

}  // namespace corvane::recover
