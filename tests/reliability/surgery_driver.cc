// A small program around the context replacement transactions, so that a test can
// run them as a process and kill it at any point, as a user's window would be
// killed:
//
//   corvane-surgery-driver apply WORKSPACE CONVERSATION REPLACEMENT BACKUP_ROOT
//   corvane-surgery-driver restore WORKSPACE CONVERSATION FOLDER [--apply]
//
// "apply" previews and then applies with that preview and the workspace identity
// read at the start, as the window's two jobs do; it prints the result record.
// "restore" verifies (and with --apply writes back) the backup FOLDER with the
// identity read at the start; it prints the manifest's summary. It ends as the
// command lines end: exit status 0 on success (3 when a write's result could not be
// printed); 1 with "refused: " and the sentence on standard error; death by the
// termination signal after the interruption sentence alone when one rolled a write
// back; 2 on a usage error.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/command_output.h"
#include "recover/platform/interruption.h"
#include "recover/workspace_paths.h"
#include "surgery/transactions.h"

namespace {

namespace fs = std::filesystem;
namespace recover = corvane::recover;
namespace surgery = corvane::surgery;

using recover::EXIT_REFUSED;
using recover::EXIT_USAGE;

[[nodiscard]] recover::Json run_apply(const fs::path& workspace, std::string_view conversation,
                                      std::string_view replacement, const fs::path& root) {
  const recover::WorkspaceIdentity identity = recover::inspect_workspace(workspace).second;
  const surgery::ReplacementPreview record = surgery::preview(workspace, conversation, replacement);
  return surgery::apply(workspace, conversation, replacement, root, record, identity).to_json();
}

[[nodiscard]] recover::Json run_restore(const fs::path& workspace, std::string_view conversation,
                                        const fs::path& folder, bool apply_change) {
  const recover::WorkspaceIdentity identity = recover::inspect_workspace(workspace).second;
  return surgery::restore(
      workspace, identity, conversation, folder,
      apply_change ? recover::RestoreMode::Write : recover::RestoreMode::VerifyOnly);
}

int refuse(const char* sentence) {
  std::fprintf(stderr, "refused: %s\n", sentence);
  return recover::end_by_refusal(EXIT_REFUSED);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  const bool is_apply = command == "apply" && argc == 6;
  const bool is_restore =
      command == "restore" && (argc == 5 || (argc == 6 && std::string_view(argv[5]) == "--apply"));
  if (!is_apply && !is_restore) {
    std::fputs("usage: corvane-surgery-driver apply|restore ...\n", stderr);
    return EXIT_USAGE;
  }
  const bool writes = is_apply || argc == 6;
  try {
    if (writes) recover::hold_for_write();
    const recover::Json result = is_apply ? run_apply(argv[2], argv[3], argv[4], argv[5])
                                          : run_restore(argv[2], argv[3], argv[4], argc == 6);
    const std::string line = recover::dump_json(result) + "\n";
    if (writes) return recover::report_committed(line);
    return recover::write_whole(stdout, line) ? 0 : refuse("output failure.");
  } catch (const recover::Interrupted&) {
    std::fprintf(stderr, "%s\n", recover::INTERRUPTED);
    return recover::end_by_refusal(EXIT_REFUSED);
  } catch (const recover::RecoveryError& refusal) {
    return refuse(refusal.what());
  } catch (const std::exception&) {
    // Only inspect_workspace runs outside the transactions' boundary.
    return refuse("driver failure.");
  }
}
