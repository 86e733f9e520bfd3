// State values for the benchmarks, shaped like the extension's saved conversation
// list: a source conversation of long exchanges of chat-like prose, one of them
// carrying a saved compaction summary, among shorter conversations. Each
// conversation is encoded with a budget of its own, and the source sits in the
// middle of the conversation map, selected and pinned.
#pragma once

#include <cstddef>
#include <string>

namespace corvane::bench {

// The conversation that the benchmarks recover.
inline constexpr const char* SOURCE_CONVERSATION = "3f2b8c1e-5a4d-4e6f-9b7a-1c2d3e4f5a6b";

struct ChatStateShape {
  std::size_t source_exchanges = 500;  // of about 3,900 bytes of prose each
  std::size_t summary_at = 0;          // the source exchange carrying the saved summary
  std::size_t other_conversations = 155;
  std::size_t other_exchanges = 40;  // per other conversation, of about 380 bytes each
};

// Prose of about `length` bytes: lines of words with a quote now and then.
[[nodiscard]] std::string prose(std::size_t seed, std::size_t length);

// The state value of `shape`: the envelope and the compressed graph text it holds.
[[nodiscard]] std::string chat_state(const ChatStateShape& shape);

}  // namespace corvane::bench
