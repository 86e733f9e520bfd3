// The termination signals held off through the thread's signal mask: a signal
// that arrives meanwhile stays pending, visible to sigpending() and taken by a
// wait for it, with no handler installed.
#include "recover/platform/interruption.h"

#include <array>
#include <system_error>

namespace corvane::recover {

namespace {

constexpr std::array<int, 4> TERMINATION_SIGNALS{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

[[nodiscard]] sigset_t termination_set() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : TERMINATION_SIGNALS) sigaddset(&set, signal);
  return set;
}

// The signals pending for the calling thread or the whole process.
[[nodiscard]] sigset_t pending_set() noexcept {
  sigset_t pending;
  sigemptyset(&pending);
  static_cast<void>(::sigpending(&pending));
  return pending;
}

void change_mask(int how, sigset_t* earlier) {
  const sigset_t signals = termination_set();
  const int error = ::pthread_sigmask(how, &signals, earlier);
  if (error != 0) throw std::system_error(error, std::generic_category(), "signal mask");
}

// Removes the pending `signal`, which the calling thread holds off.
void take(int signal) noexcept {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
#ifdef __linux__
  // A zero timeout: should another thread have taken it meanwhile, nothing waits.
  const timespec no_wait{};
  static_cast<void>(::sigtimedwait(&one, nullptr, &no_wait));
#else
  // Pending and held off by every thread of the program, so it is still there:
  // sigwait() returns at once.
  int taken = 0;
  static_cast<void>(::sigwait(&one, &taken));
#endif
}

}  // namespace

SignalHold::SignalHold() { change_mask(SIG_BLOCK, &earlier_); }

SignalHold::~SignalHold() { static_cast<void>(::pthread_sigmask(SIG_SETMASK, &earlier_, nullptr)); }

void SignalHold::check() const {
  if (pending()) throw Interrupted();
}

bool SignalHold::pending() const noexcept { return termination_pending(); }

void SignalHold::take_pending() const noexcept {
  const sigset_t pending = pending_set();
  for (const int signal : TERMINATION_SIGNALS) {
    if (sigismember(&pending, signal) == 1 && sigismember(&earlier_, signal) != 1) take(signal);
  }
}

void hold_termination_signals() { change_mask(SIG_BLOCK, nullptr); }

bool termination_pending() noexcept {
  const sigset_t pending = pending_set();
  for (const int signal : TERMINATION_SIGNALS) {
    if (sigismember(&pending, signal) == 1) return true;
  }
  return false;
}

void end_by_pending_signal() noexcept {
  const sigset_t signals = termination_set();
  // A pending signal that the mask lets through is delivered before
  // pthread_sigmask() returns.
  static_cast<void>(::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr));
  static_cast<void>(::pthread_sigmask(SIG_BLOCK, &signals, nullptr));
}

}  // namespace corvane::recover
