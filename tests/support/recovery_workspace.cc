/*
 * Builds the recovery fixture's source conversation. exchange() writes the JSON of each exchange,
 * and scenario_of() gives each one a uuid and the source's id, stores it as a KV record and
 * collects its pointer in the source's chatHistory. recoverable_state() returns just the resulting
 * state value. make_recoverable_workspace() also writes that state into a workspace's database and
 * the records into a LevelDB store. Both build from the same options, so the state a test expects
 * matches the one stored.
 */
#include "support/recovery_workspace.h"

#include <map>
#include <utility>

#include "recover/base/json.h"
#include "support/leveldb_store.h"
#include "surgery/kv_store.h"

namespace corvane::testing {

namespace {

namespace fs = std::filesystem;
using context_plan::testing::Scenario;
using recover::Json;
using recover::JsonArray;
using recover::JsonObject;

// Uuids follow the zero-based index, such as "exchange-0". The same uuid is the pointer's
// exchangeUuid and the suffix of the record's key.
[[nodiscard]] std::string exchange_uuid(std::size_t index) {
  return "exchange-" + std::to_string(index);
}

// The exchange at `index`: a request and an answer, with the saved summary at
// `summary_at`.
[[nodiscard]] Json exchange(const RecoverableWorkspace& options, std::size_t index) {
  // The texts count from 1, so index 0 says "Step 1" and names step 2 as the next one.
  const std::string n = std::to_string(index + 1);
  const std::string request =
      "Step " + n + " of the release checklist: what is next?" + options.extra_text;
  const std::string response = "Step " + n + " is done. The next step is " +
                               std::to_string(index + 2) + "; the build stays green." +
                               options.extra_text;
  // With summary_at 1, index 2 answers with a text node and a tool_use node, and index 3 below
  // carries that tool's result. When summary_at + 1 reaches `exchanges`, no index matches and
  // these exchanges are not built.
  if (options.tool_activity && index == options.summary_at + 1) {
    return Json(JsonObject{
        {"request_message", Json(request)},
        {"response_text", Json(response)},
        {"response_nodes",
         Json(JsonArray{
             Json(JsonObject{{"type", Json(0)}, {"content", Json(response)}}),
             Json(JsonObject{
                 {"type", Json(5)},
                 {"tool_use", Json(JsonObject{{"tool_name", Json("view")},
                                              {"input_json", Json(R"({"path":"notes/)"
                                                                  R"(release.md"})")}})}}),
         })}});
  }
  if (options.tool_activity && index == options.summary_at + 2) {
    return Json(JsonObject{
        {"request_message", Json(request)},
        {"response_text", Json(response)},
        {"request_nodes",
         Json(JsonArray{Json(JsonObject{
             {"type", Json(1)},
             {"tool_result_node",
              Json(JsonObject{{"content", Json("# Release notes\n- ship it" + options.extra_text)},
                              {"is_error", Json(false)}})}})})}});
  }
  // Every other exchange is plain text. Only the one at summary_at carries a summary node, whose
  // text names steps 1 to index + 1.
  if (index != options.summary_at) return context_plan::testing::text_exchange(request, response);
  return context_plan::testing::exchange_with_nodes(
      request, response,
      {context_plan::testing::bare_summary_node(
          "Summary so far: steps 1 to " + n +
          " of the release checklist are done; the release notes are drafted." +
          options.extra_text)});
}

[[nodiscard]] Scenario scenario_of(const RecoverableWorkspace& options) {
  Scenario scenario;
  context_plan::testing::set_member(scenario.source, "name", Json(options.title));
  JsonArray pointers;
  for (std::size_t i = 0; i < options.exchanges; ++i) {
    const std::string uuid = exchange_uuid(i);
    pointers.push_back(
        Json(JsonObject{{"chatItemType", Json("exchange-pointer")}, {"exchangeUuid", Json(uuid)}}));
    Json record = exchange(options, i);
    context_plan::testing::set_member(*record.as_object(), "uuid", Json(uuid));
    context_plan::testing::set_member(*record.as_object(), "conversationId", Json(SOURCE));
    // Records are keyed "exchange:<SOURCE>:<uuid>" and hold the exchange's dumped JSON text.
    scenario.records["exchange:" + std::string(SOURCE) + ":" + uuid] = recover::dump_json(record);
  }
  context_plan::testing::set_member(scenario.source, "chatHistory", Json(std::move(pointers)));
  return scenario;
}

}  // namespace

std::string recoverable_state(const RecoverableWorkspace& options) {
  return scenario_of(options).state_value();
}

fs::path make_recoverable_workspace(const fs::path& parent, const RecoverableWorkspace& options) {
  const Scenario scenario = scenario_of(options);
  corvane::testing::WorkspaceOptions workspace;
  workspace.id = options.id;
  workspace.workspace_json = options.workspace_json;
  workspace.database.state = scenario.state_value();
  const fs::path directory = corvane::testing::make_workspace(parent, workspace);
  const fs::path kv = directory / surgery::KV_STORE_PARENT / surgery::KV_STORE_NAME;
  fs::create_directories(kv.parent_path());
  corvane::testing::LevelDbStore store(kv);
  for (const auto& [key, value] : scenario.records) store.put(key, value);
  store.put("metadata:" + std::string(AFTER), "{}");
  // Closing before the return releases LevelDB's lock, so the code under test can open the store.
  store.close();
  return directory;
}

// Builds a one-member object whose folder member is the URI as given, dumped by the same JSON
// writer as the records.
std::string folder_json(std::string_view folder_uri) {
  return recover::dump_json(Json(JsonObject{{"folder", Json(folder_uri)}}));
}

}  // namespace corvane::testing
