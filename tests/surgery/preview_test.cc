// preview(): reads only, returns the record with both digests, and refuses at the
// boundary what it cannot read.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recover/base/digest.h"
#include "recover/process_listing.h"
#include "support/fake_ps.h"
#include "support/workspace_builder.h"
#include "surgery/surgery_fixture.h"

namespace corvane::surgery::testing {
namespace {

using recover::Json;

[[nodiscard]] std::vector<std::string> names(const Json& object) {
  std::vector<std::string> result;
  for (const recover::JsonMember& member : *object.as_object()) result.push_back(member.name);
  return result;
}

class PreviewTest : public SurgeryFixture {};

TEST_F(PreviewTest, ChangesNothingAndRepeatsEqually) {
  const auto before = tree(dir_.path());
  const ReplacementPreview record = preview_now();
  EXPECT_EQ(tree(dir_.path()), before);
  EXPECT_FALSE(fs::exists(backups_));
  EXPECT_EQ(preview_now(), record);
  EXPECT_EQ(tree(dir_.path()), before);
}

TEST_F(PreviewTest, RecordMembersAndDigests) {
  const Json record = preview_now().to_json();
  const std::vector<std::string> summary_members = {"operation",
                                                    "recovery_mode",
                                                    "conversation",
                                                    "replacement_id",
                                                    "before_count",
                                                    "after_count",
                                                    "selected_id",
                                                    "original_exchanges",
                                                    "retained_exchanges",
                                                    "subsequent_exchanges",
                                                    "summary_boundary_index",
                                                    "context_bytes",
                                                    "keep_limit",
                                                    "draft_archived_not_restored",
                                                    "kv_manifest"};
  std::vector<std::string> expected = summary_members;
  expected.insert(expected.end(), {"summary", "workspace_storage", "original_value_sha256",
                                   "modified_value_sha256"});
  EXPECT_EQ(names(record), expected);
  EXPECT_EQ(names(*record.find("summary")), summary_members);
  EXPECT_EQ(*record.find("operation"), Json("shortened-replacement"));
  EXPECT_EQ(*record.find("recovery_mode"), Json("saved-summary-context-v3"));
  EXPECT_EQ(*record.find("replacement_id"), Json(REPLACEMENT));
  EXPECT_EQ(*record.find("keep_limit"), Json(200));
  EXPECT_EQ(*record.find("workspace_storage"), Json(workspace_.string()));
  EXPECT_EQ(*record.find("original_value_sha256"), Json(recover::value_hash(row())));
  EXPECT_EQ(*record.find("modified_value_sha256"),
            Json(recover::value_hash(scenario_.plan().state_value)));
  const Json& manifest = *record.find("kv_manifest");
  EXPECT_NE(manifest.find("CURRENT"), nullptr);
  EXPECT_EQ(manifest_of(manifest), kv_manifest(kv_));
}

TEST_F(PreviewTest, AnotherReplacementIdGivesAnotherRecord) {
  EXPECT_NE(preview_now(), preview_now(OTHER_REPLACEMENT));
}

TEST_F(PreviewTest, WorkspaceWithoutKvStoreFailsAtTheBoundary) {
  fs::remove_all(kv_.parent_path());
  EXPECT_EQ(refusal([&] { return preview_now(); }), BOUNDARY_SENTENCE);
}

TEST_F(PreviewTest, AnEnvelopeItCannotPlanFromFailsAtTheBoundaryOrAsInvalidJson) {
  struct Case {
    const char* state;
    std::string_view sentence;
  };
  const Case cases[] = {
      {"[]", BOUNDARY_SENTENCE},
      {R"({"other":1})", BOUNDARY_SENTENCE},
      {R"({"webviewState":5})", "Invalid JSON."},
      {R"({"webviewState":["x"]})", "Invalid JSON."},
  };
  for (const Case& test : cases) {
    corvane::testing::set_state(workspace_ / recover::DB_NAME, test.state);
    EXPECT_EQ(refusal([&] { return preview_now(); }), test.sentence) << test.state;
  }
}

TEST_F(PreviewTest, RefusesWhileTheEditorRuns) {
  corvane::testing::FakePs fake;
  fake.write("ps", "printf 'init\\ncode\\nps\\n'\n");
  const auto before = tree(dir_.path());
  EXPECT_EQ(corvane::testing::outcome_with_path(fake.search_path(),
                                                [&] { static_cast<void>(preview_now()); }),
            recover::GUARD_EDITOR_RUNNING);
  EXPECT_EQ(tree(dir_.path()), before);
}

TEST_F(PreviewTest, InvalidIdentifiersAreRefused) {
  EXPECT_NE(refusal([&] { return preview(workspace_, "not-a-uuid", REPLACEMENT); }),
            context_plan::testing::ACCEPTED);
  EXPECT_NE(refusal([&] { return preview(workspace_, SOURCE, "NOT-A-UUID"); }),
            context_plan::testing::ACCEPTED);
}

}  // namespace
}  // namespace corvane::surgery::testing
