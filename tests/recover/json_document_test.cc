// The document reader agrees with the tree reader on every text: the same values
// in the same order, the same canonical dump, the same refusals. Its views stay
// right after the document is moved, and the reads over a tape find what they
// should in containers of every shape.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "json_text_generators.h"
#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/base/json_document.h"
#include "support/refusal.h"

namespace corvane::recover {
namespace {

constexpr const char* ACCEPTED = "(accepted)";

// The canonical dump of a value read, or a note that it has none (a float read
// as infinite).
template <typename Value>
std::string dump_or_note(const Value& value) {
  try {
    return dump_json(value);
  } catch (const MalformedData&) {
    return "(no canonical form)";
  }
}

// What each reader makes of `text`: the dump of what it read, or the sentence it
// refused with.
std::string tree_reading(const std::string& text) {
  std::string dumped;
  const std::string refused =
      testing::refusal_or(ACCEPTED, [&] { dumped = dump_or_note(load_json(text)); });
  return refused == ACCEPTED ? dumped : refused;
}

std::string document_reading(const std::string& text) {
  std::string dumped;
  const std::string refused = testing::refusal_or(ACCEPTED, [&] {
    const JsonDocument document = JsonDocument::parse(text);
    dumped = dump_or_note(document.root());
  });
  return refused == ACCEPTED ? dumped : refused;
}

TEST(JsonDocument, ReadsGeneratedTextsAsTheTreeReaderDoes) {
  ValueGenerator generator(20261218);
  LooseWriter writer(18);
  for (int round = 0; round < 3000; ++round) {
    const Json original = generator.value(0);
    const std::string text = writer.write(original);
    SCOPED_TRACE(text);
    const JsonDocument document = JsonDocument::parse(text);
    const Json tree = load_json(text);
    // The dump keeps member order, which equality of trees ignores.
    ASSERT_EQ(dump_json(document.root()), dump_json(tree));
    ASSERT_EQ(dump_json(document.root().to_json()), dump_json(tree));
  }
}

TEST(JsonDocument, WritesLongTextsAsTheTreeWriterDoes) {
  // Long texts are written without being measured first when the whole document
  // is dumped, and measured when a part of it is.
  const std::string piece =
      R"(plain words, \"quoted\", a\\b, tab\t, line\n, \u0001, \u00e9, \ud83d\ude00, é; )";
  std::string long_text;
  while (long_text.size() < 3 * 4096) long_text += piece;
  const std::string text = "[\"" + long_text + "\",{\"k\":\"" + long_text + "\"},\"short\"]";
  const JsonDocument document = JsonDocument::parse(text);
  const Json tree = load_json(text);
  EXPECT_EQ(dump_json(document.root()), dump_json(tree));
  std::size_t index = 0;
  for (const JsonRef item : document.root().items()) {
    std::string part;
    dump_json_to(part, item);
    EXPECT_EQ(part, dump_json(tree.as_array()->at(index))) << index;
    ++index;
  }
  EXPECT_EQ(index, 3u);
}

TEST(JsonDocument, RefusesBrokenTextsAsTheTreeReaderDoes) {
  // Every cut and every one-byte change of generated texts: most are refused,
  // some still read, and the two readers must agree on each.
  ValueGenerator generator(20261219);
  LooseWriter writer(19);
  constexpr char REPLACEMENTS[] = {'"', '\\', '{', '}', '[', ']', ',',
                                   ':', '0',  '-', 'e', ' ', 'x'};
  int refused = 0;
  for (int round = 0; round < 200; ++round) {
    const std::string text = writer.write(generator.value(0));
    for (std::size_t at = 0; at < text.size(); ++at) {
      std::vector<std::string> broken = {text.substr(0, at)};
      std::string changed = text;
      changed[at] = REPLACEMENTS[(at + static_cast<std::size_t>(round)) % sizeof REPLACEMENTS];
      broken.push_back(std::move(changed));
      for (const std::string& variant : broken) {
        SCOPED_TRACE(variant);
        const std::string expected = tree_reading(variant);
        ASSERT_EQ(document_reading(variant), expected);
        if (expected == "Invalid JSON.") ++refused;
      }
    }
  }
  EXPECT_GT(refused, 1000);
}

TEST(JsonDocument, ReadsEachKindThroughViews) {
  const JsonDocument document = JsonDocument::parse(
      R"( {"n":null,"t":true,"i":-0,"big":123456789012345678901234567890,"x":-1.5e3,)"
      R"("s":"a\/b\n\u00e9\ud83d\ude00\ud800!","a":[1,[],{}],"o":{"k":"v"}} )");
  const JsonRef root = document.root();
  ASSERT_EQ(root.kind(), JsonKind::Object);
  EXPECT_EQ(root.size(), 8U);
  EXPECT_TRUE(root.find("n")->is_null());
  EXPECT_EQ(root.find("t")->as_boolean(), true);
  EXPECT_EQ(root.find("i")->as_integer(), "0");
  EXPECT_EQ(root.find("big")->as_integer(), "123456789012345678901234567890");
  EXPECT_EQ(root.find("x")->as_float(), -1500.0);
  EXPECT_EQ(root.find("s")->as_text(), "a/b\n\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80!");
  EXPECT_FALSE(root.find("missing").has_value());
  // A value of another kind answers nothing.
  EXPECT_FALSE(root.find("s")->as_integer().has_value());
  EXPECT_FALSE(root.find("i")->as_text().has_value());

  const JsonRef array = *root.find("a");
  ASSERT_EQ(array.size(), 3U);
  std::vector<JsonKind> kinds;
  for (const JsonRef item : array.items()) kinds.push_back(item.kind());
  EXPECT_EQ(kinds, (std::vector<JsonKind>{JsonKind::Integer, JsonKind::Array, JsonKind::Object}));
  EXPECT_EQ(dump_json(array), R"([1,[],{}])");
  EXPECT_EQ(dump_json(*root.find("o")), R"({"k":"v"})");

  std::vector<std::string_view> names;
  for (const JsonMemberRef member : root.members()) names.push_back(member.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"n", "t", "i", "big", "x", "s", "a", "o"}));
  // Neither items of an object nor members of an array, nor any of a scalar.
  EXPECT_EQ(root.items().begin(), root.items().end());
  EXPECT_EQ(array.members().begin(), array.members().end());
  EXPECT_EQ(root.find("t")->size(), 0U);
  EXPECT_FALSE(array.find("k").has_value());
}

TEST(JsonDocument, MembersAreFoundPastNestedValues) {
  // The member after a deep value is reached by skipping the value's entries.
  const JsonDocument document =
      JsonDocument::parse(R"({"deep":[[[{"a":[1,2,{"b":[]}]}]]],"after":"found","last":{}})");
  EXPECT_EQ(document.root().find("after")->as_text(), "found");
  EXPECT_EQ(dump_json(*document.root().find("deep")), R"([[[{"a":[1,2,{"b":[]}]}]]])");
  EXPECT_EQ(document.root().find("last")->kind(), JsonKind::Object);
}

TEST(JsonDocument, ViewsStayRightAfterTheDocumentMoves) {
  // A short text lives inside the string object itself and moves with it.
  for (const std::string& text : {std::string(R"(["a\nb",7])"),
                                  std::string(R"(["a\nb",7,")") + std::string(200, 'z') + "\"]"}) {
    SCOPED_TRACE(text);
    JsonDocument first = JsonDocument::parse(text);
    const JsonDocument moved = std::move(first);
    const JsonRef item = *moved.root().items().begin();
    EXPECT_EQ(item.as_text(), "a\nb");
    EXPECT_EQ(dump_json(moved.root()), dump_json(load_json(text)));
  }
}

TEST(JsonDocument, DuplicateNamesAreFoundAmongManyMembers) {
  std::string text = "{";
  for (int i = 0; i < 40; ++i)
    text += "\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  const std::string unique = text + "\"k40\":0}";
  const std::string repeated = text + "\"k\\u0033\":0}";  // "k3", spelt with an escape
  EXPECT_EQ(JsonDocument::parse(unique).root().size(), 41U);
  EXPECT_EQ(testing::refusal([&] { return JsonDocument::parse(repeated); }), "Duplicate JSON key.");
}

}  // namespace
}  // namespace corvane::recover
