// Holding the termination signals off around a write, with real signals sent to
// this thread. What outlives a test (a signal's default effect, a hold for the rest
// of the program, a changed disposition) runs in a death-test child.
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

TEST_P(InterruptionTest, ASignalIgnoredWhenTheHoldBeginsNeverInterrupts) {
  // As under nohup, or in a background job of a non-interactive shell.
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        static_cast<void>(::signal(signal, SIG_IGN));
        run_uninterrupted([&](const SignalHold& hold) {
          ::raise(signal);
          hold.check();
        });
        std::_Exit(termination_pending() ? 2 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_P(InterruptionTest, AnIgnoredSignalThatIsPendingAnywayIsDiscarded) {
  // Blocked by whoever started the program and ignored: Linux keeps it pending.
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        static_cast<void>(::pthread_sigmask(SIG_BLOCK, &one, nullptr));
        static_cast<void>(::signal(signal, SIG_IGN));
        ::raise(signal);
        sigset_t pending;
        static_cast<void>(::sigpending(&pending));
        if (sigismember(&pending, signal) != 1) std::_Exit(3);
        run_uninterrupted([](const SignalHold& hold) { hold.check(); });
        if (termination_pending()) std::_Exit(2);
        static_cast<void>(::sigpending(&pending));
        std::_Exit(sigismember(&pending, signal) == 1 ? 4 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_P(InterruptionTest, EndingByAPendingSignalGivesItsDefaultActionBack) {
  // Whatever handler the signal had, the program dies by it.
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        struct sigaction noted {};
        noted.sa_handler = +[](int) {};
        sigemptyset(&noted.sa_mask);
        static_cast<void>(::sigaction(signal, &noted, nullptr));
        hold_termination_signals();
        ::raise(signal);
        end_by_pending_signal();
        std::_Exit(0);
      },
      ::testing::KilledBySignal(signal), "");
}

TEST_P(InterruptionTest, WithoutAPendingSignalTheProgramGoesOn) {
  EXPECT_EXIT(
      {
        hold_termination_signals();
        end_by_pending_signal();
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptionTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                           return std::string(sigabbrev_np(param_info.param));
                         });

}  // namespace
}  // namespace corvane::recover
