#include "reliability/crash_check.h"

#include <system_error>

#include "recover/workspace_paths.h"

namespace corvane::reliability {

namespace fs = std::filesystem;

namespace {

struct Verification {
  std::vector<fs::path> verified;  // the folders of the backup root that pass the dry run
  std::string refusals;            // what the others' dry runs said
};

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

}  // namespace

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
    if (!editor_write(database) || fs::exists(journal)) broken.push_back("a journal stays");
  }
  if (view.integrity != "ok") broken.push_back("integrity_check: " + view.integrity);
  if (!layout.kv.empty() && files_below(layout.kv) != bench.kv_files()) {
    broken.push_back("the KV store changed");
  }
  if (!view.row || (*view.row != bench.original() && *view.row != bench.planned())) {
    broken.push_back("the row is neither the original nor the planned value");
    return findings;
  }
  if (!killed && *view.row != finished) broken.push_back("the completed run left the other value");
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
