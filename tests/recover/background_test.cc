// Work run side by side is reported as though it had run in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "recover/platform/background.h"

namespace corvane::recover {
namespace {

// What side_by_side() gave: "done" or the message of what it threw.
std::string outcome(bool first_fails, bool second_fails, std::atomic<int>& ran) {
  try {
    side_by_side(
        [&] {
          ++ran;
          if (first_fails) throw std::runtime_error("first");
        },
        [&] {
          ++ran;
          if (second_fails) throw std::runtime_error("second");
        });
    return "done";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

TEST(SideBySide, ReportsTheFirstFailureInOrderAfterBothHaveRun) {
  struct Case {
    bool first_fails;
    bool second_fails;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {false, false, "done"},
      {true, false, "first"},
      {false, true, "second"},
      {true, true, "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected + (c.second_fails ? " (second fails)" : ""));
    std::atomic<int> ran = 0;
    EXPECT_EQ(outcome(c.first_fails, c.second_fails, ran), c.expected);
    EXPECT_EQ(ran.load(), 2);
  }
}

TEST(SideBySide, RunsBothAtOnce) {
  // The first waits for a sign that only the second gives: run one after the
  // other, the first would give up waiting.
  std::mutex mutex;
  std::condition_variable signalled;
  bool second_started = false;
  bool first_saw_second = false;
  side_by_side(
      [&] {
        std::unique_lock lock(mutex);
        first_saw_second =
            signalled.wait_for(lock, std::chrono::seconds(20), [&] { return second_started; });
      },
      [&] {
        const std::lock_guard lock(mutex);
        second_started = true;
        signalled.notify_all();
      });
  EXPECT_TRUE(first_saw_second);
}

}  // namespace
}  // namespace corvane::recover
