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
// A signal that is ignored when a hold begins (SIGHUP under nohup, SIGINT and
// SIGQUIT in a background job of a non-interactive shell) is neither held nor
// counted: it stays ignored and never interrupts a write. The choice is made per
// signal from its disposition each time a hold begins or a signal is looked for;
// one that is pending all the same (blocked by the parent) is discarded.
//
// What becomes of the signal then depends on who held it off first:
//  - The write's own hold, in a thread that did not hold the signal before: the
//    signal is taken. After a rollback the caller sees Interrupted and reports
//    INTERRUPTED; after a COMMIT that returned, the write is complete and the
//    caller reports its success.
//  - A thread that already held it off: the signal stays pending for that holder.
//    The command lines hold the signals from before a write until the program
//    ends: they print what the write came to, then, when it did not commit, end by
//    the signal (end_by_pending_signal()) so that a calling shell sees them killed
//    by it and stops; after a COMMIT they exit normally, the signal unanswered, so
//    that the caller sees the success it was told. Every thread of the window holds
//    the signals from its start, and the window ends by a pending one once no
//    write runs.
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

// The termination signals that are not ignored held off in the calling thread for
// the object's life. Must be destroyed on the thread that made it.
class SignalHold {
 public:
  SignalHold();
  // Restores the thread's earlier signal mask. A signal still pending that the
  // thread did not hold off before is delivered then, with its usual effect.
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

  // Throws Interrupted when a termination signal that is not ignored is pending.
  void check() const;
  [[nodiscard]] bool pending() const noexcept;
  // Takes every pending termination signal that the thread did not hold off
  // before this hold, and every ignored one; leaves the others pending for their
  // holder.
  void take_pending() const noexcept;

 private:
#ifndef _WIN32
  sigset_t earlier_{};
#else
  bool outermost_ = false;  // no hold of the program was active when it began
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
// starts afterwards, for the rest of the program. The window calls it first; the
// command lines call it before a write and keep it until the program ends.
void hold_termination_signals();

// Whether a termination signal that is not ignored is pending for the calling
// thread or the process.
[[nodiscard]] bool termination_pending() noexcept;

// Ends the program by a pending termination signal: gives the signal its default
// disposition back and lets it through in the calling thread, so that the program
// dies by it as it would have without the hold. Returns, with the signals held off
// again, when none is pending.
void end_by_pending_signal() noexcept;

// SIGPIPE ignored for the rest of the program: a write to a pipe whose reader has
// gone fails with EPIPE, for the writer to report, instead of ending the program.
// Programs started later get the default action back (run_command()). Nothing on
// Windows, which has no such signal.
void ignore_broken_pipe();

}  // namespace corvane::recover
