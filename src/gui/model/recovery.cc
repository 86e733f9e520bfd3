/*
 * Carries out a reviewed recovery plan and undoes the last one. apply_preview picks the context
 * transaction or the quarantine tool from the plan's recovery_mode. Both paths first require the
 * application closed and the scan unchanged, then prepare the backup root and apply. make_token
 * then builds an undo token whose hashes tie it to the state just written. restore_immediate
 * checks that the workspace identity and database digest still match such a token, then runs the
 * restore as a dry run and again for real.
 */
#include "gui/model/recovery.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "gui/model/review.h"
#include "recover/backup_io.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/platform/file_io.h"
#include "recover/platform/file_status.h"
#include "recover/base/path_text.h"
#include "recover/process_guard.h"
#include "recover/quarantine.h"
#include "recover/state_db.h"
#include "surgery/transactions.h"

namespace corvane::gui {

namespace fs = std::filesystem;
using recover::OperatingSystem;
using recover::require;

namespace {

// The one message for every token check; make_token catches what require throws, so it only ever
// costs the undo offer.
constexpr const char* STATE_CHANGED = "State changed.";

// Null both when the member is absent and when it is not text, so callers need only one test.
[[nodiscard]] const std::string* text_member(const recover::Json& object, std::string_view name) {
  const recover::Json* member = object.find(name);
  return member == nullptr ? nullptr : member->as_text();
}

// A plan with no textual recovery_mode, or one outside CONTEXT_MODES, goes down the quarantine
// path.
[[nodiscard]] bool is_context_plan(const recover::Json& metadata) {
  const std::string* mode = text_member(metadata, "recovery_mode");
  return mode != nullptr &&
         std::find(CONTEXT_MODES.begin(), CONTEXT_MODES.end(), *mode) != CONTEXT_MODES.end();
}

// The chosen folder, made one level deep with mode 0700 when nothing is there, and
// the backup root inside it made private.
void prepare_backup_root(const fs::path& root) {
  // Only a missing parent is created; an existing parent is left as it is, while the root is made
  // private either way.
  if (!recover::status_no_follow(root.parent_path())) private_directory(root.parent_path());
  private_directory(root);
}

// The undo token of a recovery whose result is `result`; none when any step fails.
// `identity_first` reads the identity before the state value (the quarantine's
// order) instead of after it.
[[nodiscard]] std::optional<Rollback> make_token(const Preview& plan, const recover::Json& result,
                                                 std::string_view operation, bool identity_first,
                                                 const ApplySeams& seams) {
  const fs::path& workspace = plan.scan.workspace;
  try {
    // The seam runs inside the try, so anything it throws loses only the token, never the
    // recovery.
    if (seams.before_token) seams.before_token();
    std::optional<recover::WorkspaceIdentity> identity;
    // The order decides which side of the state hash check the identity is read on; quarantine
    // reads it first, the context path after.
    if (identity_first) identity = recover::identity(workspace);
    const std::string state = recover::read_state(workspace / recover::DB_NAME);
    const std::string* modified = text_member(result, "modified_value_sha256");
    // The state must still hash to the value the operation reports it wrote; anything else means
    // another writer came in between, and no token is offered.
    require(modified != nullptr && recover::value_hash(state) == *modified, STATE_CHANGED);
    if (!identity_first) identity = recover::identity(workspace);
    const std::string* backup = text_member(result, "backup_directory");
    require(backup != nullptr, STATE_CHANGED);
    // database_hash digests the whole file, not just the value, so restore_immediate refuses after
    // any later change to state.vscdb.
    return Rollback{
        .workspace = workspace,
        .identity = *identity,
        .conversation = plan.candidate.conversation,
        .backup = recover::text_path(*backup),
        .database_hash = recover::digest_file(workspace / recover::DB_NAME),
        .operation = std::string(operation),
    };
  } catch (...) {
    // The recovery stands; only the undo offer is lost.
    return std::nullopt;
  }
}

[[nodiscard]] AppliedRecovery apply_context(const Preview& plan, OperatingSystem system,
                                            const ApplySeams& apply_seams) {
  // These checks run before the backup root is touched, so a refusal creates nothing.
  recover::assert_app_closed();
  unchanged(plan.scan);
  const fs::path root = backup_root(plan.recovery_folder, plan.scan.workspace);
  const bool windows = system == OperatingSystem::Windows;
  // Windows has no owner and mode bits to check; the transaction refuses there
  // before anything is written, so nothing is created either.
  if (!windows) prepare_backup_root(root);
  // Without the replacement id that the reviewed preview recorded, the plan no longer fits and
  // nothing is applied.
  const std::string* replacement = text_member(plan.result, "replacement_id");
  require(replacement != nullptr, PREVIEW_CHANGED);
  surgery::Seams seams;
  seams.windows = windows;
  recover::Json result =
      surgery::apply(plan.scan.workspace, plan.candidate.conversation, *replacement, root,
                     plan.result, plan.scan.identity, context_plan::DEFAULT_KEEP_LIMIT, seams);
  std::optional<Rollback> token = make_token(plan, result, CONTEXT_OPERATION, false, apply_seams);
  return AppliedRecovery{std::move(result), std::move(token)};
}

[[nodiscard]] AppliedRecovery apply_quarantine(const Preview& plan, OperatingSystem system,
                                               const ApplySeams& seams) {
  recover::assert_app_closed();
  // Refused on Windows before any other check or write.
  require(system != OperatingSystem::Windows, QUARANTINE_WINDOWS_REFUSAL);
  unchanged(plan.scan);
  const fs::path root = backup_root(plan.recovery_folder, plan.scan.workspace);
  const fs::path& workspace = plan.scan.workspace;
  const std::string& conversation = plan.candidate.conversation;
  // The dry run is repeated and must equal the reviewed result exactly, so a change since the
  // review refuses before the backup root is made.
  require(recover::run(arguments(workspace, conversation, root)) == plan.result, PREVIEW_CHANGED);
  prepare_backup_root(root);
  recover::RunArguments apply = arguments(workspace, conversation, root, true);
  // The scan's identity and state hash are handed to the real run as what it expects to find.
  apply.expected_identity = plan.scan.identity;
  apply.expected_state_hash = plan.scan.state_hash;
  recover::Json result = recover::run(apply);
  std::optional<Rollback> token = make_token(plan, result, QUARANTINE_OPERATION, true, seams);
  return AppliedRecovery{std::move(result), std::move(token)};
}

}  // namespace

AppliedRecovery apply_preview(const Preview& plan, OperatingSystem system,
                              const ApplySeams& seams) {
  // The transaction is chosen from the plan's metadata, not from the operating system.
  return is_context_plan(plan.result) ? apply_context(plan, system, seams)
                                      : apply_quarantine(plan, system, seams);
}

recover::Json restore_immediate(const Rollback& token, OperatingSystem system) {
  recover::assert_app_closed();
  require(system != OperatingSystem::Windows, RESTORE_WINDOWS_REFUSAL);
  // The workspace is inspected afresh; both its identity and its database digest must equal the
  // token's, so any write since the recovery refuses the undo.
  const auto [directory, identity] = recover::inspect_workspace(token.workspace);
  require(identity == token.identity, ROLLBACK_WORKSPACE_CHANGED);
  require(recover::digest_file(directory / recover::DB_NAME) == token.database_hash,
          DATABASE_CHANGED);
  const bool context = token.operation == CONTEXT_OPERATION;
  const auto restore = [&](bool apply_change) {
    if (context) {
      return surgery::restore(directory, identity, token.conversation, token.backup, apply_change);
    }
    return recover::restore(directory, identity, token.conversation, token.backup, apply_change);
  };
  // The dry run's result is dropped: it runs only for its refusals, before anything changes.
  static_cast<void>(restore(false));
  // Checked again because the application may have started during the dry run.
  recover::assert_app_closed();
  return restore(true);
}

}  // namespace corvane::gui
