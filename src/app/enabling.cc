/*
 * Derives each control group's state from one snapshot of window state, keeping nothing between
 * calls.
 */
#include "app/enabling.h"

namespace corvane::app {

ControlStates enabling_rule(const ControlInputs& inputs) {
  const bool enabled = inputs.ready && !inputs.busy;
  return ControlStates{
      .controls = enabled,
      .retry = !inputs.busy,
      .apply = enabled && inputs.has_plan && inputs.system != recover::OperatingSystem::Windows,
      .rollback = enabled && inputs.has_rollback,
      .preview = enabled && !inputs.folder_refused,
  };
}

}  // namespace corvane::app
