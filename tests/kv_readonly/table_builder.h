// Hand-made table blocks, table files and store directories for the decoder
// tests, written from the formats' definitions, and helpers that locate and
// damage the blocks of a table file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv_readonly/block.h"
#include "log_builder.h"

namespace corvane::kv_readonly::test {

using KeyValue = std::pair<Vec, Vec>;

// Compression types of a stored block.
inline constexpr std::uint8_t NO_COMPRESSION = 0;
inline constexpr std::uint8_t SNAPPY_COMPRESSION = 1;

// A block holding `entries` in the given order, keys prefix-compressed, with a
// restart point every `interval` entries (the first entry always restarts).
[[nodiscard]] Vec block(const std::vector<KeyValue>& entries, std::size_t interval = 16);
// A block from its parts: the entry area and the restart offsets, then the count.
[[nodiscard]] Vec raw_block(const Vec& area, const std::vector<std::uint32_t>& restarts);
// One entry as written into an entry area.
[[nodiscard]] Vec raw_entry(std::uint32_t shared, std::string_view non_shared,
                            std::string_view value);
// The encoding of a block handle.
[[nodiscard]] Vec handle_bytes(BlockHandle handle);

// Writes a table file block by block.
class TableWriter {
 public:
  // Appends `payload` compressed as `compression` says (raw Snappy through the
  // library for SNAPPY_COMPRESSION), its type byte and masked checksum; returns
  // the block's handle.
  BlockHandle add(const Vec& payload, std::uint8_t compression = NO_COMPRESSION);
  // Appends a stored block exactly as given: payload, `type` and the correct
  // checksum.
  BlockHandle add_stored(const Vec& payload, std::uint8_t type);
  // Appends the footer: both handles, `padding` zero bytes (made non-zero by
  // `padding_byte`) up to 40 bytes, and the magic. Returns the file.
  [[nodiscard]] Vec finish(BlockHandle metaindex, BlockHandle index, std::uint8_t padding_byte = 0);

  [[nodiscard]] std::size_t size() const { return file_.size(); }

 private:
  Vec file_;
};

// A table whose data blocks hold `blocks` (internal key, value) in order, an
// index with each block's last key as separator, and an empty metaindex.
[[nodiscard]] Vec simple_table(const std::vector<std::vector<KeyValue>>& blocks,
                               std::uint8_t compression = NO_COMPRESSION);

// Every stored block of a well-formed table file: the metaindex, the blocks it
// names, the index and the data blocks. Reads the file with the reader's own
// block and handle decoders and libsnappy, so the file must be valid.
[[nodiscard]] std::vector<BlockHandle> stored_blocks(const Vec& file);

// Recomputes the checksum of the stored block `handle` after its payload or type
// byte changed.
void fix_block_checksum(Vec& file, BlockHandle handle);

// Files of a hand-made store directory.
void put_file(const std::filesystem::path& directory, std::string_view name, const Vec& content);
void put_file(const std::filesystem::path& directory, std::string_view name,
              std::string_view content);

}  // namespace corvane::kv_readonly::test
