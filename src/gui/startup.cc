#include "gui/startup.h"

#include <system_error>

namespace corvane::gui {

bool has_graphical_desktop(const app::Environment& environment) {
  for (const std::string_view name : DISPLAY_VARIABLES) {
    const auto found = environment.find(name);
    if (found != environment.end() && !found->second.empty()) return true;
  }
  return false;
}

std::filesystem::path view_library_path() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.has_parent_path()) return {};
  return executable.parent_path() / VIEW_LIBRARY;
}

}  // namespace corvane::gui
