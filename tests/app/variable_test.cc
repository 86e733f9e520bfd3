/*
 * Checks Variable<T>: it starts with the value it was given, and each set calls every watcher in
 * the order they were added, even when the value did not change. A watcher may call set again from
 * inside the call, and a watcher added during a notification is first called on the next write.
 */
#include "app/variable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::app {
namespace {

TEST(Variable, StartsWithItsInitialValue) {
  const Variable<std::string> text("1000");
  EXPECT_EQ(text.get(), "1000");
}

TEST(Variable, EveryWriteNotifiesEveryWatcherInOrderAlsoWithoutChange) {
  Variable<std::string> text;
  std::vector<std::string> seen;
  text.watch([&](const std::string& value) { seen.push_back("first " + value); });
  text.watch([&](const std::string& value) { seen.push_back("second " + value); });
  text.set("a");
  text.set("a");
  EXPECT_EQ(seen, (std::vector<std::string>{"first a", "second a", "first a", "second a"}));
}

TEST(Variable, AWatcherMayWriteAgain) {
  Variable<bool> box(false);
  std::vector<bool> seen;
  box.watch([&](bool value) {
    seen.push_back(value);
    // The second set runs the watchers again with false, so seen records both values and the final
    // value is false.
    if (value) box.set(false);  // puts the applied setting back, as the filter does
  });
  box.set(true);
  EXPECT_FALSE(box.get());
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(Variable, AWatcherAddedDuringAWriteIsCalledFromTheNextWriteOn) {
  Variable<int> number(0);
  int late_calls = 0;
  bool added = false;
  number.watch([&](int) {
    if (!added) {
      added = true;
      // Adding a watcher during a notification must not extend the loop that is already running.
      number.watch([&](int) { ++late_calls; });
    }
  });
  number.set(1);
  EXPECT_EQ(late_calls, 0);
  number.set(2);
  EXPECT_EQ(late_calls, 1);
}

}  // namespace
}  // namespace corvane::app
