/*
 * Builds real workspaces for the two write programs and runs those programs on copies of them. The
 * Workbench constructor makes one template workspace (a state database, plus a KV store written by
 * the LevelDB library for Context) and reads its row. It then copies the template to a reference
 * directory and runs one full apply there, recording the row an apply leaves. Each run gets its
 * own copy through copy_to, whose paths layout_in predicts; apply_command and restore_command
 * build the argument vectors that run() executes with the fake `ps` first on PATH. open_as_editor
 * and editor_write reach the database directly through SQLite.
 */
#include "reliability/transaction_tool.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string_view>

#include "context_plan/plan_support.h"
#include "recover/base/json.h"
#include "recover/state_db.h"
#include "support/leveldb_store.h"
#include "support/state_builder.h"
#include "support/workspace_builder.h"
#include "surgery/kv_store.h"
#include "surgery/surgery_fixture.h"

namespace corvane::reliability {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view QUARANTINED = "22222222-2222-4222-8222-222222222222";
constexpr std::string_view EXTENSION_KEY = "memento/webviewView.corvane-chat";

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A null Statement means the SQL could not be prepared; callers treat that as a query that cannot
// run, not as an empty result.
[[nodiscard]] Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return nullptr;
  return Statement(statement);
}

// Three saved conversations whose titles carry the marker; the second is removed.
[[nodiscard]] std::string quarantine_state() {
  const std::string marker(context_plan::testing::MARKER);
  testing::StateFixture fixture;
  fixture.conversations = {{"11111111-1111-4111-8111-111111111111", "First " + marker, {}},
                           {std::string(QUARANTINED), "Second " + marker, {}},
                           {"33333333-3333-4333-8333-333333333333", "Third " + marker, {}}};
  // The removed conversation is also the current one, so the quarantine has to deal with the
  // selected entry as well.
  fixture.current = std::string(QUARANTINED);
  return testing::conversation_state_value(fixture);
}

// The context fixture of the transactions' own tests: the source's history in a
// KV store written by the LevelDB library.
[[nodiscard]] fs::path make_context_workspace(const fs::path& parent) {
  const context_plan::testing::Scenario scenario = surgery::testing::kv_scenario();
  testing::WorkspaceOptions options;
  options.database.state = scenario.state_value();
  const fs::path workspace = testing::make_workspace(parent, options);
  // Its parent directory is created first so that the store can be opened at this path inside the
  // workspace.
  const fs::path kv = workspace / surgery::KV_STORE_PARENT / surgery::KV_STORE_NAME;
  fs::create_directories(kv.parent_path());
  testing::LevelDbStore store(kv);
  for (const auto& [key, value] : scenario.records) store.put(key, value);
  store.put("metadata:" + std::string(context_plan::testing::AFTER), "{}");
  // The store is closed before the function returns, so its files are complete before files_below
  // or copy_to reads them.
  store.close();
  return workspace;
}

}  // namespace

// Quarantine targets the second of the three saved conversations; Context targets the scenario's
// source conversation.
std::string conversation_of(Kind kind) {
  return std::string(kind == Kind::Quarantine ? QUARANTINED : context_plan::testing::SOURCE);
}

EditorView open_as_editor(const fs::path& database) {
  EditorView view;
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // SQLite can hand back a handle even when the open fails, so it is wrapped before the result is
  // checked and closed on both paths.
  const Database db(raw);
  if (opened != SQLITE_OK) {
    view.integrity = "cannot open";
    return view;
  }
  const Statement check = prepare(db.get(), "PRAGMA integrity_check");
  if (check == nullptr || sqlite3_step(check.get()) != SQLITE_ROW) {
    view.integrity = "integrity_check failed to run";
    return view;
  }
  // Only the first row is read, so when several problems are found `integrity` holds just the
  // first of them.
  view.integrity = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
  const Statement select = prepare(db.get(), "SELECT value FROM ItemTable WHERE key = ?1");
  // With ItemTable missing, preparation fails, which leaves `row` empty while `integrity` is
  // already filled.
  if (select == nullptr) return view;
  // SQLITE_STATIC is sound here because the key views a string literal that outlives the
  // statement.
  sqlite3_bind_text(select.get(), 1, EXTENSION_KEY.data(), static_cast<int>(EXTENSION_KEY.size()),
                    SQLITE_STATIC);
  if (sqlite3_step(select.get()) != SQLITE_ROW) return view;
  // Read as a blob so that every byte is kept, zero bytes included; a NULL or zero-length value
  // gives a null pointer and becomes an empty string, so the row still counts as present.
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select.get(), 0));
  const int size = sqlite3_column_bytes(select.get(), 0);
  view.row = bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(size));
  return view;
}

bool editor_write(const fs::path& database) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  const Database db(raw);
  // The inserted key differs from EXTENSION_KEY, so a successful commit leaves the extension's row
  // as it was; false means the open or the insert failed.
  return opened == SQLITE_OK &&
         sqlite3_exec(db.get(), "INSERT INTO ItemTable VALUES ('workbench.reliability.write', 'x')",
                      nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Keys are paths relative to `root`, so maps taken from two different copies compare equal
    // when their files match.
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), root).string()] = testing::read_file(entry.path());
  }
  return files;
}

Workbench::Workbench(Kind kind) : kind_(kind) {
  const fs::path parent = dir_ / "template";
  fs::create_directories(parent);
  if (kind == Kind::Quarantine) {
    testing::WorkspaceOptions options;
    options.database.state = quarantine_state();
    template_workspace_ = testing::make_workspace(parent, options);
  } else {
    template_workspace_ = make_context_workspace(parent);
    // Taken from the untouched template, so tests can compare a restored KV store against it.
    kv_files_ =
        files_below(template_workspace_ / surgery::KV_STORE_PARENT / surgery::KV_STORE_NAME);
  }
  original_ = recover::read_state(template_workspace_ / recover::DB_NAME);

  const fs::path reference = dir_ / "reference";
  fs::create_directories(reference);
  const Layout layout = copy_to(reference);
  // Throws when the program cannot apply, so the constructor fails instead of leaving planned_
  // unset; the backup folder is not needed here.
  static_cast<void>(apply_fully(layout, reference));
  planned_ = recover::read_state(layout.workspace / recover::DB_NAME);
}

Layout Workbench::layout_in(const fs::path& dir) const {
  Layout layout;
  // The workspace keeps the template's directory name under storage/, with the backup root beside
  // storage; kv stays empty for a quarantine.
  layout.workspace = dir / "storage" / template_workspace_.filename();
  layout.backups = dir / "backups";
  if (kind_ == Kind::Context) {
    layout.kv = layout.workspace / surgery::KV_STORE_PARENT / surgery::KV_STORE_NAME;
  }
  return layout;
}

Layout Workbench::copy_to(const fs::path& dir) const {
  const Layout layout = layout_in(dir);
  fs::create_directories(layout.workspace);
  // The template's contents are copied into the newly created directory; the backup root is left
  // for the caller to create.
  fs::copy(template_workspace_, layout.workspace, fs::copy_options::recursive);
  return layout;
}

std::vector<std::string> Workbench::apply_command(const Layout& layout) const {
  const std::string conversation = conversation_of(kind_);
  if (kind_ == Kind::Quarantine) {
    return {CORVANE_QUARANTINE_BINARY,
            "--workspace-storage",
            layout.workspace.string(),
            "--conversation",
            conversation,
            "--backup-root",
            layout.backups.string(),
            "--apply"};
  }
  // The surgery driver takes positional arguments: workspace, conversation, replacement and backup
  // root.
  return {CORVANE_SURGERY_DRIVER,
          "apply",
          layout.workspace.string(),
          conversation,
          std::string(context_plan::testing::REPLACEMENT),
          layout.backups.string()};
}

std::vector<std::string> Workbench::restore_command(const Layout& layout, const fs::path& folder,
                                                    bool apply) const {
  const std::string conversation = conversation_of(kind_);
  std::vector<std::string> command;
  if (kind_ == Kind::Quarantine) {
    command = {CORVANE_QUARANTINE_BINARY,
               "--workspace-storage",
               layout.workspace.string(),
               "--conversation",
               conversation,
               "--restore",
               folder.string()};
  } else {
    command = {CORVANE_SURGERY_DRIVER, "restore", layout.workspace.string(), conversation,
               folder.string()};
  }
  // Appended last for both kinds; without it the restore is a dry run.
  if (apply) command.emplace_back("--apply");
  return command;
}

corvane::testing::ToolResult Workbench::run(const std::vector<std::string>& command,
                                            const fs::path& scratch) const {
  corvane::testing::ToolRun run;
  // The first element is the program and the rest become its arguments, so `command` must not be
  // empty.
  run.arguments.assign(command.begin() + 1, command.end());
  run.search_path = search_path();
  return corvane::testing::run_tool(command.front(), run, scratch);
}

fs::path Workbench::apply_fully(const Layout& layout, const fs::path& scratch) const {
  const corvane::testing::ToolResult result = run(apply_command(layout), scratch);
  if (result.exit_code != 0) throw std::runtime_error("apply failed: " + result.err);
  // Standard output must hold a JSON object whose backup_directory is text; anything else throws.
  const recover::Json record = recover::load_json(result.out);
  const recover::Json* folder = record.find("backup_directory");
  if (folder == nullptr || folder->as_text() == nullptr) {
    throw std::runtime_error("apply printed no backup folder");
  }
  return *folder->as_text();
}

}  // namespace corvane::reliability
