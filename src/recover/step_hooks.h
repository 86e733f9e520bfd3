// The one test seam of the write operations: optional observers called before
// each named step, and the named steps of the backup writer and the quarantine
// transactions.
//
// An observer lets a test fail or disturb a write operation at one exact point
// (change a file, throw) and then check that the operation rolled back.
// Production callers pass empty hooks and nothing is called. The hooks are plain
// arguments; nothing here is global.
#pragma once

#include <functional>
#include <tuple>

namespace corvane::recover {

// The steps of make_backup() (backup.h), in their order.
enum class BackupStep {
  CheckRoot,          // normalise the backup root, require it outside the workspace
  CreateRoot,         // create a missing root; require a directory
  CreateFolder,       // the new "quarantine-" folder, mode 0700
  CreateCopy,         // the private state.vscdb, created empty
  Copy,               // the locked database's file copied into it byte for byte, synced
  OpenCopy,           // the copy opened read-only
  CheckCopy,          // integrity and the row's hash in the copy
  SetCopyMode,        // the copy's mode set to 0600 again once it is closed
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

// One optional observer for each of the step types `Steps`.
template <class... Steps>
class StepHooks {
 public:
  // The observer of the steps of type `Step`, to set; empty by default.
  template <class Step>
  [[nodiscard]] std::function<void(Step)>& observer() {
    return std::get<std::function<void(Step)>>(observers_);
  }

  // Calls the observer of `step`'s type, if any, with `step`. Whatever it throws
  // passes on as a failure of that step.
  template <class Step>
  void before(Step step) const {
    const std::function<void(Step)>& observer = std::get<std::function<void(Step)>>(observers_);
    if (observer) observer(step);
  }

 private:
  std::tuple<std::function<void(Steps)>...> observers_;
};

// The hooks of the backup writer and the quarantine transactions.
using QuarantineHooks = StepHooks<BackupStep, ApplyStep, RestoreStep>;

}  // namespace corvane::recover
