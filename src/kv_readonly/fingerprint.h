// The fingerprint of a KV store: the SHA-256 of every file's content.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace corvane::kv_readonly {

// File name -> 64 lower-case hexadecimal characters, for every file of the store
// directory `root`, in ascending (plain character) order of name. The directory
// is listed again after the reads and must be unchanged ("LevelDB source
// changed."). RecoveryError sentences pass out unchanged; any other failure (a
// missing directory, a failed read) becomes "Cannot fingerprint LevelDB source.".
[[nodiscard]] std::map<std::string, std::string> store_fingerprint(
    const std::filesystem::path& root);

// As above, calling `before_second_listing` after the reads and before the
// directory is listed again. A seam for tests, which change the store there.
[[nodiscard]] std::map<std::string, std::string> store_fingerprint(
    const std::filesystem::path& root, const std::function<void()>& before_second_listing);

}  // namespace corvane::kv_readonly
