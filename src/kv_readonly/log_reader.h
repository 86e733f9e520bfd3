// The physical record layer of log and manifest files.
//
// A file is a run of 32 KiB blocks (BLOCK_SIZE); the last may be shorter. Each
// block holds fragments, each a 7-byte header and a payload:
//
//   offset 0  4 bytes  masked CRC-32C of the type byte followed by the payload (LE)
//   offset 4  2 bytes  payload length (LE)
//   offset 6  1 byte   type: 1 full, 2 first, 3 middle, 4 last
//   offset 7  length   payload
//
// A fragment never crosses a block; a block tail shorter than a header is zero
// filler. A logical record is one full fragment, or one first fragment, any middle
// fragments and one last fragment, where first and middle fragments fill their
// (full) block to its end. An all-zero header marks the end of the written part
// of a file that was extended ahead of time: everything from it on must be zero.
//
// Checks of one fragment, in this order: type and length, block boundary,
// checksum, transition, record size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kv_readonly/coding.h"

namespace corvane::kv_readonly {

// Delivers the logical records of one log or manifest file in file order, each
// one as soon as it has been validated. Refusals: "Invalid LevelDB log trailer.",
// "Invalid LevelDB log fragment.", "Invalid LevelDB fragment boundary.",
// "LevelDB log checksum mismatch.", "Invalid LevelDB fragment transition.",
// "LevelDB record limit exceeded." (a record above MAX_RECORD) and, at the end,
// "Incomplete LevelDB log record.". A refusal may come after records were
// delivered; consumers discard everything then.
//
// `data` must outlive the reader. The reader keeps at most one record's joined
// fragments. Not copyable: a delivered record may point into the reader.
class LogReader {
 public:
  explicit LogReader(Bytes data) : data_(data) {}
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // The next record, or nothing once the file has ended and its final checks
  // passed; after that, nothing again. The span points into `data` or into the
  // reader and is valid until the next call.
  [[nodiscard]] std::optional<Bytes> next();

 private:
  Bytes data_;
  std::size_t pos_ = 0;  // the next fragment header, or a block tail
  bool finished_ = false;
  bool pending_ = false;  // a first fragment was seen and its last one not yet
  std::vector<std::uint8_t> joined_;
};

}  // namespace corvane::kv_readonly
