// A real workspace for the context replacement transactions: a state.vscdb whose
// row holds three conversations, the source's history kept in the KV store as a
// "history:" record of exchange pointers with one "exchange:" record each, the
// store written by the LevelDB library, and an empty place for backups.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "context_plan/plan_support.h"
#include "recover/base/json.h"
#include "recover/state_db.h"
#include "recover/workspace_paths.h"
#include "support/leveldb_store.h"
#include "support/temp_dir.h"
#include "support/workspace_builder.h"
#include "surgery/kv_store.h"
#include "surgery/transactions.h"

namespace corvane::surgery::testing {

namespace fs = std::filesystem;
using context_plan::testing::OTHER_REPLACEMENT;
using context_plan::testing::REPLACEMENT;
using context_plan::testing::SOURCE;

// Every regular file below `root`, path relative to it -> content; directories as
// "<dir>". Shows that an operation wrote nothing.
[[nodiscard]] inline std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    files[name] = entry.is_directory() ? "<dir>" : corvane::testing::read_file(entry.path());
  }
  return files;
}

// The scenario of the planner's tests with its history held in the KV store.
[[nodiscard]] inline context_plan::testing::Scenario kv_scenario() {
  using recover::Json;
  using recover::JsonArray;
  using recover::JsonObject;
  context_plan::testing::Scenario scenario;
  const JsonArray exchanges = context_plan::testing::history_of(4, {1});
  JsonArray pointers;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const std::string uuid = "e-" + std::to_string(i);
    pointers.push_back(
        Json(JsonObject{{"chatItemType", Json("exchange-pointer")}, {"exchangeUuid", Json(uuid)}}));
    Json record = exchanges[i];
    context_plan::testing::set_member(*record.as_object(), "uuid", Json(uuid));
    context_plan::testing::set_member(*record.as_object(), "conversationId", Json(SOURCE));
    scenario.records["exchange:" + std::string(SOURCE) + ":" + uuid] = recover::dump_json(record);
  }
  context_plan::testing::set_member(scenario.source, "chatHistory", Json(std::move(pointers)));
  scenario.move_history_to_records();
  return scenario;
}

class SurgeryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "storage");
    corvane::testing::WorkspaceOptions options;
    options.database.state = scenario_.state_value();
    workspace_ = corvane::testing::make_workspace(dir_ / "storage", options);
    kv_ = workspace_ / KV_STORE_PARENT / KV_STORE_NAME;
    fs::create_directories(kv_.parent_path());
    corvane::testing::LevelDbStore store(kv_);
    for (const auto& [key, value] : scenario_.records) store.put(key, value);
    store.put("metadata:" + std::string(context_plan::testing::AFTER), "{}");
    store.close();
    backups_ = dir_ / "backups";
    identity_ = recover::inspect_workspace(workspace_).second;
  }

  [[nodiscard]] fs::path database() const { return workspace_ / recover::DB_NAME; }
  [[nodiscard]] std::string row() const { return recover::read_state(database()); }

  [[nodiscard]] ReplacementPreview preview_now(std::string_view replacement = REPLACEMENT) const {
    return preview(workspace_, SOURCE, replacement);
  }
  [[nodiscard]] AppliedReplacement apply_now(
      const ReplacementPreview& expected, std::string_view replacement = REPLACEMENT,
      const ContextHooks& hooks = {},
      recover::OperatingSystem system = recover::current_operating_system()) const {
    return apply(workspace_, SOURCE, replacement, backups_, expected, identity_,
                 context_plan::DEFAULT_KEEP_LIMIT, system, hooks);
  }
  [[nodiscard]] fs::path applied_folder() const {
    return fs::path(apply_now(preview_now()).backup_directory);
  }

  // Writes one more key to the KV store through the LevelDB library.
  void write_kv(std::string_view key) const {
    corvane::testing::LevelDbStore store(kv_);
    store.put(key, "{}");
    store.close();
  }

  // Sets a KV file's modification time forward by a second, content unchanged.
  void touch_kv(std::string_view name) const {
    const fs::path file = kv_ / name;
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    const struct timespec times[2] = {status.st_atim,
                                      {status.st_mtim.tv_sec + 1, status.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }

  corvane::testing::TempDir dir_;
  context_plan::testing::Scenario scenario_ = kv_scenario();
  fs::path workspace_;
  fs::path kv_;
  fs::path backups_;
  recover::WorkspaceIdentity identity_;
};

// The sentence of the RecoveryError `action` raises, or "<accepted>".
template <typename Action>
[[nodiscard]] std::string refusal(Action&& action) {
  return context_plan::testing::refusal(std::forward<Action>(action));
}

}  // namespace corvane::surgery::testing
