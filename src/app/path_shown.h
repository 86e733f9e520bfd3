// How a text shows a path to the person reading it: the window shows
// recover::path_text(), the terminal the path's own bytes quoted for a shell.
#pragma once

#include <filesystem>
#include <string>

namespace corvane::app {

using PathShown = std::string (*)(const std::filesystem::path& path);

}  // namespace corvane::app
