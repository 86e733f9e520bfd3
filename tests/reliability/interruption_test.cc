// Holding the termination signals off around a write, with real signals sent to
// this thread. What outlives a test (a signal's default effect, a hold for the rest
// of the program) runs in a death-test child.
#include "recover/platform/interruption.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>
#include <string>

namespace corvane::recover {
namespace {

class InterruptionTest : public ::testing::TestWithParam<int> {
 protected:
  // Sends the case's signal to this thread.
  void send() const { ASSERT_EQ(::pthread_kill(::pthread_self(), GetParam()), 0); }
};

TEST_P(InterruptionTest, AFailedWriteWithAPendingSignalIsInterruptedAndTakesIt) {
  // The write fails in its own way once the signal is pending: the failure that
  // reaches the caller is the interruption, and the signal is gone.
  EXPECT_THROW(run_uninterrupted([&](const SignalHold&) {
                 send();
                 throw std::runtime_error("disk full");
               }),
               Interrupted);
  EXPECT_FALSE(termination_pending());
}

TEST_P(InterruptionTest, CheckThrowsOnlyOnceASignalIsPending) {
  bool checked_before = false;
  try {
    run_uninterrupted([&](const SignalHold& hold) {
      hold.check();
      checked_before = true;
      send();
      hold.check();
      ADD_FAILURE() << "check() let a pending signal pass";
    });
    ADD_FAILURE() << "the write was not interrupted";
  } catch (const Interrupted& interrupted) {
    EXPECT_STREQ(interrupted.what(), "Recovery interrupted; no changes made.");
  }
  EXPECT_TRUE(checked_before);
  EXPECT_FALSE(termination_pending());
}

TEST_P(InterruptionTest, ASignalAfterTheCommitLetsTheWriteComplete) {
  const int result = run_uninterrupted([&](const SignalHold&) {
    send();
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_FALSE(termination_pending());
}

TEST_P(InterruptionTest, AFailureWithoutASignalPassesUnchanged) {
  EXPECT_THROW(run_uninterrupted([](const SignalHold&) { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_THROW(run_uninterrupted([](const SignalHold&) { throw RecoveryError("Refused."); }),
               RecoveryError);
}

TEST_P(InterruptionTest, AnEarlierHolderKeepsItsSignal) {
  // As in the window, whose threads hold the signals from the start: the write
  // rolls back, and the signal stays for the holder to act on.
  const SignalHold earlier;
  EXPECT_THROW(run_uninterrupted([&](const SignalHold& hold) {
                 send();
                 hold.check();
               }),
               Interrupted);
  EXPECT_TRUE(termination_pending());
  run_uninterrupted([&](const SignalHold&) {});
  EXPECT_TRUE(termination_pending()) << "a completed write took the holder's signal";
  earlier.take_pending();
  EXPECT_FALSE(termination_pending());
}

TEST_P(InterruptionTest, OutsideAWriteASignalHasItsDefaultEffect) {
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        run_uninterrupted([](const SignalHold&) {});
        ::raise(signal);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(signal), "");
}

TEST_P(InterruptionTest, AHeldProgramEndsByItsPendingSignal) {
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        hold_termination_signals();
        ::raise(signal);
        if (!termination_pending()) std::_Exit(2);
        end_by_pending_signal();
        std::_Exit(0);
      },
      ::testing::KilledBySignal(signal), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptionTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                           return std::string(sigabbrev_np(param_info.param));
                         });

}  // namespace
}  // namespace corvane::recover
