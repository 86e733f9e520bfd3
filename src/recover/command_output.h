// How the two command lines end a write: what they print and the status they
// exit with, shared so that corvane-recover and corvane-quarantine agree.
//
// A write command holds the termination signals from before its write until the
// program ends (hold_for_write()), so nothing can end it between its COMMIT and its
// result line. Then:
//  - committed: the result on standard output and status 0, a signal that came
//    after the COMMIT left unanswered. When standard output cannot take the result
//    (a full disk, a closed pipe, a closed descriptor), the change still stands: the
//    result goes to standard error after CHANGED_UNREPORTED, with status
//    EXIT_UNREPORTED, never as a refusal;
//  - not committed: the interruption sentence or the refusal on standard error,
//    then end_by_refusal() ends the program by a pending termination signal (a
//    calling shell sees it killed by the signal, and stops) or returns the status.
#pragma once

#include <cstdio>
#include <string_view>

namespace corvane::recover {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_REFUSED = 1;
inline constexpr int EXIT_USAGE = 2;
// The change was made, but its result could not be written to standard output.
inline constexpr int EXIT_UNREPORTED = 3;

inline constexpr std::string_view CHANGED_UNREPORTED =
    "The change was made, but its result could not be written to standard output.";

// Before a write command starts its write: the termination signals held off for
// the rest of the program (hold_termination_signals()) and SIGPIPE ignored, so a
// reader that went away is a failed write of the result rather than the end of
// the program.
void hold_for_write();

// Writes the whole of `text` to `stream` and flushes it. False when any of it
// could not be written, the stream having failed before included.
[[nodiscard]] bool write_whole(std::FILE* stream, std::string_view text) noexcept;

// Prints `text`, the result of a write that committed, and returns the status to
// exit with: EXIT_DONE, or EXIT_UNREPORTED when standard output could not take it
// (then written to standard error after CHANGED_UNREPORTED).
[[nodiscard]] int report_committed(std::string_view text) noexcept;

// After a write command failed or was interrupted, its sentence printed: ends the
// program by a pending termination signal, else returns `status`.
[[nodiscard]] int end_by_refusal(int status) noexcept;

}  // namespace corvane::recover
