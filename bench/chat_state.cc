/*
 * Builds the benchmark's state value as text. Each conversation is built as a JSON tree, then
 * encoded into one shared graph. The conversation map and the root object are referenced through
 * `object_refs` on that same graph. The graph is dumped from the root's reference and wrapped as a
 * string in a `webviewState` envelope.
 */
#include "chat_state.h"

#include <cstdio>
#include <utility>

#include "recover/base/json.h"
#include "recover/graph.h"
#include "surgery_plan/codec.h"

namespace corvane::bench {

namespace {

namespace recover = corvane::recover;
namespace surgery_plan = corvane::surgery_plan;
using recover::Json;
using recover::JsonArray;
using recover::JsonObject;

std::string conversation_id(std::size_t n) {
  char buffer[64];
  // The second field is n times 7919, in hex. For example, n = 1 gives
  // "00000001-0000-4000-8000-000000001eef".
  std::snprintf(buffer, sizeof buffer, "%08zx-0000-4000-8000-%012zx", n, n * 7919);
  return buffer;
}

Json exchange(std::size_t n, std::size_t request_bytes, std::size_t response_bytes) {
  return Json(JsonObject{{"request_message", Json(prose(n, request_bytes))},
                         {"response_text", Json(prose(n + 3, response_bytes))},
                         {"status", Json("success")},
                         {"seen_state", Json("seen")}});
}

Json source_conversation(const ChatStateShape& shape) {
  JsonArray history;
  for (std::size_t i = 0; i < shape.source_exchanges; ++i) {
    Json item = exchange(i, 600, 3300);
    // If `summary_at` is not below `source_exchanges`, no exchange carries the summary.
    if (i == shape.summary_at) {
      // `request_nodes` goes after the four fields that `exchange` builds, so it relies on `item`
      // being an object.
      item.as_object()->push_back(
          {"request_nodes",
           Json(JsonArray{Json(JsonObject{
               {"type", Json(10)},
               {"history_summary_node",
                Json(JsonObject{{"summary_text", Json(prose(1, 2000))},
                                {"history_middle_abridged_text", Json(prose(2, 4000))}})}})})});
    }
    history.push_back(std::move(item));
  }
  return Json(JsonObject{{"id", Json(SOURCE_CONVERSATION)},
                         {"name", Json("Parser refactor")},
                         {"createdAtIso", Json("2024-05-01T09:00:00.000Z")},
                         {"lastInteractedAtIso", Json("2024-05-02T17:30:00.000Z")},
                         {"chatHistory", Json(std::move(history))}});
}

Json other_conversation(std::size_t n, std::size_t exchanges) {
  JsonArray history;
  // Exchange seeds run from n upward, so neighbouring conversations share overlapping prose.
  for (std::size_t i = 0; i < exchanges; ++i) history.push_back(exchange(n + i, 80, 300));
  return Json(JsonObject{{"id", Json(conversation_id(n))},
                         {"name", Json("Conversation " + std::to_string(n))},
                         {"createdAtIso", Json("2024-04-01T09:00:00.000Z")},
                         {"chatHistory", Json(std::move(history))}});
}

}  // namespace

// Prose of about `length` bytes: lines of words with a quote now and then.
std::string prose(std::size_t seed, std::size_t length) {
  static constexpr const char* WORDS[] = {"parser",   "value", "returns",  "the",   "\"cursor\"",
                                          "function", "test",  "refactor", "array", "object"};
  std::string out;
  // The word counter starts at `seed`. For seed 1 the first word is WORDS[(1*7+1)%10], which is
  // "array". Every twelfth word ends in a newline instead of a space.
  for (std::size_t i = seed; out.size() < length; ++i) {
    out += WORDS[(i * 7 + seed) % 10];
    out += i % 12 == 11 ? '\n' : ' ';
  }
  // The loop overshoots by up to one word plus its separator, so the text is cut to exactly
  // `length`. A length of 0 gives an empty string.
  out.resize(length);
  return out;
}

std::string chat_state(const ChatStateShape& shape) {
  recover::Graph graph(Json(JsonArray{Json(JsonArray{Json("o|")}), Json("0")}));
  surgery_plan::Fields map;
  for (std::size_t n = 0; n < shape.other_conversations; ++n) {
    // The source goes just before the middle conversation; with 155 that is before conversation
    // 77. With no other conversations, the loop never runs and the map lacks the source.
    if (n == shape.other_conversations / 2) {
      map.push_back({SOURCE_CONVERSATION, surgery_plan::encode(graph, source_conversation(shape))});
    }
    map.push_back({conversation_id(n),
                   surgery_plan::encode(graph, other_conversation(n, shape.other_exchanges))});
  }
  const surgery_plan::Fields root = {
      {"conversations", surgery_plan::object_refs(graph, map)},
      {"currentConversationId", surgery_plan::encode(graph, Json(SOURCE_CONVERSATION))},
      {"pins", surgery_plan::encode(graph, Json(JsonArray{Json(SOURCE_CONVERSATION)}))},
      {"messageQueue", surgery_plan::encode(graph, Json(JsonArray{}))},
  };
  // The root reference is taken only after every encode has added to `graph`, so the dump covers
  // all of them.
  const std::string reference = surgery_plan::object_refs(graph, root);
  return recover::dump_json(Json(JsonObject{{"webviewState", Json(graph.dump(reference))}}));
}

}  // namespace corvane::bench
