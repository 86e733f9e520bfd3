/*
 * Table-driven check of enabling_rule, which maps the window's situation to the set of enabled
 * controls. The inputs are readiness, busyness, whether a plan and a rollback token exist, the
 * operating system, and whether the backup folder was refused. Busy overrides everything, and not
 * ready leaves only Retry. Apply needs a plan and a non-Windows system, undo needs a token, and a
 * refused folder turns off only the review.
 */
#include "app/enabling.h"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

using enum recover::OperatingSystem;

TEST(EnablingRule, EnablesExactlyTheControlsOfEachState) {
  struct Case {
    const char* name;
    // The braced rows below fill the fields in this order, and an omitted folder_refused is
    // value-initialised to false.
    ControlInputs inputs;    // ready, busy, has_plan, has_rollback, system, folder_refused
    ControlStates expected;  // controls, retry, apply, rollback, preview
  };
  // Each row names the rule it proves. On Windows undo stays enabled even though apply does not.
  const Case cases[] = {
      {"at start only Retry is enabled",
       {false, false, false, false, Linux},
       {false, true, false, false, false}},
      {"ready enables the controls, but not apply or undo without a plan or token",
       {true, false, false, false, Linux},
       {true, true, false, false, true}},
      {"a plan enables apply and a token enables undo",
       {true, false, true, true, Linux},
       {true, true, true, true, true}},
      {"busy disables everything, Retry included, before the check",
       {false, true, true, true, Linux},
       {false, false, false, false, false}},
      {"busy disables everything, Retry included, when ready",
       {true, true, true, true, Linux},
       {false, false, false, false, false}},
      {"not ready keeps apply and undo disabled whatever is loaded",
       {false, false, true, true, Linux},
       {false, true, false, false, false}},
      {"Windows never enables apply",
       {true, false, true, true, Windows},
       {true, true, false, true, true}},
      {"a refused backup folder disables only the review",
       {true, false, true, true, Linux, true},
       {true, true, true, true, false}},
      {"a refused backup folder changes nothing while busy",
       {true, true, false, false, Linux, true},
       {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    // Tags any failing expectation with the row's name, which the loop would otherwise hide.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(enabling_rule(c.inputs), c.expected);
  }
}

}  // namespace
}  // namespace corvane::app
