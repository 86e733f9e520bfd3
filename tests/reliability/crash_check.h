// What a write transaction promises however its run ends, checked the way a user
// would meet the result: the database opened normally first (which rolls back a
// hot journal a kill left), then the backups.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "reliability/transaction_tool.h"
#include "support/tool_runner.h"

namespace corvane::reliability {

// How a run ended.
// A run ended by a signal is seen through strace, which then ends itself with the
// same signal.
enum class RunEnd {
  Killed,       // by the signal it was sent, at once: nothing printed
  Interrupted,  // by the signal it was sent after the interruption sentence alone: rolled back
  Completed,    // exit status 0
  Other,        // any other status or output
};
[[nodiscard]] RunEnd run_end(const corvane::testing::ToolResult& result);
[[nodiscard]] const char* name_of(RunEnd end);

struct Findings {
  std::vector<std::string> broken;  // each broken promise as one line; none when sound
  // A kill before SQLite synced its journal leaves a journal that is not hot: a
  // normal open keeps it, and every operation refuses the companion file until the
  // next SQLite write transaction on the database removes it.
  bool cold_journal = false;
  // The row held the planned value, so the backup was verified and restored.
  bool planned = false;
};

// The promises of a run on `layout`: "PRAGMA integrity_check" is "ok"; the row is
// exactly the original or exactly the planned value, and `finished` when the run
// was not killed; when it is the planned value, a backup folder in the backup root
// passes the restore's dry run and its restore brings the original back; the KV
// store holds exactly its files. A cold journal is first cleared as the editor's
// next write would clear it (a row of its own inserted). Runs programs with
// `scratch` for their output.
[[nodiscard]] Findings check_run(const Workbench& bench, const Layout& layout,
                                 const std::filesystem::path& scratch, bool killed,
                                 const std::string& finished);

// The promises of a run that a catchable termination signal met, checked before
// and besides those of check_run(): no rollback journal at all beside the
// database, and the database file copied alone, as a sync tool would copy it,
// sound and holding the original or the planned value; after a rollback exactly
// `before`; after a completed run `finished` and a result line on standard output
// (naming an existing backup folder when `finished` is the planned value).
[[nodiscard]] Findings check_signalled_run(const Workbench& bench, const Layout& layout,
                                           const std::filesystem::path& scratch, RunEnd end,
                                           const corvane::testing::ToolResult& result,
                                           const std::string& before, const std::string& finished);

}  // namespace corvane::reliability
