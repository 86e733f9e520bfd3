/*
 * Writes LevelDB byte formats by hand for the decoder tests. These cover little-endian fixed-width
 * integers and base-128 varints, log fragments framed by a masked CRC-32C, and whole log files
 * split across blocks. They also cover write batches, internal keys and version edit fields.
 * fragment is the one place a checksum is computed. fix_checksum and fix_all_checksums reuse it to
 * repair a log after a test has edited its bytes.
 */
#include "log_builder.h"

#include <algorithm>

#include "kv_readonly/crc32c.h"
#include "kv_readonly/limits.h"

namespace corvane::kv_readonly::test {

Vec bytes(std::string_view text) { return Vec(text.begin(), text.end()); }

void append(Vec& out, Bytes more) { out.insert(out.end(), more.begin(), more.end()); }

void put_varint(Vec& out, std::uint64_t value) {
  // Writes seven bits at a time, low bits first, with the high bit set while more bytes follow.
  // For example, 300 becomes 0xAC 0x02.
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

void put_string(Vec& out, Bytes value) {
  put_varint(out, value.size());
  append(out, value);
}

void put_fixed32(Vec& out, std::uint32_t value) {
  // Writes the least significant byte first.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_fixed64(Vec& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Vec fragment(std::uint8_t type, Bytes payload) {
  Vec out;
  // The checksum covers the type byte followed by the payload, and is masked before it is stored.
  put_fixed32(out, mask_crc(crc32c_extend(crc32c(Bytes(&type, 1)), payload)));
  // The length takes two bytes, low byte first, so a payload must stay below 65536 bytes.
  out.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
  out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  out.push_back(type);
  append(out, payload);
  return out;
}

void fix_checksum(Vec& log, std::size_t header) {
  const std::size_t length = std::size_t{log[header + 4]} | std::size_t{log[header + 5]} << 8;
  const Vec rebuilt = fragment(log[header + 6], Bytes(log).subspan(header + HEADER, length));
  // Only the four checksum bytes are replaced; the length, type and payload stay as the test left
  // them.
  std::copy_n(rebuilt.begin(), 4, log.begin() + static_cast<std::ptrdiff_t>(header));
}

void fix_all_checksums(Vec& log) {
  std::size_t pos = 0;
  while (pos < log.size()) {
    // block_end is the next block boundary or the end of the log, whichever comes first.
    const std::size_t block_end = std::min(log.size(), pos - pos % BLOCK_SIZE + BLOCK_SIZE);
    // A tail shorter than a header holds no fragment. With 32 KiB blocks, pos 32765 jumps to
    // 32768.
    if (block_end - pos < HEADER) {
      pos = block_end;
      continue;
    }
    const std::size_t length = std::size_t{log[pos + 4]} | std::size_t{log[pos + 5]} << 8;
    if (std::all_of(log.begin() + static_cast<std::ptrdiff_t>(pos),
                    log.begin() + static_cast<std::ptrdiff_t>(pos + HEADER),
                    [](std::uint8_t b) { return b == 0; })) {
      // An all-zero header ends the walk, since a reader stops there.
      return;
    }
    // A length that runs past the block cannot be a real fragment, so the rest of the block is
    // skipped without repair.
    if (length > block_end - pos - HEADER) {
      pos = block_end;
      continue;
    }
    fix_checksum(log, pos);
    pos += HEADER + length;
  }
}

void flip_byte(Vec& data, std::size_t offset) { data[offset] ^= 0xFF; }

Vec log_file(const std::vector<Vec>& records) {
  Vec out;
  for (const Vec& record : records) {
    Bytes left(record);
    bool begin = true;
    for (;;) {
      const std::size_t room = BLOCK_SIZE - out.size() % BLOCK_SIZE;
      // When fewer than HEADER bytes remain, they are zeroed and the next block starts.
      if (room < HEADER) {
        out.resize(out.size() + room, 0);
        continue;
      }
      // When exactly HEADER bytes remain, take is 0 and the record opens with an empty FIRST
      // fragment. An empty record becomes a single empty FULL fragment.
      const std::size_t take = std::min(left.size(), room - HEADER);
      const bool end = take == left.size();
      const std::uint8_t type = begin && end ? FULL : begin ? FIRST : end ? LAST : MIDDLE;
      append(out, fragment(type, left.first(take)));
      left = left.subspan(take);
      begin = false;
      if (end) break;
    }
  }
  return out;
}

Vec batch(std::uint64_t first_sequence, const std::vector<Put>& entries) {
  Vec out;
  put_fixed64(out, first_sequence);
  put_fixed32(out, static_cast<std::uint32_t>(entries.size()));
  for (const Put& entry : entries) {
    out.push_back(entry.kind);
    put_string(out, as_bytes(entry.key));
    // Deletions carry only a key.
    if (entry.kind == TYPE_VALUE) put_string(out, as_bytes(entry.value));
  }
  return out;
}

Vec internal_key(std::string_view user, std::uint64_t sequence, std::uint8_t type) {
  Vec key = bytes(user);
  // The sequence must fit in 56 bits, because the shift by 8 drops its top byte.
  put_fixed64(key, sequence << 8 | type);
  return key;
}

void put_comparator(Vec& edit, std::string_view name) {
  put_varint(edit, 1);
  put_string(edit, as_bytes(name));
}

void put_new_table(Vec& edit, std::uint32_t level, std::uint64_t number, std::uint64_t size,
                   Bytes smallest, Bytes largest) {
  put_varint(edit, 7);
  put_varint(edit, level);
  put_varint(edit, number);
  put_varint(edit, size);
  put_string(edit, smallest);
  put_string(edit, largest);
}

void put_deleted_table(Vec& edit, std::uint32_t level, std::uint64_t number) {
  put_varint(edit, 6);
  put_varint(edit, level);
  put_varint(edit, number);
}

void put_number(Vec& edit, std::uint32_t tag, std::uint64_t value) {
  put_varint(edit, tag);
  put_varint(edit, value);
}

}  // namespace corvane::kv_readonly::test
