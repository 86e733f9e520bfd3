// read_conversation: the records of one conversation, read from the KV store by
// replaying its files the way the store itself would.
//
// The replay reads CURRENT, which names the manifest; the manifest gives the live
// tables, the log number and the previous log number. The live tables are read in
// ascending file number, then every log whose number is at least the log number
// or equals the previous log number, in ascending number. Older logs, .dbtmp
// files and manifests that CURRENT does not name are listed but never read. The
// newest entry of each key wins whatever the order of the files (see
// RecordCollector), and the directory must list exactly the same files after the
// replay as before.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "kv_readonly/conversation_records.h"

namespace corvane::kv_readonly {

// The records of the conversation `conversation_id` in the KV store directory
// `root`: the newest live value of every key of its five families (see
// conversation_records.h), and nothing of other conversations.
//
// Refusals, besides those of the inventory, the reads and the decoders: "Invalid
// conversation identifier.", "Invalid LevelDB CURRENT." (CURRENT not exactly
// "MANIFEST-", 1 to 20 ASCII digits and one line feed), "Ambiguous LevelDB file
// number." (two logs, or two tables, with one number), "Required LevelDB log is
// missing.", "Required LevelDB table is missing.", "LevelDB table size mismatch.",
// "Conflicting LevelDB sequence.", "LevelDB output limit exceeded." and "LevelDB
// source changed." (the directory listed again differs). RecoveryError sentences
// pass out unchanged; any other failure becomes "Cannot decode LevelDB source.".
// Does not run the process guard: the caller must have established that the
// editor is closed.
[[nodiscard]] ConversationRecords read_conversation(const std::filesystem::path& root,
                                                    std::string_view conversation_id);

// As above, calling `before_second_listing` after the replay and before the
// directory is listed again. A seam for tests, which change the store there.
[[nodiscard]] ConversationRecords read_conversation(
    const std::filesystem::path& root, std::string_view conversation_id,
    const std::function<void()>& before_second_listing);

}  // namespace corvane::kv_readonly
