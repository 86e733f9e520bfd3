// The termination requests of a Windows console (Ctrl+C, Ctrl+Break, the console
// closed, the user logging off, the system shutting down), held off while a write
// runs. Only the command line writes on Windows; it holds them from before the
// write until its result is printed, so a write's own hold is then nested.
//
// The console calls a control handler on a thread of its own and passes it nothing
// but the event, so the handler and the holds can only meet in the two flags
// below, the one state of this program that is not owned by an object.
//
// A process started with Ctrl+C ignored (a new process group, or a parent that
// called SetConsoleCtrlHandler(NULL, TRUE)) is never passed that event, so an
// ignored request cannot interrupt a write here either. A program ended by a
// request after a rollback exits with STATUS_CONTROL_C_EXIT, the status the
// console's default handling gives, which is what a calling script tests.

#include <windows.h>

#include <atomic>

#include "recover/platform/interruption.h"

namespace corvane::recover {

namespace {

std::atomic<int> active_holds{0};
std::atomic<bool> requested{false};

// The system ends the process once the handler of a close, log-off or shutdown
// event returns, and waits for it only a few seconds: a write in progress gets this
// long to roll back or commit.
constexpr int CLOSE_WAIT_STEPS = 40;
constexpr DWORD CLOSE_WAIT_STEP_MS = 100;

BOOL WINAPI note_request(DWORD event) {
  requested = true;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return active_holds > 0 ? TRUE : FALSE;
  for (int step = 0; step < CLOSE_WAIT_STEPS && active_holds > 0; ++step) {
    ::Sleep(CLOSE_WAIT_STEP_MS);
  }
  return FALSE;
}

void begin_hold() {
  if (active_holds++ == 0) {
    requested = false;
    static_cast<void>(::SetConsoleCtrlHandler(note_request, TRUE));
  }
}

}  // namespace

SignalHold::SignalHold() : outermost_(active_holds == 0) { begin_hold(); }

SignalHold::~SignalHold() {
  if (--active_holds == 0) static_cast<void>(::SetConsoleCtrlHandler(note_request, FALSE));
}

void SignalHold::check() const {
  if (pending()) throw Interrupted();
}

bool SignalHold::pending() const noexcept { return requested; }

void SignalHold::take_pending() const noexcept {
  // A request during a nested hold stays for the outer holder.
  if (outermost_) requested = false;
}

// Never released: the hold lasts until the program ends.
void hold_termination_signals() { begin_hold(); }

bool termination_pending() noexcept { return requested; }

void end_by_pending_signal() noexcept {
  if (requested) ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

void ignore_broken_pipe() {}

}  // namespace corvane::recover
