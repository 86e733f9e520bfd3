/*
 * Gathers, during a replay, the newest entry of each key that belongs to one conversation. The
 * constructor checks the identifier and builds the three exact keys and two prefixes. accept
 * filters each entry through wanted, then keeps it by sequence number while counting key and value
 * bytes against the output limits. take ends the collection: it returns the values, leaves out
 * deletions and empties the collector.
 */
#include "kv_readonly/conversation_records.h"

#include <algorithm>
#include <utility>

#include "recover/base/errors.h"
#include "recover/base/utf8.h"

namespace corvane::kv_readonly {

namespace {

constexpr const char* INVALID_IDENTIFIER = "Invalid conversation identifier.";
constexpr const char* CONFLICTING_SEQUENCE = "Conflicting LevelDB sequence.";
constexpr const char* OUTPUT_LIMIT = "LevelDB output limit exceeded.";

constexpr std::size_t MAX_IDENTIFIER = 1'024;

// The identifier's UTF-8 bytes, after the checks of the constructor.
[[nodiscard]] std::string_view checked_identifier(std::string_view id) {
  std::size_t characters = 0;
  bool surrogate = false;
  std::size_t pos = 0;
  // Each round consumes at least one byte.
  while (pos < id.size()) {
    const auto decoded = recover::utf8::decode(id, pos, /*allow_surrogates=*/true);
    need(decoded.has_value(), INVALID_IDENTIFIER);
    // Rejecting ':' is what keeps one conversation's prefixes from matching another conversation's
    // keys.
    need(decoded->code_point >= 0x20 && decoded->code_point != ':', INVALID_IDENTIFIER);
    surrogate = surrogate || recover::utf8::is_surrogate(decoded->code_point);
    ++characters;
    pos += decoded->length;
  }
  // Surrogates pass decoding and are counted, so the length checks come first and only an
  // identifier that passes them reaches the MalformedData refusal.
  need(characters >= 1 && characters <= MAX_IDENTIFIER, INVALID_IDENTIFIER);
  // A valid text, but one without a UTF-8 encoding to form keys from.
  if (surrogate) throw recover::MalformedData("identifier has no UTF-8 form");
  return id;
}

[[nodiscard]] bool starts_with(std::string_view key, std::string_view prefix) {
  return key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

RecordCollector::RecordCollector(std::string_view conversation_id) {
  const std::string id(checked_identifier(conversation_id));
  metadata_ = "metadata:" + id;
  history_ = "history:" + id;
  history_metadata_ = "history-metadata:" + id;
  exchange_ = "exchange:" + id + ":";
  tooluse_ = "tooluse:" + id + ":";
}

bool RecordCollector::wanted(Bytes key) const {
  const std::string_view text = as_text(key);
  return text == metadata_ || text == history_ || text == history_metadata_ ||
         starts_with(text, exchange_) || starts_with(text, tooluse_);
}

void RecordCollector::accept(Bytes key, Bytes value, std::uint64_t sequence, std::uint8_t type) {
  if (!wanted(key)) return;
  const std::string_view text = as_text(key);
  const std::string_view bytes = as_text(value);

  // retained_ stays at most MAX_RECORD and keys and values are far below 2^63,
  // so none of the sums below overflows.
  const auto found = held_.find(text);
  if (found != held_.end()) {
    Held& held = found->second;
    if (sequence == held.sequence) {
      need(type == held.type && bytes == held.value, CONFLICTING_SEQUENCE);
      return;
    }
    if (sequence < held.sequence) return;
    // The key is already counted, so only the value's size changes: 100 retained with a 10-byte
    // value replaced by 25 bytes gives 115. retained_ includes the held value, so the subtraction
    // cannot wrap.
    const std::size_t total = retained_ - held.value.size() + bytes.size();
    need(total <= MAX_RECORD, OUTPUT_LIMIT);
    held = Held{sequence, type, std::string(bytes)};
    retained_ = total;
    return;
  }

  // Checked before anything is stored, so a refused new key leaves the collector as it was.
  need(held_.size() < MAX_ENTRIES, OUTPUT_LIMIT);
  const std::size_t total = retained_ + text.size() + bytes.size();
  need(total <= MAX_RECORD, OUTPUT_LIMIT);
  held_.emplace(std::string(text), Held{sequence, type, std::string(bytes)});
  retained_ = total;
}

ConversationRecords RecordCollector::take() {
  ConversationRecords out;
  // Bounded by the held keys, at most MAX_ENTRIES.
  for (auto& [key, held] : held_) {
    // Both maps order keys bytewise, so each key belongs at the end and the hint keeps each
    // insertion amortized constant.
    if (held.type == TYPE_VALUE) out.emplace_hint(out.end(), key, std::move(held.value));
  }
  held_.clear();
  retained_ = 0;
  return out;
}

}  // namespace corvane::kv_readonly
