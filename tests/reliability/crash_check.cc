/*
 * Classifies how a transaction run ended and checks the workspace it left behind. run_end reads a
 * ToolResult's exit code, signal and output. check_signalled_run checks for a leftover journal and
 * a lone copy of the database, then calls check_run and puts its own findings first. check_run
 * opens the database as the editor and clears a cold journal. It then checks integrity, the KV
 * files and the row. When the row holds the planned value, it dry-runs the backup folders and
 * really restores one, which changes the workspace database, so nothing should inspect the
 * workspace after it.
 */
#include "reliability/crash_check.h"

#include <signal.h>

#include <system_error>

#include "recover/base/json.h"
#include "recover/platform/interruption.h"
#include "recover/workspace_paths.h"

namespace corvane::reliability {

namespace fs = std::filesystem;

namespace {

struct Verification {
  std::vector<fs::path> verified;  // the folders of the backup root that pass the dry run
  std::string refusals;            // what the others' dry runs said
};

// Dry-runs the restore of each subdirectory of the backup root. If the root cannot be opened, the
// error code gives an end iterator, so both fields stay empty.
[[nodiscard]] Verification verify_folders(const Workbench& bench, const Layout& layout,
                                          const fs::path& scratch) {
  Verification verification;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(layout.backups, missing)) {
    if (!entry.is_directory()) continue;
    const corvane::testing::ToolResult dry_run =
        bench.run(bench.restore_command(layout, entry.path(), false), scratch);
    if (dry_run.exit_code == 0) {
      verification.verified.push_back(entry.path());
    } else {
      verification.refusals += dry_run.err;
    }
  }
  return verification;
}

// The result line of a completed run: one JSON object and a line feed; its
// backup_directory, when it has one, an existing folder.
[[nodiscard]] bool is_result_line(const std::string& out, bool names_backup) {
  // The only line feed must be the last character: "{}\n" passes, but for "{}\n\n" find returns 2
  // while size - 1 is 3.
  if (out.empty() || out.back() != '\n' || out.find('\n') != out.size() - 1) return false;
  try {
    // Malformed text throws, and the catch below turns that into false.
    const recover::Json line = recover::load_json(out.substr(0, out.size() - 1));
    if (line.as_object() == nullptr) return false;
    if (!names_backup) return true;
    const recover::Json* folder = line.find("backup_directory");
    return folder != nullptr && folder->as_text() != nullptr &&
           fs::is_directory(fs::path(*folder->as_text()));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// The order matters. Exit status 0 wins first, and SIGKILL is tested before any output, since its
// output may be complete.
RunEnd run_end(const corvane::testing::ToolResult& result) {
  if (result.exit_code == 0) return RunEnd::Completed;
  // SIGKILL may meet the program anywhere, even after its result line.
  if (result.signal == SIGKILL) return RunEnd::Killed;
  // A catchable signal ends the program at once only outside a write, and never
  // between a COMMIT and the result line.
  if (result.signal == 0 || !result.out.empty()) return RunEnd::Other;
  // A signal with nothing on either stream means the program died before it printed anything.
  if (result.err.empty()) return RunEnd::Killed;
  // A rolled-back write says so, then dies by the signal so that its caller stops.
  if (result.err == std::string(recover::INTERRUPTED) + "\n") return RunEnd::Interrupted;
  return RunEnd::Other;
}

const char* name_of(RunEnd end) {
  switch (end) {
    case RunEnd::Killed:
      return "ended by the signal";
    case RunEnd::Interrupted:
      return "rolled back";
    case RunEnd::Completed:
      return "completed";
    case RunEnd::Other:
      break;
  }
  return "other";
}

// The journal is checked and the file copied before check_run, because check_run's normal open may
// roll back a hot journal and its editor write removes a cold one.
Findings check_signalled_run(const Workbench& bench, const Layout& layout, const fs::path& scratch,
                             RunEnd end, const corvane::testing::ToolResult& result,
                             const std::string& before, const std::string& finished) {
  std::vector<std::string> broken;
  const fs::path database = layout.workspace / recover::DB_NAME;
  fs::path journal = database;
  journal += "-journal";
  if (fs::exists(journal)) broken.push_back("a rollback journal was left");

  const fs::path alone = scratch / "database-alone";
  fs::create_directories(alone);
  // Without options, copy_file throws if the copy already exists, so `scratch` must not yet hold
  // one.
  fs::copy_file(database, alone / recover::DB_NAME);
  const EditorView copy = open_as_editor(alone / recover::DB_NAME);
  if (copy.integrity != "ok") broken.push_back("the database alone: " + copy.integrity);
  // An empty row never equals either value, so a missing row counts as broken here.
  if (copy.row != bench.original() && copy.row != bench.planned()) {
    broken.push_back("the database alone holds neither the original nor the planned value");
  }
  if (end == RunEnd::Interrupted && copy.row != before)
    broken.push_back("rolled back, yet changed");
  // The result line must name an existing backup folder only when the run finished on the planned
  // value.
  if (end == RunEnd::Completed && !is_result_line(result.out, finished == bench.planned())) {
    broken.push_back("completed without its result line");
  }

  // Only a completed run is held to `finished`.
  Findings findings = check_run(bench, layout, scratch, end != RunEnd::Completed, finished);
  findings.broken.insert(findings.broken.begin(), broken.begin(), broken.end());
  return findings;
}

Findings check_run(const Workbench& bench, const Layout& layout, const fs::path& scratch,
                   bool killed, const std::string& finished) {
  Findings findings;
  std::vector<std::string>& broken = findings.broken;
  const fs::path database = layout.workspace / recover::DB_NAME;
  const EditorView view = open_as_editor(database);
  fs::path journal = database;
  journal += "-journal";
  if (fs::exists(journal)) {
    findings.cold_journal = true;
    // The journal counts as broken if the editor's write fails or leaves the journal in place.
    if (!editor_write(database) || fs::exists(journal)) broken.push_back("a journal stays");
  }
  if (view.integrity != "ok") broken.push_back("integrity_check: " + view.integrity);
  if (!layout.kv.empty() && files_below(layout.kv) != bench.kv_files()) {
    broken.push_back("the KV store changed");
  }
  // The checks stop early here, since those below need a known value.
  if (!view.row || (*view.row != bench.original() && *view.row != bench.planned())) {
    broken.push_back("the row is neither the original nor the planned value");
    return findings;
  }
  if (!killed && *view.row != finished) broken.push_back("the completed run left the other value");
  // With the original value in place there is no backup to verify.
  if (*view.row != bench.planned()) return findings;
  findings.planned = true;

  const Verification verification = verify_folders(bench, layout, scratch);
  if (verification.verified.empty()) {
    broken.push_back("the planned value without a verified backup: " + verification.refusals);
    return findings;
  }
  const corvane::testing::ToolResult restored =
      bench.run(bench.restore_command(layout, verification.verified.front(), true), scratch);
  const EditorView after = open_as_editor(layout.workspace / recover::DB_NAME);
  if (restored.exit_code != 0 || after.row != bench.original()) {
    broken.push_back("the backup's restore did not bring the original back: " + restored.err);
  }
  return findings;
}

}  // namespace corvane::reliability
