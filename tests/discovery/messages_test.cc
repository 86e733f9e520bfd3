// No message that discovery produces carries content: distinctive text placed in
// conversation titles, identifiers and stored locations never shows up in an error
// message or an assessment reason, and neither does a path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "discovery/assessment.h"
#include "discovery/candidates.h"
#include "discovery/location.h"
#include "discovery/scan.h"
#include "discovery/storage_roots.h"
#include "fixtures.h"
#include "recover/base/json.h"
#include "support/fixture_ids.h"
#include "support/refusal.h"
#include "support/temp_dir.h"
#include "support/workspace_builder.h"

namespace corvane::discovery {
namespace {

namespace fs = std::filesystem;
using test::conversations_state;
using test::ConversationShape;
using test::History;
using test::uuid;
using testing::refusal_or;

constexpr std::string_view MARKER = "QZX-MARKER-7731";

std::string marked(std::string_view before, std::string_view after = "") {
  return std::string(before) + std::string(MARKER) + std::string(after);
}

class MessagesTest : public ::testing::Test {
 protected:
  // Writes a workspace whose workspace.json has a folder member holding location and whose
  // database row holds state. It returns a Workspace naming that directory with the kind "folder".
  Workspace add(const std::string& id, const std::string& location, std::string state) {
    testing::WorkspaceOptions options;
    options.id = id;
    options.workspace_json =
        recover::dump_json(recover::Json(recover::JsonObject{{"folder", recover::Json(location)}}));
    options.database.state = std::move(state);
    return Workspace{testing::make_workspace(tmp_.path(), options), "folder", location};
  }
  // The fixture's temporary directory and any /tmp path must be absent as well as the marker, so
  // no message leaks a path either.
  void expect_clean(const std::string& message) const {
    EXPECT_EQ(message.find(MARKER), std::string::npos) << message;
    EXPECT_EQ(message.find(tmp_.path().string()), std::string::npos) << message;
    EXPECT_EQ(message.find("/tmp"), std::string::npos) << message;
  }

  testing::TempDir tmp_;
};

TEST_F(MessagesTest, NoMessageCarriesMarkedContent) {
  ConversationShape titled{
      uuid(1), History::Items, 2, {{"createdAt", marked("")}}, marked("Title ")};
  ConversationShape marked_key{uuid(2)};
  marked_key.id = marked("");
  ConversationShape upper{uuid(3)};
  upper.id = testing::UPPER_CASE_CONVERSATION;

  // Each pair is a stored location and a state value. The marker sits somewhere different in each
  // row: a refused location, a conversation key, the selection, a state that is not conversations,
  // or a state that is not JSON.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {marked("file:///home/me/", "?q"), conversations_state({titled})},
      {marked("ftp://", "/x"), conversations_state({titled})},
      {marked("file:///", "%FF"), conversations_state({titled})},
      {marked("file:///", "%zz"), conversations_state({titled})},
      {marked("file://", "[::1]/x"), conversations_state({titled})},
      {marked("file:///home/me/"), conversations_state({titled, marked_key})},
      {marked("file:///home/me/"), conversations_state({titled, upper})},
      {marked("file:///home/me/"), conversations_state({titled}, marked(""))},
      {marked("file:///home/me/"), R"({"webviewState":")" + marked("") + R"("})"},
      {marked("file:///home/me/"), marked("")},
  };
  std::vector<Workspace> workspaces;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Thirty-one zeros plus one hex digit picked by the row index give each workspace its own
    // 32-character id; the index must stay below 16.
    const std::string id = std::string(31, '0') + "0123456789abcdef"[i];
    workspaces.push_back(add(id, cases[i].first, cases[i].second));
    const fs::path storage = workspaces.back().storage;
    // The message of whatever each call throws, or "" when it returns.
    expect_clean(refusal_or<std::exception>("", [&] { return scan_workspace(storage); }));
    expect_clean(
        refusal_or<std::exception>("", [&] { return candidates_from_value(cases[i].second); }));
    expect_clean(refusal_or<std::exception>(
        "", [&] { return display_location(recover::Json(cases[i].first)); }));
    expect_clean(refusal_or<std::exception>("", [&] { return read_workspace_location(storage); }));
  }
  // A changed workspace.json and a missing database.
  const Workspace changed =
      add(std::string(31, '1') + "f", marked("file:///home/me/"), conversations_state({titled}));
  // Whenever the scan calls the hook, workspace.json is rewritten, so the location changes while
  // the scan is under way.
  const ScanHooks rewrite{[&](ScanStep) {
    testing::write_file(changed.storage / "workspace.json",
                        R"({"folder":")" + marked("file:///") + R"("})");
  }};
  expect_clean(
      refusal_or<std::exception>("", [&] { return scan_workspace(changed.storage, rewrite); }));
  // Without state.vscdb the scan meets a workspace that has no database.
  fs::remove(changed.storage / "state.vscdb");
  expect_clean(refusal_or<std::exception>("", [&] { return scan_workspace(changed.storage); }));
  // A storage path that does not exist and whose name carries the marker.
  expect_clean(refusal_or<std::exception>("", [&] { return scan_workspace(tmp_ / marked("")); }));
  workspaces.push_back(changed);

  const test::FakeListing listing;
  const std::string reasons = listing.run([&] {
    std::string all;
    // Assessment runs in the fake listing's child, whose listing names no editor because
    // editor_after was not called.
    for (const WorkspaceAssessment& a : assess_workspaces(workspaces, 1)) all += a.reason + "\n";
    return all;
  });
  expect_clean(reasons);
  // One newline per workspace shows that there is one assessment for each and that no reason spans
  // two lines.
  EXPECT_EQ(std::count(reasons.begin(), reasons.end(), '\n'),
            static_cast<std::ptrdiff_t>(workspaces.size()));
  // Discovery over a missing root named with the marker must also keep that name out of its
  // output.
  expect_clean(listing.run([&] { return test::describe(discover(tmp_ / marked(""))); }));
}

}  // namespace
}  // namespace corvane::discovery
