// Reading a graph text as views gives what the full reader gives: the same
// table, root and shape, or the same refusal, however the text is spelt and
// whatever is already known of its bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json_text_generators.h"
#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/base/utf8.h"
#include "recover/graph.h"
#include "recover/graph_reference.h"

namespace corvane::recover {
namespace {

// What reading a graph text gave, written out so that two readings compare
// whole: the refusal, or every element and the root, then the shape.
std::string graph_outcome(const Graph& graph) {
  std::string out = "root " + graph.root() + "\n";
  for (std::size_t i = 0; i < graph.size(); ++i) {
    graph.dump_element_to(out, i);
    out.push_back(graph.element_text(i).has_value() ? '\n' : '*');
  }
  return out;
}

std::string outcome(const Graph& graph, const JsonTextShape& shape) {
  std::string out = graph_outcome(graph);
  out += shape.canonical ? "canonical" : "loose";
  for (const JsonSpan& child : shape.children) {
    out += " " + std::to_string(child.begin) + "-" + std::to_string(child.end);
  }
  return out;
}

std::string read_as_views(const std::string& text,
                          Graph::TextSource source = Graph::TextSource::Unknown) {
  try {
    JsonTextShape shape;
    const Graph graph = Graph::read(text, shape, source);
    return outcome(graph, shape);
  } catch (const RecoveryError& error) {
    return error.what();
  }
}

std::string read_without_shape(const std::string& text, Graph::TextSource source) {
  try {
    return graph_outcome(Graph::read(text, source));
  } catch (const RecoveryError& error) {
    return error.what();
  }
}

std::string read_in_full(const std::string& text, bool with_shape = true) {
  try {
    JsonTextShape shape;
    Json compressed = load_json(text, shape);
    const Graph graph(std::move(compressed));
    return with_shape ? outcome(graph, shape) : graph_outcome(graph);
  } catch (const RecoveryError& error) {
    return error.what();
  }
}

// Every way of reading `text` that its bytes allow gives what the full reader
// gives. Only a text of generalised UTF-8 can be a string value load_json
// decoded, so only such a text is read as one.
void expect_every_reading_agrees(const std::string& text) {
  const std::string expected = read_in_full(text);
  const std::string expected_graph = read_in_full(text, false);
  EXPECT_EQ(read_as_views(text), expected);
  EXPECT_EQ(read_without_shape(text, Graph::TextSource::Unknown), expected_graph);
  if (!utf8::valid(text, true)) return;
  EXPECT_EQ(read_as_views(text, Graph::TextSource::JsonString), expected);
  EXPECT_EQ(read_without_shape(text, Graph::TextSource::JsonString), expected_graph);
}

// A graph whose records are string records and texts, now and then a value of
// another kind, with the root at one of the string records.
Json generated_graph(ValueGenerator& generator) {
  JsonArray table;
  std::vector<std::size_t> strings;
  for (int i = generator.pick(6) + 1; i > 0; --i) {
    if (generator.pick(12) == 0) {
      table.push_back(generator.value(2));
      continue;
    }
    strings.push_back(table.size());
    table.push_back(Json(generator.pick(2) == 0 ? "s|" + generator.text() : generator.text()));
  }
  if (strings.empty()) {
    strings.push_back(table.size());
    table.push_back(Json("o|"));
  }
  const std::size_t root =
      strings[static_cast<std::size_t>(generator.pick(static_cast<int>(strings.size())))];
  return Json(JsonArray{Json(std::move(table)), Json(encode_graph_reference(root))});
}

// Breaks a text now and then: cut short, a byte changed, or a byte put in.
std::string damaged(ValueGenerator& generator, std::string text) {
  static constexpr std::string_view BYTES = "\"\\[],u 0\x01\x80";
  const auto at = static_cast<std::size_t>(generator.pick(static_cast<int>(text.size())));
  const char byte = BYTES[static_cast<std::size_t>(generator.pick(static_cast<int>(BYTES.size())))];
  switch (generator.pick(4)) {
    case 0:
      text.resize(at);
      break;
    case 1:
      text[at] = byte;
      break;
    case 2:
      text.insert(at, 1, byte);
      break;
    default:
      break;
  }
  return text;
}

TEST(GraphRead, GivesWhatTheFullReaderGivesHoweverTheTextIsSpelt) {
  ValueGenerator generator(20261217);
  LooseWriter writer(23);
  int views_accepted = 0;
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const Json graph = generated_graph(generator);
    const std::string text = damaged(generator, writer.write(graph));
    SCOPED_TRACE(text);
    const std::string expected = read_in_full(text);
    expect_every_reading_agrees(text);
    if (HasFailure()) return;
    ++(expected.starts_with("root ") ? views_accepted : refused);
  }
  EXPECT_GT(views_accepted, 1000);
  EXPECT_GT(refused, 300);
}

struct ReadCase {
  std::string_view name;
  std::string text;
};

TEST(GraphRead, EdgesOfTheCommonForm) {
  const std::vector<ReadCase> cases = {
      {"short enough to live inside the string", R"([["o|"],"0"])"},
      {"escaped records and root", R"([["s|\"a\"","o|","\ud83d\ude00\u00e9"],"1"])"},
      {"a lone surrogate", R"([["\udc00","o|"],"1"])"},
      {"upper-case hex", R"([["\u00E9","o|"],"1"])"},
      {"an escaped solidus", R"([["\/","o|"],"1"])"},
      {"an escaped root", R"([["a","o|"],"\u0031"])"},
      {"white space", " [ [ \"o|\" ] , \"0\" ] \n"},
      {"raw non-ASCII", "[[\"\xC3\xA9\",\"o|\"],\"1\"]"},
      {"a leading byte order mark", "\xEF\xBB\xBF[[\"o|\"],\"0\"]"},
      {"bytes that are not UTF-8", "[[\"\xC3\",\"o|\"],\"1\"]"},
      {"an empty table", R"([[],"0"])"},
      {"a number in the table", R"([[1,"o|"],"1"])"},
      {"a number as root", R"([["o|"],0])"},
      {"a third item", R"([["o|"],"0","0"])"},
      {"an object", R"({"a":[["o|"],"0"]})"},
      {"a raw control character", "[[\"a\x01\",\"o|\"],\"1\"]"},
      {"an unknown escape", R"([["\x","o|"],"1"])"},
      {"a short unit escape", R"([["\u00","o|"],"1"])"},
      {"an unfinished string", R"([["o|)"},
      {"text after the end", R"([["o|"],"0"]x)"},
      {"a trailing comma", R"([["o|",],"0"])"},
      {"a root out of bounds", R"([["o|"],"1"])"},
      {"a root at a record of no kind", R"([["x|","o|"],"0"])"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_every_reading_agrees(c.text);
  }
}

TEST(GraphRead, ACopyKeepsItsRecordsWhenTheGraphReadIsGone) {
  std::optional<Graph> copy;
  {
    JsonTextShape shape;
    Graph graph = Graph::read(R"([["s|\"x\"","o|"],"1"])", shape);
    static_cast<void>(graph.append("a|0"));
    copy.emplace(graph);
  }
  ASSERT_EQ(copy->size(), 3u);
  EXPECT_EQ(copy->element_text(0), "s|\"x\"");
  EXPECT_EQ(copy->string("0"), "\"x\"");
  EXPECT_EQ(copy->element_text(2), "a|0");
  EXPECT_EQ(copy->dump("2"), R"([["s|\"x\"","o|","a|0"],"2"])");
}

}  // namespace
}  // namespace corvane::recover
