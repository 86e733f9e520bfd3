// The workspace storage root that the storage field starts with.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "recover/process_listing.h"

namespace corvane::app {

// Environment variables by name. A variable that is absent is unset.
using Environment = std::map<std::string, std::string, std::less<>>;

// The variables of this process named in `names` that are set.
[[nodiscard]] Environment process_environment(std::span<const std::string_view> names);

// What default_storage works from; each member left empty means "this computer's":
// the running operating system, this process's environment, recover::home_directory().
struct StorageDefaults {
  std::optional<recover::OperatingSystem> system = std::nullopt;
  std::optional<Environment> environment = std::nullopt;
  std::optional<std::string> home = std::nullopt;
};

// The default workspace storage root. Pure path arithmetic with the separator of
// the operating system: it never examines, lists or opens the result.
//   Windows   APPDATA\Code\User\workspaceStorage; empty when APPDATA is unset or empty
//   macOS     HOME/Library/Application Support/Code/User/workspaceStorage
//   others    HOME/.config/Code/User/workspaceStorage
// On macOS and the others, an empty home directory gives the empty text.
[[nodiscard]] std::string default_storage(const StorageDefaults& given = {});

}  // namespace corvane::app
