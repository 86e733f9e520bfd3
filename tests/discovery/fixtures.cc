/*
 * Builds the inputs of the discovery tests and turns their outputs into comparable text.
 * conversations_state builds one state value with a single GraphBuilder, nesting the reference
 * texts it returns into parent objects, so every reference must come from the same builder that
 * renders the root. The describe overloads put each assessment or workspace on one line.
 * FakeListing pairs a fake ps script with a counter file that each script run appends to, and
 * run() executes an action under that script and reports the result as text.
 */
#include "fixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "support/state_builder.h"

namespace corvane::discovery::test {

namespace {

using testing::GraphBuilder;

// None becomes "-", so an absent count stays distinct from zero in describe's lines.
[[nodiscard]] std::string count_text(const std::optional<std::size_t>& count) {
  return count ? std::to_string(*count) : std::string("-");
}

[[nodiscard]] std::string history_reference(GraphBuilder& builder, const ConversationShape& shape) {
  switch (shape.history) {
    case History::Items: {
      // Every item names one shared exchange record: only the count matters.
      const std::string exchange = builder.object(
          std::vector<GraphBuilder::Member>{{"request_message", builder.text("hello")}});
      // shape.items copies of one reference; zero gives an empty array.
      const std::vector<std::string> items(shape.items, exchange);
      return builder.array(items);
    }
    case History::NullReference:
      // "_" is the null reference, the same text conversations_state uses when there is no
      // selection.
      return "_";
    case History::StringRecord:
      return builder.text("not an array");
    case History::ObjectRecord:
      return builder.object(std::vector<GraphBuilder::Member>{{"length", builder.text("3")}});
    case History::Missing:
      break;
  }
  // Only reached for History::Missing, which conversations_state never passes here because it
  // leaves the member out instead.
  return {};
}

}  // namespace

std::string uuid(unsigned n) {
  char buffer[40];
  // The first group is n as eight hex digits, so n = 1 gives 00000001, and the fixed 4000 and 8000
  // groups hold the version and variant digits; the 36 characters and the terminator fit in the
  // 40-byte buffer.
  std::snprintf(buffer, sizeof buffer, "%08x-0000-4000-8000-%012x", n, n * 7919U);
  return buffer;
}

std::string conversations_state(const std::vector<ConversationShape>& conversations,
                                const std::optional<std::string>& current) {
  GraphBuilder builder;
  std::vector<GraphBuilder::Member> map;
  for (const ConversationShape& shape : conversations) {
    std::vector<GraphBuilder::Member> members = {{"id", builder.text(shape.id)},
                                                 {"name", builder.text(shape.name)}};
    if (shape.history != History::Missing) {
      members.push_back({"chatHistory", history_reference(builder, shape)});
    }
    // Date members come after id, name and chatHistory, in the order shape.dates lists them, and
    // each names its record through builder.add.
    for (const auto& [field, record] : shape.dates) members.push_back({field, builder.add(record)});
    // The map key and the id member are the same text, so a test that changes shape.id changes
    // both.
    map.push_back({shape.id, builder.object(members)});
  }
  const std::string conversations_reference = builder.object(map);
  const std::string selection = current ? builder.text(*current) : std::string("_");
  const std::string root = builder.object(std::vector<GraphBuilder::Member>{
      {"conversations", conversations_reference}, {"currentConversationId", selection}});
  return builder.state_value(root);
}

std::string describe(const WorkspaceAssessment& a) {
  return std::string(status_name(a.status)) + " total=" + count_text(a.total_conversations) +
         " over=" + std::to_string(a.over_threshold) +
         " largest=" + count_text(a.largest_known_count) +
         " unknown=" + count_text(a.unknown_count) + " reason=" + a.reason +
         " location=" + a.workspace.location;
}

std::string describe(const std::vector<WorkspaceAssessment>& assessments) {
  std::string out;
  for (const WorkspaceAssessment& a : assessments) out += describe(a) + "\n";
  return out;
}

std::string describe(const std::vector<Workspace>& workspaces) {
  std::string out;
  for (const Workspace& w : workspaces) {
    out += w.storage.filename().string() + " " + w.kind + " " + w.location + "\n";
  }
  return out;
}

FakeListing::FakeListing() { editor_after(1 << 30); }

void FakeListing::editor_after(int passes) const {
  const std::string counter = (counter_.path() / "runs").string();
  // The script counts the counter file's lines before appending one, so n is the number of earlier
  // runs. With passes 2, runs one and two list bash and the third lists code. A missing counter
  // reads as zero because cat's error is discarded.
  fake_.write("ps", "n=$(cat '" + counter + "' 2>/dev/null | wc -l)\n" + "echo . >> '" + counter +
                        "' 2>/dev/null\n" + "if [ \"$n\" -ge " + std::to_string(passes) +
                        " ]; then printf 'init\\ncode\\n'; else printf 'init\\nbash\\n'; fi");
}

int FakeListing::runs() const {
  std::error_code error;
  if (!std::filesystem::exists(counter_.path() / "runs", error)) return 0;
  const std::string text = testing::read_file(counter_.path() / "runs");
  // Each run appends exactly one line, so the newline count is the run count.
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

void FakeListing::open_to_everyone() const {
  if (::chmod(fake_.directory().c_str(), 0755) != 0) {
    throw std::system_error(errno, std::generic_category(), "chmod");
  }
}

std::string FakeListing::run(const std::function<std::string()>& action) const {
  const testing::TempDir out;
  const std::filesystem::path result = out.path() / "result";
  // The action's text goes through a file created before the action runs, and the file is read
  // back only when the outcome is a pass.
  const std::string outcome =
      testing::outcome_with_path(search_path(), [&] { testing::write_file(result, action()); });
  if (outcome == testing::OUTCOME_PASSED) return testing::read_file(result);
  if (outcome.starts_with("unexpected")) return outcome;
  return "refused: " + outcome;
}

}  // namespace corvane::discovery::test
