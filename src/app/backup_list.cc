/*
 * Lists backup folders under a root and verifies each one without changing anything.
 * gather_backups collects the prefixed names from the root and from its BACKUP_ROOT_NAME folder,
 * with one entry budget shared by both. For each folder, examine reads the manifest's record
 * without verifying it (read_record), then runs the load verification of its kind (verify) and
 * then the undo's write-free check (verify_undo). Each step stores its failure as a sentence in
 * the entry, so only problems with the root itself throw. recorded_recovery reuses read_record to
 * give an undo what it needs, or throws verify's sentence.
 */
#include "app/backup_list.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/recovery.h"
#include "app/recovery_records.h"
#include "app/texts.h"
#include "discovery/storage_roots.h"
#include "recover/backup.h"
#include "recover/backup_io.h"
#include "recover/backup_reader.h"
#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/base/path_text.h"
#include "recover/platform/directory_listing.h"
#include "recover/platform/file_status.h"
#include "recover/platform/path_checks.h"
#include "recover/process_guard.h"
#include "recover/quarantine.h"
#include "recover/workspace_paths.h"
#include "surgery/load_backup.h"
#include "surgery/transactions.h"

namespace corvane::app {

namespace fs = std::filesystem;
using recover::Json;

namespace {

// The time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_text(std::int64_t seconds) {
  using namespace std::chrono;
  // floor to days keeps the time of day non-negative: 0 gives "1970-01-01T00:00:00Z" and -1 gives
  // "1969-12-31T23:59:59Z".
  const sys_seconds instant{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(instant);
  const year_month_day date(day);
  const hh_mm_ss time(instant - day);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(time.hours().count()),
                static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

// A null object or a member that is not text yields nullptr, so a call such as
// text_member(manifest.find("summary"), ...) also copes with a missing summary.
const std::string* text_member(const Json* object, std::string_view name) {
  const Json* member = object == nullptr ? nullptr : object->find(name);
  return member == nullptr ? nullptr : member->as_text();
}

std::optional<std::uint64_t> count_member(const Json& object, std::string_view name) {
  const Json* member = object.find(name);
  const recover::JsonInteger* integer = member == nullptr ? nullptr : member->as_integer();
  // Rejecting a minus sign and more than 19 digits keeps stoull within range; a 20-digit value
  // such as 18446744073709551615 counts as absent.
  if (integer == nullptr || integer->digits.starts_with('-') || integer->digits.size() > 19) {
    return std::nullopt;
  }
  return std::stoull(integer->digits);
}

// The workspace identity a manifest records, when it records a whole one.
std::optional<recover::WorkspaceIdentity> recorded_identity(const Json& manifest) {
  const Json* identity = manifest.find("identity");
  if (identity == nullptr || identity->as_object() == nullptr) return std::nullopt;
  const std::string* storage = text_member(identity, "workspace_storage");
  const std::string* metadata = text_member(identity, "workspace_json_sha256");
  const auto workspace_device = count_member(*identity, "workspace_device");
  const auto workspace_inode = count_member(*identity, "workspace_inode");
  const auto database_device = count_member(*identity, "database_device");
  const auto database_inode = count_member(*identity, "database_inode");
  // If any one of the six members is missing or malformed, no identity is returned, so a partial
  // record is never used.
  if (storage == nullptr || metadata == nullptr || !workspace_device || !workspace_inode ||
      !database_device || !database_inode) {
    return std::nullopt;
  }
  return recover::WorkspaceIdentity{*storage,         *workspace_device, *workspace_inode,
                                    *database_device, *database_inode,   *metadata};
}

// The undo's own verification of `entry`'s folder, with the manifest's record.
void verify(ListedBackup& entry, const std::optional<recover::WorkspaceIdentity>& identity) {
  // A folder without a readable record of its workspace is checked against one
  // that cannot match, inside the folder itself, so that the undo's checks run in
  // their order and the first that fails names the problem.
  const recover::WorkspaceIdentity expected = identity.value_or(recover::WorkspaceIdentity{});
  const fs::path storage = identity ? recover::text_path(identity->workspace_storage)
                                    : entry.folder / "no-recorded-workspace";
  // A missing conversation is passed as empty text, so the verification still runs in its order.
  const std::string conversation = entry.conversation.value_or(std::string());
  try {
    // Context backups are loaded through surgery's loader inside at_boundary with
    // BOUNDARY_SENTENCE, and every other kind through recover::load_backup.
    if (entry.kind == recover::RecoveryKind::Context) {
      recover::at_boundary(surgery::BOUNDARY_SENTENCE, [&] {
        static_cast<void>(surgery::load_replacement_backup(
            entry.folder, recover::checked_path(storage), expected, conversation));
      });
    } else {
      static_cast<void>(recover::load_backup(entry.folder, recover::checked_path(storage), expected,
                                             conversation));
    }
  } catch (const recover::RecoveryError& refusal) {
    // A refusal keeps its own sentence, and any other exception becomes JOB_FAILURE, so one bad
    // folder never ends the listing.
    entry.refusal = refusal.what();
  } catch (...) {
    entry.refusal = std::string(JOB_FAILURE);
  }
}

// What `folder` records, read without verifying; what cannot be read stays unknown.
ListedBackup read_record(const fs::path& folder,
                         std::optional<recover::WorkspaceIdentity>& identity) {
  // The manifest and the location are read in separate try blocks, so a failure in one still lets
  // the other be filled in.
  ListedBackup entry;
  entry.folder = folder;
  try {
    entry.kind = recover::backup_kind(folder);
    if (const auto status = recover::status_no_follow(folder / recover::MANIFEST_NAME)) {
      // The time shown is the manifest file's modification time, not a value written inside the
      // manifest.
      entry.made = utc_text(status->modified.seconds);
    }
    if (const auto text =
            recover::read_limited(folder / recover::MANIFEST_NAME, recover::MAX_MANIFEST_BYTES)) {
      const Json manifest = recover::load_json(*text);
      // The identity is returned through the out-parameter because verify and verify_undo need it
      // as well as the entry.
      identity = recorded_identity(manifest);
      if (identity) entry.workspace_storage = identity->workspace_storage;
      if (const std::string* source = text_member(manifest.find("summary"), "conversation")) {
        entry.conversation = *source;
      }
    }
  } catch (...) {
    // The verification names what cannot be read.
  }
  try {
    entry.location = discovery::read_workspace_location(folder).location;
  } catch (...) {
    // A copy of workspace.json that cannot be read leaves the project unknown; the
    // verification says what is wrong with it.
  }
  return entry;
}

// The undo's verification of `entry`'s folder against the workspace now.
void verify_undo(ListedBackup& entry, const std::optional<recover::WorkspaceIdentity>& identity) {
  // Without both a workspace and a conversation there is nothing to undo against, so the entry
  // reuses verify's sentence, or JOB_FAILURE if verify found none.
  if (!identity || !entry.conversation) {
    entry.undo_refusal = entry.refusal.value_or(std::string(JOB_FAILURE));
    return;
  }
  try {
    // Runs the real undo in RestoreMode::VerifyOnly against the workspace and conversation the
    // manifest names.
    static_cast<void>(undo_from_backup(recover::text_path(identity->workspace_storage),
                                       *entry.conversation, entry.folder,
                                       recover::RestoreMode::VerifyOnly));
  } catch (const recover::RecoveryError& refusal) {
    entry.undo_refusal = refusal.what();
  } catch (...) {
    entry.undo_refusal = std::string(JOB_FAILURE);
  }
}

// The order matters: read_record fills in the identity that both checks use, and verify_undo may
// reuse the refusal that verify set.
ListedBackup examine(const fs::path& folder) {
  std::optional<recover::WorkspaceIdentity> identity;
  ListedBackup entry = read_record(folder, identity);
  verify(entry, identity);
  verify_undo(entry, identity);
  return entry;
}

}  // namespace

namespace {

// The backup folders directly under `root`, by name; at most `budget` entries of
// the root are looked at, and the budget is spent.
void gather_backups(const fs::path& root, std::size_t& budget, std::vector<fs::path>& folders) {
  recover::DirectoryListing listing(root);
  for (;;) {
    std::optional<std::string> name = listing.next();
    if (!name) return;
    // The budget is checked before each name, whether or not it matches the prefix; with a budget
    // of 10,000 the 10,001st entry refuses the whole listing.
    recover::require(budget > 0, BACKUP_ROOT_TOO_LARGE);
    --budget;
    if (name->starts_with(recover::BACKUP_PREFIX)) folders.push_back(root / *name);
  }
}

}  // namespace

std::vector<ListedBackup> list_backups(const fs::path& backup_root) {
  recover::assert_app_closed();
  const fs::path root = recover::checked_path(backup_root);
  recover::require(recover::has_kind(recover::status_no_follow(root), recover::FileKind::Directory),
                   BACKUP_ROOT_MISSING);

  std::vector<fs::path> folders;
  std::size_t budget = MAX_BACKUP_ROOT_ENTRIES;
  gather_backups(root, budget, folders);
  // The kept folder passes through checked_path too, so a link there refuses the listing; a
  // missing kept folder is simply skipped.
  const fs::path kept = recover::checked_path(root / BACKUP_ROOT_NAME);
  if (recover::has_kind(recover::status_no_follow(kept), recover::FileKind::Directory)) {
    gather_backups(kept, budget, folders);
  }
  // Sorting by full path merges the names from both folders into one ascending order.
  std::sort(folders.begin(), folders.end());

  std::vector<ListedBackup> listed;
  listed.reserve(folders.size());
  // Each folder is examined in turn, and its failures are recorded in its own entry.
  for (const fs::path& folder : folders) listed.push_back(examine(folder));
  return listed;
}

RecordedRecovery recorded_recovery(const fs::path& backup) {
  const fs::path folder = recover::checked_path(backup);
  std::optional<recover::WorkspaceIdentity> identity;
  ListedBackup entry = read_record(folder, identity);
  // Full verification runs only on this refusing path, to find the sentence; a complete record is
  // returned without verifying.
  if (!identity || !entry.conversation) {
    verify(entry, identity);
    const std::string sentence = entry.refusal.value_or(std::string(JOB_FAILURE));
    throw recover::RecoveryError(sentence.c_str());
  }
  return RecordedRecovery{folder, recover::text_path(identity->workspace_storage),
                          *entry.conversation, entry.kind};
}

}  // namespace corvane::app
