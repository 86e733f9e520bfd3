// The one entry point of the Qt view library, as the Qt-free program that loads it
// with dlopen finds and calls it. Nothing here includes Qt.
#pragma once

namespace corvane::gui {

// The name of the entry point. (The library's file name, which depends on the
// system, is VIEW_LIBRARY of gui/startup.h.)
inline constexpr const char* VIEW_ENTRY = "corvane_recovery_view_run";
// The entry point: runs the window with `storage_root` as the storage field's
// first value until the window is closed; returns the exit status.
using ViewEntry = int (*)(const char* storage_root);

}  // namespace corvane::gui
