// The two write transactions as programs, on real workspaces made for them: the
// row quarantine (the built corvane-quarantine) and the context replacement (the
// test driver corvane-surgery-driver around surgery::apply and restore).
//
// A Workbench builds one workspace as a template and hands out fresh copies of it,
// one per run, each with an empty backup root beside it; the programs run with a
// fake `ps` that lists no editor first on their PATH.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_ps.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace corvane::reliability {

enum class Kind {
  Quarantine,  // corvane-quarantine, removing one conversation
  Context,     // the context replacement of one conversation, with its KV copy
};

// Where one run's files lie.
struct Layout {
  std::filesystem::path workspace;  // the workspace storage directory
  std::filesystem::path backups;    // the backup root
  std::filesystem::path kv;         // the KV store; empty for a quarantine
};

// The database as the editor finds it after a run: opened normally (which rolls a
// hot journal back), its "PRAGMA integrity_check" answer and the extension's row.
struct EditorView {
  std::string integrity;           // "ok" when sound; a description otherwise
  std::optional<std::string> row;  // nothing when the row or the table is missing
};
[[nodiscard]] EditorView open_as_editor(const std::filesystem::path& database);

// One write transaction of the editor's own: a row of another key inserted.
// Returns whether it committed.
[[nodiscard]] bool editor_write(const std::filesystem::path& database);

// Every regular file below `root`, path relative to it -> content.
[[nodiscard]] std::map<std::string, std::string> files_below(const std::filesystem::path& root);

class Workbench {
 public:
  explicit Workbench(Kind kind);

  [[nodiscard]] Kind kind() const { return kind_; }
  // PATH for the programs: the fake `ps` first.
  [[nodiscard]] std::string search_path() const { return fake_ps_.search_path(); }

  // A fresh copy of the template workspace below `dir` (an existing empty
  // directory); no backup root yet.
  [[nodiscard]] Layout copy_to(const std::filesystem::path& dir) const;
  // Where copy_to(dir) put its files.
  [[nodiscard]] Layout layout_in(const std::filesystem::path& dir) const;

  // The command lines (program first) of an apply, and of a restore from `folder`
  // (a dry run unless `apply`).
  [[nodiscard]] std::vector<std::string> apply_command(const Layout& layout) const;
  [[nodiscard]] std::vector<std::string> restore_command(const Layout& layout,
                                                         const std::filesystem::path& folder,
                                                         bool apply) const;

  // Runs `command` with the fake `ps`, its output captured in `scratch`.
  [[nodiscard]] corvane::testing::ToolResult run(const std::vector<std::string>& command,
                                                 const std::filesystem::path& scratch) const;
  // Applies on `layout` to the end and returns the new backup folder; throws when
  // the run does not succeed.
  [[nodiscard]] std::filesystem::path apply_fully(const Layout& layout,
                                                  const std::filesystem::path& scratch) const;

  // The row before and after an apply, and the KV store's files (none for a
  // quarantine), all as the template holds them.
  [[nodiscard]] const std::string& original() const { return original_; }
  [[nodiscard]] const std::string& planned() const { return planned_; }
  [[nodiscard]] const std::map<std::string, std::string>& kv_files() const { return kv_files_; }

 private:
  Kind kind_;
  testing::TempDir dir_;
  testing::FakePs fake_ps_;
  std::filesystem::path template_workspace_;
  std::string original_;
  std::string planned_;
  std::map<std::string, std::string> kv_files_;
};

// The conversation each kind replaces or removes.
[[nodiscard]] std::string conversation_of(Kind kind);

}  // namespace corvane::reliability
