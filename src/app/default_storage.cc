/*
 * Builds the default workspace storage root from an operating system, an environment map and a
 * home directory. Each is taken from StorageDefaults, or from the running process when it is
 * absent. Windows reads only APPDATA and the others only the home directory. The result is joined
 * text only.
 */
#include "app/default_storage.h"

#include <initializer_list>
#include <optional>
#include <utility>

#include "recover/platform/home_directory.h"
#include "recover/platform/program_environment.h"

namespace corvane::app {

namespace {

using recover::OperatingSystem;

// `base` followed by `parts`, each joined with `separator` (no doubled separator
// after a base that already ends with one).
std::string join(std::string base, std::initializer_list<std::string_view> parts, char separator) {
  // A separator goes before each part unless the text so far already ends with one, so a home of
  // "/home/u/" gives "/home/u/.config/Code/...". An empty base would start with the separator, but
  // the callers return before joining an empty base.
  for (const std::string_view part : parts) {
    if (base.empty() || base.back() != separator) base.push_back(separator);
    base.append(part);
  }
  return base;
}

}  // namespace

Environment process_environment(std::span<const std::string_view> names) {
  Environment environment;
  // Only variables that are set get an entry, so an unset name is missing from the map rather than
  // mapped to empty text.
  for (const std::string_view name : names) {
    if (std::optional<std::string> value = recover::environment_variable(name)) {
      environment.emplace(std::string(name), std::move(*value));
    }
  }
  return environment;
}

std::string default_storage(const StorageDefaults& given) {
  // A given system takes precedence over the running one, so any platform's layout can be computed
  // on any machine.
  const OperatingSystem system = given.system.value_or(recover::current_operating_system());
  if (system == OperatingSystem::Windows) {
    static constexpr std::string_view NAMES[] = {"APPDATA"};
    const Environment environment =
        given.environment.has_value() ? *given.environment : process_environment(NAMES);
    const auto appdata = environment.find("APPDATA");
    // A missing APPDATA and an empty APPDATA both give the empty text.
    if (appdata == environment.end() || appdata->second.empty()) return {};
    return join(appdata->second, {"Code", "User", "workspaceStorage"}, '\\');
  }
  const std::string home = given.home.has_value() ? *given.home : recover::home_directory();
  if (home.empty()) return {};
  if (system == OperatingSystem::MacOS) {
    return join(home, {"Library", "Application Support", "Code", "User", "workspaceStorage"}, '/');
  }
  return join(home, {".config", "Code", "User", "workspaceStorage"}, '/');
}

}  // namespace corvane::app
