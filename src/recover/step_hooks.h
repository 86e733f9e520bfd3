// Named steps of the backup writer and the quarantine transactions, and an
// optional observer called before each of them.
//
// The observer is a test seam: it lets a test fail or disturb a write operation at
// one exact point (change a file, throw) and then check that the operation rolled
// back. Production callers pass StepHooks{} and nothing is called. The hooks are
// plain arguments; nothing here is global.
#pragma once

#include <functional>

namespace corvane::recover {

// The steps of make_backup() (backup.h), in their order.
enum class BackupStep {
  CheckRoot,          // normalise the backup root, require it outside the workspace
  CreateRoot,         // create a missing root; require a directory
  CreateFolder,       // the new "quarantine-" folder, mode 0700
  CreateCopy,         // the empty private state.vscdb
  OpenDatabases,      // the read-only source and the destination
  Copy,               // SQLite's online backup, in one step
  CheckCopy,          // integrity and the row's hash in the copy
  SetCopyMode,        // the copy's mode set to 0600 after the engine closed it
  SyncCopy,           // fsync of the copy
  CopyMetadata,       // workspace.json checked against the identity and copied
  WriteManifest,      // manifest.json, the last file written
  VerifyPermissions,  // the folder's privacy
  SyncDirectories,    // fsync of the folder and of the root
};

// The steps of apply_quarantine() (quarantine.h), in their order.
enum class ApplyStep {
  Guard,
  Identity,
  Begin,
  ProhibitTriggers,
  CheckRow,
  Integrity,
  Backup,
  GuardAgain,
  IdentityAgain,
  VerifyPermissions,
  ReplaceRow,
  VerifyRewritten,
  CheckMetadata,
  Commit,
};

// The steps of restore() (quarantine.h), in their order.
enum class RestoreStep {
  LoadBackup,
  CheckCurrent,
  Guard,
  Identity,
  Begin,
  ProhibitTriggers,
  CheckRow,
  VerifyPermissions,
  ReplaceRow,
  CheckRestored,
  CheckMetadata,
  Commit,
};

struct StepHooks {
  std::function<void(BackupStep)> backup;
  std::function<void(ApplyStep)> apply;
  std::function<void(RestoreStep)> restore;

  // Calls the matching observer, if any, with `step`. Whatever it throws passes on
  // as a failure of that step.
  void before(BackupStep step) const {
    if (backup) backup(step);
  }
  void before(ApplyStep step) const {
    if (apply) apply(step);
  }
  void before(RestoreStep step) const {
    if (restore) restore(step);
  }
};

}  // namespace corvane::recover
