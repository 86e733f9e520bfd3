// Whether the display that the environment names can be reached, checked before
// any Qt code runs: Qt ends the process when its platform plugin cannot connect,
// so an unreachable display must be caught here to keep the one-line refusal.
#pragma once

#include <string_view>

#include "app/default_storage.h"

namespace corvane::gui {

// The variables display_reachable reads.
inline constexpr std::string_view DISPLAY_PROBE_VARIABLES[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"};

// True when a graphical desktop named by `environment` accepts a connection:
//   QT_QPA_PLATFORM set    an explicitly chosen Qt platform is trusted as it is;
//   WAYLAND_DISPLAY        its socket (absolute, or inside XDG_RUNTIME_DIR);
//   DISPLAY                a local X server's socket ("[unix]:N[.S]"), in the
//                          abstract namespace or under /tmp/.X11-unix, or a
//                          remote one's TCP port 6000 + N, waited for at most
//                          two seconds.
// Each probe only connects and closes; nothing is sent.
[[nodiscard]] bool display_reachable(const app::Environment& environment);

}  // namespace corvane::gui
