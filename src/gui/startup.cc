/*
 * The start checks that need no Qt: whether a desktop variable is set, and where the view library
 * lies.
 */
#include "gui/startup.h"

#include <optional>

#include "recover/platform/program_folder.h"

namespace corvane::gui {

bool has_graphical_desktop(const app::Environment& environment) {
  for (const std::string_view name : DISPLAY_VARIABLES) {
    const auto found = environment.find(name);
    // A variable set to an empty string counts as unset.
    if (found != environment.end() && !found->second.empty()) return true;
  }
  return false;
}

std::filesystem::path view_library_path() {
  const std::optional<std::filesystem::path> directory = recover::executable_directory();
  if (!directory) return {};
  return *directory / VIEW_LIBRARY;
}

}  // namespace corvane::gui
