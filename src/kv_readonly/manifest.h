// The manifest: a log file (see log_reader.h) whose records are version edits.
// An edit is a run of fields, each a 32-bit varint tag and its data:
//
//   1  comparator name       string; must be "leveldb.BytewiseComparator"
//   2  log number            varint64
//   3  next file number      varint64 (ignored)
//   4  last sequence         varint64, at most MAX_SEQUENCE (otherwise ignored)
//   5  compaction pointer    varint32 level, string internal key (ignored)
//   6  deleted table         varint32 level, varint64 file number
//   7  new table             varint32 level, varint64 number, varint64 size,
//                            string smallest and string largest internal key
//   9  previous log number   varint64
//
// Replaying the edits in order gives the live tables. Within one edit, deletions
// apply before additions, so an edit may delete a table number and add it again.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kv_readonly/coding.h"
#include "kv_readonly/inventory.h"

namespace corvane::kv_readonly {

// One live table as the manifest describes it.
struct TableDescription {
  std::uint32_t level = 0;             // below 7
  std::uint64_t size = 0;              // at most MAX_FILE
  std::vector<std::uint8_t> smallest;  // internal keys, smallest not after largest
  std::vector<std::uint8_t> largest;

  friend bool operator==(const TableDescription&, const TableDescription&) = default;
};

// The replayed manifest: live tables by file number (ascending), and the log
// numbers, 0 when no edit set them.
struct Manifest {
  std::map<std::uint64_t, TableDescription> tables;
  std::uint64_t log_number = 0;
  std::uint64_t previous_log_number = 0;

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Replays the manifest file content `data`, charging one entry of `budget` per
// record and per field. Refuses with the sentences of LogReader and the coding
// functions, and with "Unsupported LevelDB comparator.", "Invalid LevelDB
// sequence.", "Unsupported LevelDB level.", "Invalid LevelDB file number.",
// "Invalid LevelDB manifest table.", "Ambiguous LevelDB table number.", "Invalid
// LevelDB table deletion.", "LevelDB file count limit exceeded." (more than
// MAX_FILES live tables), "Unsupported LevelDB manifest tag." and "Missing LevelDB
// comparator.".
[[nodiscard]] Manifest replay_manifest(Bytes data, Budget& budget);

}  // namespace corvane::kv_readonly
