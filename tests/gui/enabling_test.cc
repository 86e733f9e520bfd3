/*
 * Checks enabling_rule, which turns the window's ready, busy, plan, rollback-token and
 * operating-system inputs into which controls are enabled. While a job is busy, nothing is
 * enabled. Otherwise retry stays on and the other controls follow readiness. Apply and undo also
 * need a loaded plan or token, and apply is never on for Windows.
 */
#include "gui/model/enabling.h"

#include <gtest/gtest.h>

namespace corvane::gui {
namespace {

using recover::OperatingSystem;

// Takes its arguments in the order ready, busy, plan, token. The system defaults to Linux, so only
// the Windows case has to name one.
ControlInputs inputs(bool ready, bool busy, bool plan, bool token,
                     OperatingSystem system = OperatingSystem::Linux) {
  return ControlInputs{
      .ready = ready, .busy = busy, .has_plan = plan, .has_rollback = token, .system = system};
}

TEST(EnablingRule, AtStartOnlyRetryIsEnabled) {
  EXPECT_EQ(enabling_rule(inputs(false, false, false, false)),
            (ControlStates{.controls = false, .retry = true, .apply = false, .rollback = false}));
}

TEST(EnablingRule, ReadyEnablesTheControlsButNotApplyOrUndoWithoutPlanOrToken) {
  EXPECT_EQ(enabling_rule(inputs(true, false, false, false)),
            (ControlStates{.controls = true, .retry = true, .apply = false, .rollback = false}));
}

TEST(EnablingRule, PlanEnablesApplyAndTokenEnablesUndo) {
  EXPECT_EQ(enabling_rule(inputs(true, false, true, true)),
            (ControlStates{.controls = true, .retry = true, .apply = true, .rollback = true}));
}

TEST(EnablingRule, BusyDisablesEverythingIncludingRetry) {
  for (const bool ready : {false, true}) {
    // Both ready values must give a default ControlStates, so being busy outranks being ready.
    EXPECT_EQ(enabling_rule(inputs(ready, true, true, true)), ControlStates{});
  }
}

TEST(EnablingRule, NotReadyKeepsApplyAndUndoDisabledWhateverIsLoaded) {
  EXPECT_EQ(enabling_rule(inputs(false, false, true, true)),
            (ControlStates{.controls = false, .retry = true, .apply = false, .rollback = false}));
}

TEST(EnablingRule, WindowsNeverEnablesApply) {
  const ControlStates states =
      enabling_rule(inputs(true, false, true, true, OperatingSystem::Windows));
  EXPECT_TRUE(states.controls);
  EXPECT_FALSE(states.apply);
  EXPECT_TRUE(states.rollback);
}

}  // namespace
}  // namespace corvane::gui
