/*
 * Builds table files in memory for tests and checks them back. block() and raw_block() lay out an
 * entry area and its restart array. TableWriter appends stored blocks, each followed by a type
 * byte and a masked CRC32C, and finish() adds the footer; simple_table() chains these into a
 * complete file. stored_blocks() walks a finished file from its 48-byte tail through the metaindex
 * and index, and fix_block_checksum() reseals a block that a test has changed.
 */
#include "table_builder.h"

#include <snappy.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "kv_readonly/crc32c.h"
#include "kv_readonly/limits.h"

namespace corvane::kv_readonly::test {

namespace {

// The decoded payload of a stored block of a valid file.
Vec payload(const Vec& file, BlockHandle handle) {
  // The type byte sits right after the payload, so a handle's size never counts the trailer; any
  // type other than NO_COMPRESSION is treated as Snappy here.
  const auto begin = file.begin() + static_cast<std::ptrdiff_t>(handle.offset);
  const Vec stored(begin, begin + static_cast<std::ptrdiff_t>(handle.size));
  if (file[handle.offset + handle.size] == NO_COMPRESSION) return stored;
  std::string out;
  if (!snappy::Uncompress(reinterpret_cast<const char*>(stored.data()), stored.size(), &out)) {
    throw std::runtime_error("not a Snappy block");
  }
  return bytes(out);
}

// The handles that a metaindex or index block names, in order.
std::vector<BlockHandle> named(const Vec& block_content) {
  std::vector<BlockHandle> out;
  Budget budget;
  BlockReader reader(block_content, budget);
  while (const auto entry = reader.next()) out.push_back(handle(entry->value).value);
  return out;
}

}  // namespace

Vec block(const std::vector<KeyValue>& entries, std::size_t interval) {
  Vec area;
  std::vector<std::uint32_t> restarts;
  Vec previous;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [key, value] = entries[i];
    std::size_t shared = 0;
    // Entries at multiples of interval restart with shared 0 and record their offset; the others
    // share their longest common prefix with the previous key, so "apple" then "apricot" gives
    // shared 2 and non-shared "ricot".
    if (i % interval == 0) {
      restarts.push_back(static_cast<std::uint32_t>(area.size()));
    } else {
      while (shared < previous.size() && shared < key.size() && previous[shared] == key[shared]) {
        ++shared;
      }
    }
    put_varint(area, shared);
    put_varint(area, key.size() - shared);
    put_varint(area, value.size());
    area.insert(area.end(), key.begin() + static_cast<std::ptrdiff_t>(shared), key.end());
    append(area, value);
    previous = key;
  }
  // An empty entry list still gets one restart at 0, so block({}) is just one offset and a count
  // of 1.
  if (restarts.empty()) restarts.push_back(0);
  return raw_block(area, restarts);
}

Vec raw_block(const Vec& area, const std::vector<std::uint32_t>& restarts) {
  Vec out = area;
  for (const std::uint32_t offset : restarts) put_fixed32(out, offset);
  put_fixed32(out, static_cast<std::uint32_t>(restarts.size()));
  return out;
}

Vec raw_entry(std::uint32_t shared, std::string_view non_shared, std::string_view value) {
  Vec out;
  put_varint(out, shared);
  put_varint(out, non_shared.size());
  put_varint(out, value.size());
  append(out, as_bytes(non_shared));
  append(out, as_bytes(value));
  return out;
}

Vec handle_bytes(BlockHandle handle) {
  Vec out;
  put_varint(out, handle.offset);
  put_varint(out, handle.size);
  return out;
}

BlockHandle TableWriter::add(const Vec& payload, std::uint8_t compression) {
  if (compression != SNAPPY_COMPRESSION) return add_stored(payload, compression);
  std::string compressed;
  snappy::Compress(reinterpret_cast<const char*>(payload.data()), payload.size(), &compressed);
  return add_stored(bytes(compressed), SNAPPY_COMPRESSION);
}

BlockHandle TableWriter::add_stored(const Vec& payload, std::uint8_t type) {
  // The handle covers the payload only; the type byte and four checksum bytes follow, so the next
  // block starts five bytes past offset + size.
  const BlockHandle handle{file_.size(), payload.size()};
  append(file_, payload);
  file_.push_back(type);
  // The checksum spans the payload followed by the type byte, the same span that
  // fix_block_checksum recomputes.
  put_fixed32(file_, mask_crc(crc32c_extend(crc32c(payload), Bytes(&type, 1))));
  return handle;
}

Vec TableWriter::finish(BlockHandle metaindex, BlockHandle index, std::uint8_t padding_byte) {
  Vec footer = handle_bytes(metaindex);
  append(footer, handle_bytes(index));
  // Four varints take at most 40 bytes, so resize only pads; padding_byte replaces the last of the
  // 40, and with the magic this forms the 48-byte tail that stored_blocks reads.
  footer.resize(40, 0);
  if (padding_byte != 0) footer.back() = padding_byte;
  append(file_, footer);
  append(file_, MAGIC);
  return file_;
}

Vec simple_table(const std::vector<std::vector<KeyValue>>& blocks, std::uint8_t compression) {
  TableWriter writer;
  std::vector<KeyValue> index;
  for (const auto& entries : blocks) {
    const BlockHandle data = writer.add(block(entries), compression);
    // Each block's last key becomes its index separator; an empty block gets an empty separator.
    index.emplace_back(entries.empty() ? Vec{} : entries.back().first, handle_bytes(data));
  }
  const BlockHandle metaindex = writer.add(block({}), compression);
  // Interval 1 makes every index entry a restart, so no separator is prefix-compressed; the
  // metaindex is written before it, after all data blocks.
  const BlockHandle index_handle = writer.add(block(index, 1), compression);
  return writer.finish(metaindex, index_handle);
}

std::vector<BlockHandle> stored_blocks(const Vec& file) {
  const Bytes footer = Bytes(file).last(48);
  const auto [metaindex, middle] = handle(footer);
  const auto [index, end] = handle(footer, middle);
  std::vector<BlockHandle> out = {metaindex};
  // The blocks that the metaindex names follow it in the list, before the index and the data
  // blocks.
  for (const BlockHandle& meta : named(payload(file, metaindex))) out.push_back(meta);
  out.push_back(index);
  for (const BlockHandle& data : named(payload(file, index))) out.push_back(data);
  return out;
}

void fix_block_checksum(Vec& file, BlockHandle handle) {
  const Bytes whole(file);
  // The span is the payload plus its type byte; the new CRC overwrites the four bytes after it,
  // lowest byte first.
  const Bytes stored = whole.subspan(handle.offset, handle.size + 1);
  const std::uint32_t crc = mask_crc(crc32c(stored));
  for (int i = 0; i < 4; ++i) {
    file[handle.offset + handle.size + 1 + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(crc >> (8 * i));
  }
}

void put_file(const std::filesystem::path& directory, std::string_view name, const Vec& content) {
  put_file(directory, name, as_text(content));
}

void put_file(const std::filesystem::path& directory, std::string_view name,
              std::string_view content) {
  // Truncation makes a rewrite replace any earlier file of the same name; a failed write surfaces
  // at the flush and throws.
  std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out.flush()) throw std::runtime_error("cannot write a fixture file");
}

}  // namespace corvane::kv_readonly::test
