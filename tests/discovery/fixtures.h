// Fixtures for the discovery tests: state values with chosen history sizes and
// dates, and a fake process listing under which the guarded operations run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "discovery/assessment.h"
#include "discovery/storage_roots.h"
#include "support/fake_ps.h"
#include "support/temp_dir.h"

namespace corvane::discovery::test {

// A canonical lower-case UUID that sorts by `n`.
[[nodiscard]] std::string uuid(unsigned n);

// How a conversation stores its chatHistory member.
enum class History { Items, Missing, NullReference, StringRecord, ObjectRecord };

struct ConversationShape {
  std::string id;
  History history = History::Items;
  std::size_t items = 0;  // the array's length for History::Items
  // Date members, in member order: the member name and the record text it names.
  std::vector<std::pair<std::string, std::string>> dates = {};
  std::string name = "Conversation";
};

// The state value of a root with these conversations (in this map order) and the
// selection `current` (none: the null reference).
[[nodiscard]] std::string conversations_state(const std::vector<ConversationShape>& conversations,
                                              const std::optional<std::string>& current = {});

// One line per assessment: status, the four counts ("-" for none), the reason and
// the location.
[[nodiscard]] std::string describe(const WorkspaceAssessment& assessment);
[[nodiscard]] std::string describe(const std::vector<WorkspaceAssessment>& assessments);
// One line per workspace: the storage directory's name, the kind and the location.
[[nodiscard]] std::string describe(const std::vector<Workspace>& workspaces);

// A fake `ps` first on PATH that lists only harmless processes and counts how often
// it ran; guarded operations run under it in a forked child.
class FakeListing {
 public:
  FakeListing();

  // From the run after `passes` runs on, the listing names a VS Code process.
  void editor_after(int passes) const;
  // How often the listing ran.
  [[nodiscard]] int runs() const;
  [[nodiscard]] std::string search_path() const { return fake_.search_path(); }
  // Lets an unprivileged child run the fake listing too.
  void open_to_everyone() const;

  // Runs `action` in a forked child with the fake listing first on PATH. Returns what
  // it returned, "refused: " and the sentence of a RecoveryError it threw, or a text
  // beginning "unexpected" for anything else.
  [[nodiscard]] std::string run(const std::function<std::string()>& action) const;

 private:
  testing::FakePs fake_;
  testing::TempDir counter_;
};

}  // namespace corvane::discovery::test
