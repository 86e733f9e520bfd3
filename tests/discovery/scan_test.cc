/*
 * Tests scan_workspace, which reads one workspace's stored state and returns a Scan holding the
 * storage path, the workspace identity, a hash of the state value and one candidate per
 * conversation. Most cases build a workspace through ScanTest::workspace from a chosen state
 * string, then check either the returned Scan or the refusal text that outcome() pulls out.
 * ScanHooks runs a callback at each ScanStep, and the change-detection cases use it to rewrite
 * workspace.json or swap the database partway through a scan. The last two cases call scan instead
 * of scan_workspace inside a FakeListing, so the process guard runs too.
 */
#include "discovery/scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "discovery/issue.h"
#include "discovery/native_state.h"
#include "fixtures.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "support/fixture_ids.h"
#include "support/state_builder.h"
#include "support/temp_dir.h"
#include "support/workspace_builder.h"

namespace corvane::discovery {
namespace {

namespace fs = std::filesystem;
using test::conversations_state;
using test::ConversationShape;
using test::History;
using test::uuid;

// The refusal's sentence, "ok", or "unexpected" for any other failure.
std::string outcome(const fs::path& storage, const ScanHooks& hooks = {}) {
  // The Scan is thrown away because only the way the call fails matters. RecoveryError is caught
  // before the catch-all so that its message becomes the result, while any other exception becomes
  // "unexpected", which no expectation matches.
  try {
    static_cast<void>(scan_workspace(storage, hooks));
    return "ok";
  } catch (const recover::RecoveryError& error) {
    return error.what();
  } catch (...) {
    return "unexpected";
  }
}

class ScanTest : public ::testing::Test {
 protected:
  // Only the state row's value differs from the default options. Loops that call this more than
  // once remove each storage directory before the next call.
  fs::path workspace(std::string state) {
    testing::WorkspaceOptions options;
    options.database.state = std::move(state);
    return testing::make_workspace(tmp_.path(), options);
  }

  testing::TempDir tmp_;
};

// Candidates are expected in id order, uuid(1) before uuid(2), even though the state lists uuid(2)
// first. A Missing history gives no count (nullopt), three Items give 3, and the createdAt string
// of epoch seconds is expected back as an ISO-8601 time with a +00:00 offset.
TEST_F(ScanTest, ScansTheConversations) {
  const std::string state = conversations_state(
      {{uuid(2), History::Items, 3, {{"createdAt", "1700000000"}}}, {uuid(1), History::Missing}},
      uuid(1));
  const fs::path storage = workspace(state);
  const Scan scan = scan_workspace(storage);
  const Scan expected{
      storage,
      recover::inspect_workspace(storage).second,
      recover::value_hash(state),
      {{uuid(1), std::nullopt, {}}, {uuid(2), 3, {{"createdAt", "2023-11-14T22:13:20+00:00"}}}},
  };
  EXPECT_EQ(scan, expected);
  // A second scan of the unchanged workspace must compare equal, so nothing in a Scan depends on
  // when it was taken.
  EXPECT_EQ(scan_workspace(storage), scan);
}

TEST_F(ScanTest, AnEmptyListSkipsTheQuarantineInspection) {
  // Pins that the quarantine inspection would refuse; only it reads them.
  testing::GraphBuilder builder;
  const std::string pins =
      builder.object(std::vector<testing::GraphBuilder::Member>{{uuid(1), builder.text("yes")}});
  testing::StateFixture fixture;
  fixture.extra_root_members = {{"pins", pins}};
  // The pins object is added as an extra root member beside the conversation state built from an
  // empty fixture.
  const std::string state = builder.state_value(testing::add_conversation_state(builder, fixture));
  const Scan scan = scan_workspace(workspace(state));
  // With no conversations the scan still succeeds and still hashes the whole state value.
  EXPECT_TRUE(scan.candidates.empty());
  EXPECT_EQ(scan.state_hash, recover::value_hash(state));
}

// Each state below must be refused with STATE_UNSUPPORTED, whether the fault is in a conversation,
// in the root members or in the webviewState text itself.
TEST_F(ScanTest, StateThatFailsValidationIsUnsupported) {
  ConversationShape upper{uuid(1)};
  upper.id = testing::UPPER_CASE_CONVERSATION;

  // Pins are read only by the quarantine inspection.
  testing::GraphBuilder pinned;
  const std::string pins =
      pinned.object(std::vector<testing::GraphBuilder::Member>{{uuid(1), pinned.text("yes")}});
  testing::StateFixture fixture;
  fixture.conversations.emplace_back();
  fixture.conversations.back().id = uuid(1);
  fixture.extra_root_members = {{"pins", pins}};
  // Unlike the empty-list case above, this state has one conversation, so the quarantine
  // inspection runs and reads the pins it refuses.
  const std::string bad_pins = pinned.state_value(testing::add_conversation_state(pinned, fixture));

  // In order: an upper-case conversation id, a second id uuid(9) that is not among the
  // conversations, the pinned state, a webviewState that is JSON but not a valid graph, a
  // webviewState that is not JSON, a state with no webviewState, and a graph built from raw
  // entries.
  const std::vector<std::string> states = {
      conversations_state({upper}),
      conversations_state({{uuid(1)}}, uuid(9)),
      bad_pins,
      R"({"webviewState":"[[\"o|\"],\"0\"]"})",
      R"({"webviewState":"not json"})",
      R"({"other":1})",
      testing::state_value({"o|1|2", "a|", "x"}, "0"),
  };
  for (const std::string& state : states) {
    const fs::path storage = workspace(state);
    EXPECT_EQ(outcome(storage), STATE_UNSUPPORTED) << state;
    // Removing the workspace keeps the previous case's files out of the next one.
    fs::remove_all(storage);
  }
}

// With no state row the scan throws an AssessmentIssue, which carries an Absent status and a total
// of 0 as well as the NO_ROW message. ADD_FAILURE reports a scan that returned instead of
// throwing.
TEST_F(ScanTest, IssuesCarryTheirStatus) {
  testing::WorkspaceOptions options;
  options.database.storage = testing::RowStorage::Absent;
  const fs::path storage = testing::make_workspace(tmp_.path(), options);
  try {
    static_cast<void>(scan_workspace(storage));
    ADD_FAILURE() << "scanned";
  } catch (const AssessmentIssue& issue) {
    EXPECT_EQ(issue.status(), AssessmentStatus::Absent);
    EXPECT_EQ(issue.total(), std::optional<std::size_t>(0));
    EXPECT_STREQ(issue.what(), NO_ROW);
  }
}

// Each case changes the workspace from inside the hook at one step, and the scan must refuse with
// WORKSPACE_CHANGED instead of returning data read from two different states.
TEST_F(ScanTest, WorkspaceChangedDuringScan) {
  const std::string state = conversations_state({{uuid(1), History::Items, 2}});
  struct Case {
    const char* name;
    ScanStep step;
    void (*change)(const fs::path&);
  };
  // The unary plus turns the captureless lambda into a plain function pointer that fits
  // Case::change.
  const auto rewrite_json = +[](const fs::path& storage) {
    testing::write_file(storage / "workspace.json", R"({"folder":"file:///elsewhere"})");
  };
  const auto replace_database =
      +[](const fs::path& storage) { testing::replace_with_copy(storage / "state.vscdb"); };
  const std::vector<Case> cases = {
      {"json before the row", ScanStep::ReadState, rewrite_json},
      {"json before the candidates", ScanStep::ReadCandidates, rewrite_json},
      {"json before the last identity", ScanStep::ConfirmIdentity, rewrite_json},
      {"database before the row", ScanStep::ReadState, replace_database},
      {"database before the last identity", ScanStep::ConfirmIdentity, replace_database},
  };
  for (const Case& c : cases) {
    const fs::path storage = workspace(state);
    // The hook is called at every step but acts only at the case's step.
    const ScanHooks hooks{[&](ScanStep step) {
      if (step == c.step) c.change(storage);
    }};
    EXPECT_EQ(outcome(storage, hooks), WORKSPACE_CHANGED) << c.name;
    fs::remove_all(storage);
  }
}

// The hook rewrites workspace.json at every step, but always with the default bytes. The expected
// "ok" shows that the check compares content, not the fact that the file was written.
TEST_F(ScanTest, RewritingWorkspaceJsonWithTheSameBytesIsNoChange) {
  const fs::path storage = workspace(conversations_state({{uuid(1)}}));
  const ScanHooks hooks{[&](ScanStep) {
    testing::write_file(storage / "workspace.json", testing::DEFAULT_WORKSPACE_JSON);
  }};
  EXPECT_EQ(outcome(storage, hooks), "ok");
}

// When a scan fails in more than one way, the failures are ranked. On its own this workspace fails
// with NO_ROW, but a workspace.json rewritten during the same scan turns the result into
// WORKSPACE_CHANGED.
TEST_F(ScanTest, AChangeOutranksAnIssue) {
  testing::WorkspaceOptions options;
  options.database.storage = testing::RowStorage::Absent;
  const fs::path storage = testing::make_workspace(tmp_.path(), options);
  EXPECT_EQ(outcome(storage), NO_ROW);

  const ScanHooks rewrite{[&](ScanStep) {
    testing::write_file(storage / "workspace.json", R"({"folder":"file:///elsewhere"})");
  }};
  EXPECT_EQ(outcome(storage, rewrite), WORKSPACE_CHANGED);

  // When the identity cannot be taken again, that failure replaces the issue.
  testing::write_file(storage / "workspace.json", testing::DEFAULT_WORKSPACE_JSON);
  // A journal written at ReadState leaves workspace.json untouched. Taking the identity again then
  // fails on the companion file, and that message replaces NO_ROW.
  const ScanHooks companion{[&](ScanStep step) {
    if (step == ScanStep::ReadState) testing::write_file(storage / "state.vscdb-journal", "");
  }};
  EXPECT_EQ(outcome(storage, companion),
            "SQLite companion file present; refusing offline recovery.");
}

// FakeListing's runs() counts one process listing for the scan. With 5 stored entries and a
// threshold of 5, the label holds the first eight characters of the id, no date and the LARGE
// marker.
TEST_F(ScanTest, ScanRunsTheGuardFirst) {
  const fs::path storage = workspace(conversations_state({{uuid(1), History::Items, 5}}));
  const test::FakeListing listing;
  EXPECT_EQ(listing.run([&] { return scan(storage).candidates.front().label(5); }),
            uuid(1).substr(0, 8) +
                " \u2014 date unavailable \u2014 stored history: 5 \u2014 "
                "LARGE (heuristic only)");
  EXPECT_EQ(listing.runs(), 1);

  // editor_after(0) makes the listing report an editor. A missing path and a valid workspace then
  // get the same guard refusal, which shows the guard runs before the path is examined.
  listing.editor_after(0);
  EXPECT_EQ(listing.run([&] { return scan(tmp_ / "missing").state_hash; }),
            "refused: VS Code or an Electron process is running; close it manually first.");
  EXPECT_EQ(listing.run([&] { return scan(storage).state_hash; }),
            "refused: VS Code or an Electron process is running; close it manually first.");
}

// Deleting the database turns into an AssessmentIssue, and scan passes it up through the listing
// run as "refused: " followed by NO_DATABASE.
TEST_F(ScanTest, ScanPassesIssuesOnWithTheirReason) {
  const test::FakeListing listing;
  const fs::path storage = workspace(conversations_state({{uuid(1)}}));
  fs::remove(storage / "state.vscdb");
  EXPECT_EQ(listing.run([&] { return scan(storage).state_hash; }),
            std::string("refused: ") + NO_DATABASE);
}

}  // namespace
}  // namespace corvane::discovery
