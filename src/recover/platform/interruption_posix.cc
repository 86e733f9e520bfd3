// The termination signals held off through the thread's signal mask: a signal
// that arrives meanwhile stays pending, visible to sigpending() and taken by a
// wait for it, with no handler installed.
//
// An ignored signal is left out of every mask: the kernel then drops it as it is
// sent. Linux queues a blocked signal even when its disposition is SIG_IGN, so
// holding an ignored one would turn "ignored" into "interrupts the write".
#include "recover/platform/interruption.h"

#include <array>
#include <cerrno>
#include <system_error>

namespace corvane::recover {

namespace {

constexpr std::array<int, 4> TERMINATION_SIGNALS{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

[[nodiscard]] bool ignored(int signal) noexcept {
  struct sigaction action {};
  if (::sigaction(signal, nullptr, &action) != 0) return false;
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// The termination signals that are not ignored now.
[[nodiscard]] sigset_t acted_on_set() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : TERMINATION_SIGNALS) {
    if (!ignored(signal)) sigaddset(&set, signal);
  }
  return set;
}

// The signals pending for the calling thread or the whole process.
[[nodiscard]] sigset_t pending_set() noexcept {
  sigset_t pending;
  sigemptyset(&pending);
  static_cast<void>(::sigpending(&pending));
  return pending;
}

void change_mask(int how, const sigset_t& signals, sigset_t* earlier) {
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

// Discards the pending termination signals that are ignored: blocked by whoever
// started the program, they would otherwise wait for ever and be counted.
void discard_ignored(const sigset_t& pending, const sigset_t& acted_on) noexcept {
  for (const int signal : TERMINATION_SIGNALS) {
    if (sigismember(&pending, signal) == 1 && sigismember(&acted_on, signal) != 1) take(signal);
  }
}

// The pending termination signals that are not ignored; the ignored ones are
// discarded on the way.
[[nodiscard]] sigset_t pending_acted_on() noexcept {
  const sigset_t pending = pending_set();
  const sigset_t acted_on = acted_on_set();
  discard_ignored(pending, acted_on);
  sigset_t result;
  sigemptyset(&result);
  for (const int signal : TERMINATION_SIGNALS) {
    if (sigismember(&pending, signal) == 1 && sigismember(&acted_on, signal) == 1) {
      sigaddset(&result, signal);
    }
  }
  return result;
}

[[nodiscard]] bool any_termination(const sigset_t& set) noexcept {
  for (const int signal : TERMINATION_SIGNALS) {
    if (sigismember(&set, signal) == 1) return true;
  }
  return false;
}

}  // namespace

SignalHold::SignalHold() { change_mask(SIG_BLOCK, acted_on_set(), &earlier_); }

SignalHold::~SignalHold() { static_cast<void>(::pthread_sigmask(SIG_SETMASK, &earlier_, nullptr)); }

void SignalHold::check() const {
  if (pending()) throw Interrupted();
}

bool SignalHold::pending() const noexcept { return termination_pending(); }

void SignalHold::take_pending() const noexcept {
  const sigset_t pending = pending_acted_on();
  for (const int signal : TERMINATION_SIGNALS) {
    if (sigismember(&pending, signal) == 1 && sigismember(&earlier_, signal) != 1) take(signal);
  }
}

void hold_termination_signals() { change_mask(SIG_BLOCK, acted_on_set(), nullptr); }

bool termination_pending() noexcept { return any_termination(pending_acted_on()); }

void end_by_pending_signal() noexcept {
  const sigset_t pending = pending_acted_on();
  if (!any_termination(pending)) return;
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (const int signal : TERMINATION_SIGNALS) {
    if (sigismember(&pending, signal) == 1) {
      static_cast<void>(::sigaction(signal, &default_action, nullptr));
    }
  }
  // A pending signal that the mask lets through is delivered before
  // pthread_sigmask() returns, and its default action ends the program.
  static_cast<void>(::pthread_sigmask(SIG_UNBLOCK, &pending, nullptr));
  static_cast<void>(::pthread_sigmask(SIG_BLOCK, &pending, nullptr));
}

void ignore_broken_pipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "SIGPIPE");
  }
}

}  // namespace corvane::recover
