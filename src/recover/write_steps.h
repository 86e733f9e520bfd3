// The one way a write transaction runs: its named steps under held-off
// termination signals, and the locked database it changes.
//
// run_write() holds SIGINT, SIGTERM, SIGHUP and SIGQUIT off for the whole write
// (run_uninterrupted()) and hands the write a WriteSteps, which it calls before
// each named step: the test hook of that step runs, then a pending signal
// interrupts the write there, so a write is only ever interrupted between steps.
// LockedDatabase is the writable connection inside "BEGIN IMMEDIATE" that the
// steps work on, rolled back unless committed and closed on every path.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "recover/platform/interruption.h"
#include "recover/state_db.h"
#include "recover/write_transaction.h"

namespace corvane::recover {

// What a write calls before each of its named steps. `Hooks` is a StepHooks of
// step_hooks.h; both references must outlive the object.
template <class Hooks>
class WriteSteps {
 public:
  WriteSteps(const Hooks& hooks, const SignalHold& hold) : hooks_(hooks), hold_(hold) {}

  // Calls the hook of `next`, then throws Interrupted when a termination signal is
  // pending.
  template <class Step>
  void operator()(Step next) const {
    hooks_.before(next);
    hold_.check();
  }

 private:
  const Hooks& hooks_;
  const SignalHold& hold_;
};

// Runs `write(steps)`, a WriteSteps over `hooks`, with the termination signals
// held off, and returns what it returns; see run_uninterrupted() for what a
// pending signal does to a write that fails or completes.
template <class Hooks, class Write>
auto run_write(const Hooks& hooks, Write&& write) {
  return run_uninterrupted(
      [&](const SignalHold& hold) { return std::forward<Write>(write)(WriteSteps(hooks, hold)); });
}

// The workspace database `database` opened for writing, inside "BEGIN IMMEDIATE"
// (its write lock held from construction), rolled back when destroyed uncommitted,
// then closed: the transaction is a member after the connection, so it always ends
// before the connection does.
class LockedDatabase {
 public:
  explicit LockedDatabase(const std::filesystem::path& database)
      : connection_(connect(database, true)), transaction_(connection_) {}

  [[nodiscard]] const Connection& connection() const { return connection_; }
  // WriteTransaction::commit(): committed or not by what the row then holds.
  void commit(std::string_view written) { transaction_.commit(written); }

 private:
  Connection connection_;
  WriteTransaction transaction_;
};

}  // namespace corvane::recover
