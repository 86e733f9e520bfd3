// The enabling rule: which controls of the window accept input in each state.
#pragma once

#include "recover/process_listing.h"

namespace corvane::app {

struct ControlInputs {
  bool ready = false;         // the closed-editor check passed and no job failed since
  bool busy = false;          // a job runs
  bool has_plan = false;      // a reviewed recovery plan exists
  bool has_rollback = false;  // an undo token exists
  recover::OperatingSystem system = recover::current_operating_system();
  bool folder_refused = false;  // the backup folder field names a folder that cannot be used
};

// Enabled (true) or disabled (false), per control group. The help button is not
// here: it is never disabled.
struct ControlStates {
  bool controls = false;  // every entry, button, check box and list of steps 2 to 4
  bool retry = false;     // "Check VS Code closed / Retry"
  bool apply = false;     // "Back up and recover…", overriding `controls`
  bool rollback = false;  // "Undo recovery…", overriding `controls`
  bool preview = false;   // "Review recovery plan", overriding `controls`

  friend bool operator==(const ControlStates&, const ControlStates&) = default;
};

// Controls are enabled when ready and not busy; Retry whenever not busy; review
// only when enabled and the backup folder is not refused; apply only when enabled
// with a plan and not on Windows; undo only when enabled with a token.
[[nodiscard]] ControlStates enabling_rule(const ControlInputs& inputs);

}  // namespace corvane::app
