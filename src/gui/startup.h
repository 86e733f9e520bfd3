// What the program start needs before any Qt code runs: the two one-line refusals,
// the test for a graphical desktop and where the Qt view library is found.
//
// The program itself never links Qt. It loads VIEW_LIBRARY (which does) from the
// directory of its own executable and calls VIEW_ENTRY in it.
#pragma once

// The build names the view library's file as this system names shared libraries
// (CMake's CMAKE_SHARED_LIBRARY_PREFIX and CMAKE_SHARED_LIBRARY_SUFFIX).
#ifndef CORVANE_VIEW_LIBRARY
#error "CORVANE_VIEW_LIBRARY must name the view library's file (set by src/gui/CMakeLists.txt)"
#endif

#include <filesystem>
#include <string_view>

#include "app/default_storage.h"
#include "gui/view/entry.h"

namespace corvane::gui {

// The file name of the view library: "libcorvane_recovery_view.so" on Linux.
inline constexpr const char* VIEW_LIBRARY = CORVANE_VIEW_LIBRARY;

// Printed on standard output, each as the one line of a start that ends with exit
// status 1 before anything was scanned.
inline constexpr std::string_view TOOLKIT_UNAVAILABLE =
    "The Qt 6 toolkit is unavailable: a runtime with Qt 6 support is needed to run "
    "corvane-recovery. Nothing was scanned.";
inline constexpr std::string_view DESKTOP_REQUIRED =
    "A graphical desktop is required to run corvane-recovery. Nothing was scanned.";

// The variables that show a graphical desktop can be reached: some windowing system
// or an explicitly chosen Qt platform.
inline constexpr std::string_view DISPLAY_VARIABLES[] = {"DISPLAY", "WAYLAND_DISPLAY",
                                                         "QT_QPA_PLATFORM"};

// True when one of DISPLAY_VARIABLES is set to a non-empty value in `environment`.
[[nodiscard]] bool has_graphical_desktop(const app::Environment& environment);

// VIEW_LIBRARY in the directory of this process's executable; empty when that
// directory cannot be found.
[[nodiscard]] std::filesystem::path view_library_path();

}  // namespace corvane::gui
