// Named points of the context replacement transactions, and the test seam that
// observes them.
//
// Production callers pass Seams{} and nothing is called. A test sets a hook to
// change the workspace or the KV store at one exact point, or to fail there, and
// then checks what the transaction refused or rolled back. Nothing here is global.
#pragma once

#include <functional>

#include "recover/workspace_paths.h"

namespace corvane::surgery {

// The points of apply() (transactions.h), each reached just before its step.
enum class ApplyStep {
  Guard,          // 6: the guard and the identity before the transaction
  Begin,          // 7: the writable connection and "BEGIN IMMEDIATE"
  CheckRow,       // 8-9: triggers, integrity, the row against the snapshot
  CheckKv,        // 10: the KV store against the snapshot
  LockedPlan,     // 11-12: the plan again under the lock
  Backup,         // 13: make_backup
  CopyKv,         // 14: the KV copy
  LoadBackup,     // 15: the backup verified from disk
  BeforeReplace,  // 16: identity, guard and KV before the row is replaced
  ReplaceRow,     // 17-18: the replacement and its verification
  BeforeCommit,   // 19: KV, identity and guard again
  Commit,         // 20: "COMMIT"
};

// The points of restore() (transactions.h), each reached just before its step.
enum class RestoreStep {
  LoadBackup,     // 3
  CheckKv,        // 4
  CheckCurrent,   // 5-6
  Begin,          // 8
  CheckRow,       // 9
  ReloadBackup,   // 10
  BeforeReplace,  // 11
  ReplaceRow,     // 12
  BeforeCommit,   // 13
  Commit,         // 14
};

struct Seams {
  // Whether the operations behave as on Windows (apply and restore refused).
  bool windows = recover::windows_platform();
  std::function<void(ApplyStep)> apply;
  std::function<void(RestoreStep)> restore;

  // Calls the matching hook, if any; whatever it throws is a failure of that step.
  void before(ApplyStep step) const {
    if (apply) apply(step);
  }
  void before(RestoreStep step) const {
    if (restore) restore(step);
  }
};

}  // namespace corvane::surgery
