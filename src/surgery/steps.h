// Named points of the context replacement transactions, and the test seam that
// observes them.
//
// Production callers pass empty ContextHooks and nothing is called. A test sets a hook to
// change the workspace or the KV store at one exact point, or to fail there, and
// then checks what the transaction refused or rolled back. Nothing here is global.
#pragma once

#include "recover/step_hooks.h"

namespace corvane::surgery {

// The points of apply() (transactions.h), each reached just before its step.
enum class ApplyStep {
  Guard,          // the guard and the identity before the transaction
  Begin,          // the writable connection and "BEGIN IMMEDIATE"
  CheckRow,       // triggers, integrity, the row against the snapshot
  CheckKv,        // the KV store against the snapshot, beside the row's check
  LockedPlan,     // the plan again under the lock
  Backup,         // make_backup
  CopyKv,         // the KV copy, once the backup folder exists, beside the backup
  LoadBackup,     // the backup verified from disk
  BeforeReplace,  // identity, guard and KV before the row is replaced
  ReplaceRow,     // the replacement and its verification
  BeforeCommit,   // KV, identity and guard again
  Commit,         // "COMMIT"
};

// The points of restore() (transactions.h), each reached just before its step.
enum class RestoreStep {
  LoadBackup,     // the backup folder verified
  CheckKv,        // the KV store against the backup's manifest
  CheckCurrent,   // the row still the replacement value, beside the KV check
  Begin,          // the writable connection and "BEGIN IMMEDIATE"
  CheckRow,       // triggers, integrity, the locked row still the replacement value
  ReloadBackup,   // the backup verified again under the lock, beside the row's check
  BeforeReplace,  // KV, identity and guard before the row is replaced
  ReplaceRow,     // the original value written back and read again
  BeforeCommit,   // KV, identity and guard again
  Commit,         // "COMMIT"
};

// The hooks of the context replacement transactions.
using ContextHooks = recover::StepHooks<ApplyStep, RestoreStep>;

}  // namespace corvane::surgery
