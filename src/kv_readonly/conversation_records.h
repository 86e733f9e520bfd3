// The key families of one conversation, and the rule by which replayed entries
// become its records.
//
// A conversation's records live under five keys or key prefixes, each a fixed
// text followed by the UTF-8 bytes of the conversation identifier:
//   "metadata:" ID              exact key
//   "history:" ID               exact key
//   "history-metadata:" ID      exact key
//   "exchange:" ID ":"          prefix (one key per saved exchange)
//   "tooluse:" ID ":"           prefix (one key per saved tool use)
// Identifiers never hold ":", so no key of one conversation can belong to
// another's family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "kv_readonly/coding.h"

namespace corvane::kv_readonly {

// Key bytes -> value bytes of one conversation: the newest live value of every
// key of its families. The reader does not interpret the values.
using ConversationRecords = std::map<std::string, std::string>;

// Collects the entries of one conversation while a store is replayed.
class RecordCollector {
 public:
  // Refuses with "Invalid conversation identifier." unless `conversation_id` is
  // UTF-8 text of 1 to 1,024 characters (code points) without ":" and without any
  // character below U+0020. An identifier holding an unpaired surrogate (which the
  // system's texts may carry) has no UTF-8 form: recover::MalformedData.
  explicit RecordCollector(std::string_view conversation_id);

  // True when `key` belongs to one of the conversation's five families.
  [[nodiscard]] bool wanted(Bytes key) const;

  // Offers one replayed entry. A key outside the families is ignored. For a held
  // key, an entry with the held sequence number must carry the held type and value
  // ("Conflicting LevelDB sequence.") and changes nothing; a lower sequence number
  // is ignored; only a higher one replaces the held entry, so the newest entry
  // wins whatever the replay order. Deletions are held like values (hiding older
  // values read later) and dropped by take(). Refuses with "LevelDB output limit
  // exceeded." when the held keys and values would pass MAX_RECORD bytes, or a
  // new key would be held beyond MAX_ENTRIES keys.
  void accept(Bytes key, Bytes value, std::uint64_t sequence, std::uint8_t type);

  // The held values, deletions dropped. Leaves the collector empty.
  [[nodiscard]] ConversationRecords take();

  // Bytes of the held keys and values, as the output limit counts them.
  [[nodiscard]] std::size_t retained() const { return retained_; }

 private:
  struct Held {
    std::uint64_t sequence;
    std::uint8_t type;
    std::string value;
  };

  std::string metadata_;
  std::string history_;
  std::string history_metadata_;
  std::string exchange_;
  std::string tooluse_;
  std::map<std::string, Held, std::less<>> held_;
  std::size_t retained_ = 0;
};

}  // namespace corvane::kv_readonly
