// The home directory of the user this process runs as.
#pragma once

#include <string>

namespace corvane::recover {

// The user database's home directory for the real user id; empty when there is
// none or it cannot be read. Empty on Windows, where the data root is found through
// APPDATA instead.
[[nodiscard]] std::string home_directory();

}  // namespace corvane::recover
