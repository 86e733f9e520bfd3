// Write transactions that a termination signal cannot cut in half.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl-C, a closed terminal, a service stop,
// Ctrl-\) end a program at once by default. Ended in the middle of a write, a
// program leaves state.vscdb whole only together with its rollback journal, which
// a sync tool or a user may then separate from it. run_uninterrupted() holds those
// signals off in the calling thread while one write runs. The write calls check()
// between its steps and before COMMIT; on a pending signal it throws Interrupted,
// so its transaction rolls back and its connection closes while the signal waits.
//
// What becomes of the signal then depends on who held it off first:
//  - The write's own hold, in a thread that did not hold the signal before (the
//    command lines): the signal is taken. After a rollback the caller sees
//    Interrupted and reports INTERRUPTED; after a COMMIT that returned, the write
//    is complete and the caller reports its success.
//  - A thread that already held it off (every thread of the window, which holds
//    the signals from its start): the signal stays pending, and the window ends
//    by it once no write runs (end_by_pending_signal()).
//
// No signal handler is installed: nothing runs inside one.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

#include <type_traits>
#include <utility>

#include "recover/base/errors.h"

namespace corvane::recover {

inline constexpr const char* INTERRUPTED = "Recovery interrupted; no changes made.";

// A write ended by a termination signal before its COMMIT: rolled back.
class Interrupted : public RecoveryError {
 public:
  Interrupted() : RecoveryError(INTERRUPTED) {}
};

// The termination signals held off in the calling thread for the object's life.
// Must be destroyed on the thread that made it.
class SignalHold {
 public:
  SignalHold();
  // Restores the thread's earlier signal mask. A signal still pending that the
  // thread did not hold off before is delivered then, with its usual effect.
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

  // Throws Interrupted when a termination signal is pending.
  void check() const;
  [[nodiscard]] bool pending() const noexcept;
  // Takes every pending termination signal that the thread did not hold off
  // before this hold; leaves the others pending for their holder.
  void take_pending() const noexcept;

 private:
#ifndef _WIN32
  sigset_t earlier_{};
#endif
};

// Runs `write(hold)` with the termination signals held off. When the write fails
// while one is pending, its locals (the transaction, the connection) are gone and
// Interrupted replaces its failure, whatever that was. When the write returns, a
// signal still pending came after its COMMIT and is taken as take_pending() says.
template <class Write>
auto run_uninterrupted(Write&& write) -> std::invoke_result_t<Write&, const SignalHold&> {
  using Result = std::invoke_result_t<Write&, const SignalHold&>;
  const SignalHold hold;
  try {
    if constexpr (std::is_void_v<Result>) {
      write(hold);
      hold.take_pending();
    } else {
      Result result = write(hold);
      hold.take_pending();
      return result;
    }
  } catch (...) {
    if (!hold.pending()) throw;
    hold.take_pending();
    throw Interrupted();
  }
}

// Holds the termination signals off in the calling thread and in every thread it
// starts afterwards, for the rest of the program. The window calls it first.
void hold_termination_signals();

// Whether a termination signal is pending for the calling thread or the process.
[[nodiscard]] bool termination_pending() noexcept;

// Lets the pending termination signals through in the calling thread, so that the
// program ends by them as it would have without the hold, then holds them off
// again (for a signal whose effect is not to end the program).
void end_by_pending_signal() noexcept;

}  // namespace corvane::recover
