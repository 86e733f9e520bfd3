/*
 * Builds SID and access-list bytes in the Windows layout and implements FakeCalls on them. The
 * fake holds one user and one object, and tests set the object's owner, list and control flags
 * directly. named_security_info() copies the list into memory padded by SLACK on each side and
 * hands out its start, which is_valid_acl(), acl_information() and ace() then accept as the list.
 * Descriptors and SID strings come from allocate() and stay in allocations_ until local_free().
 * SIDs passed to is_valid_sid() and sid_to_string() are checked against the list's used bytes to
 * count overreads. create_directory() consumes a descriptor from descriptor_from_sddl() and
 * replaces the object with created_entries and created_control.
 */
#include "fake_calls.h"

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "windows_security/rules.h"

namespace corvane::windows_security::testing {

namespace {

constexpr std::uint8_t ACL_REVISION = 2;
constexpr std::uint32_t ACCESS_DENIED = 5;
constexpr std::uint32_t INVALID_PARAMETER = 87;
constexpr std::uint8_t OBJECT_AND_CONTAINER_INHERIT = 1 | 2;
constexpr std::uint64_t HEX_AUTHORITY_FROM = std::uint64_t{1} << 32;

// Writes value little-endian at a fixed offset, so AceSize and the header's AclSize and AceCount
// can be patched in once their totals are known.
void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Appends low byte first, the order used for entry masks and SID sub-authorities.
void append32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The whole text must be a decimal that fits 64 bits. An empty part (as in "S-1--5"), a sign,
// trailing characters or an overflow all throw, so a malformed test SID fails loudly.
[[nodiscard]] std::uint64_t number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument("bad SID number");
  }
  return value;
}

// Reads a little-endian 16-bit field, such as AceSize at entry offset 2 or AceCount at list offset
// 4.
[[nodiscard]] std::uint16_t get16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// ConvertSidToStringSidW's form: an authority of 2^32 and above in hexadecimal.
[[nodiscard]] std::string format_sid(const std::uint8_t* sid) {
  std::uint64_t authority = 0;
  // Bytes 2 to 7 hold the authority big-endian. Sub-authorities start at byte 8, four bytes each,
  // and byte 1 gives their count.
  for (int i = 0; i < 6; ++i) authority = (authority << 8) | sid[2 + i];
  std::string text = "S-" + std::to_string(sid[0]) + "-";
  if (authority >= HEX_AUTHORITY_FROM) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    text += "0x";
    // Twelve hex digits cover the 48-bit authority, so S-1-4294967296-1 prints as
    // S-1-0x000100000000-1.
    for (int shift = 44; shift >= 0; shift -= 4) text.push_back(DIGITS[(authority >> shift) & 15]);
  } else {
    text += std::to_string(authority);
  }
  for (std::size_t i = 0; i < sid[1]; ++i) {
    std::uint32_t sub = 0;
    // memcpy avoids an unaligned read. The value matches append32's bytes on a little-endian host.
    std::memcpy(&sub, sid + 8 + 4 * i, sizeof sub);
    text.append("-").append(std::to_string(sub));
  }
  return text;
}

}  // namespace

// Everything after "S-1-" is split at dashes. The first part is the authority and the rest are
// sub-authorities, so "S-1-5-18" gives parts {5, 18} and the 12 bytes 1, 1, 0, 0, 0, 0, 0, 5, 18,
// 0, 0, 0. The casts cut the authority to 48 bits and each sub-authority to 32.
std::vector<std::uint8_t> sid_bytes(std::string_view text) {
  if (!text.starts_with("S-1-")) throw std::invalid_argument("bad SID text");
  std::vector<std::uint64_t> parts;
  std::string_view rest = text.substr(4);
  while (true) {
    const std::size_t dash = rest.find('-');
    parts.push_back(number(rest.substr(0, dash)));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  // Byte 1 is the sub-authority count, one less than the number of parts.
  std::vector<std::uint8_t> bytes{1, static_cast<std::uint8_t>(parts.size() - 1)};
  for (int shift = 40; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(parts[0] >> shift));
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    append32(bytes, static_cast<std::uint32_t>(parts[i]));
  }
  return bytes;
}

std::vector<std::uint8_t> acl_bytes(const std::vector<RawEntry>& entries) {
  // Header bytes 2 to 3 and 4 to 5 are filled after the loop. Bytes 1, 6 and 7 stay zero.
  std::vector<std::uint8_t> bytes(8, 0);
  bytes[0] = ACL_REVISION;
  for (const RawEntry& entry : entries) {
    const std::size_t start = bytes.size();
    bytes.push_back(entry.type);
    bytes.push_back(entry.flags);
    // This is the AceSize slot, filled in below once the SID bytes are in.
    bytes.push_back(0);
    bytes.push_back(0);
    append32(bytes, entry.mask);
    bytes.insert(bytes.end(), entry.sid.begin(), entry.sid.end());
    // By default AceSize is the bytes this entry took, 8 plus its SID: 36 for USER's 28-byte SID
    // and 20 for S-1-5-18. A set `size` replaces it without moving the next entry, which is how
    // tests craft sizes that disagree with the layout.
    put16(bytes, start + 2, entry.size.value_or(static_cast<std::uint16_t>(bytes.size() - start)));
  }
  // AclSize counts every byte written, so the private list for a five-sub-authority user is 8 + 36
  // + 20 = 64.
  put16(bytes, 2, static_cast<std::uint16_t>(bytes.size()));
  put16(bytes, 4, static_cast<std::uint16_t>(entries.size()));
  return bytes;
}

std::vector<RawEntry> private_entries(std::string_view user) {
  return {
      RawEntry{0, OBJECT_AND_CONTAINER_INHERIT, FILE_ALL_ACCESS, sid_bytes(user), {}},
      RawEntry{0, OBJECT_AND_CONTAINER_INHERIT, FILE_ALL_ACCESS, sid_bytes("S-1-5-18"), {}},
  };
}

// The object starts as the private directory for user, owned by it and carrying the private list.
// A created directory carries the same list unless a test changes created_entries.
FakeCalls::FakeCalls(std::string_view user)
    : object_owner(sid_bytes(user)),
      object_acl(acl_bytes(private_entries(user))),
      created_entries(private_entries(user)),
      user_(sid_bytes(user)) {}

// The vector's heap buffer moves into the map with it, so the returned address stays valid and is
// the key local_free() looks up. An empty input gets one byte so that each allocation has its own
// non-null address.
void* FakeCalls::allocate(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) bytes.push_back(0);
  void* address = bytes.data();
  allocations_.emplace(address, std::move(bytes));
  return address;
}

// Every close is counted, including closes of unknown handles. Only the fake token's address
// reports success.
bool FakeCalls::close_handle(void* handle) noexcept {
  ++closed_handles;
  return handle == &token_;
}

void FakeCalls::local_free(void* memory) noexcept {
  // Freeing anything not handed out, or freeing it twice, is counted rather than failing.
  if (allocations_.erase(memory) == 0) ++bad_frees;
}

Outcome FakeCalls::create_directory(const std::filesystem::path&,
                                    const SecurityAttributes& attributes) {
  // The descriptor must be one this fake allocated, the length must match and the handle must not
  // be inheritable. Otherwise the call fails as an invalid parameter before anything is recorded.
  const auto found = allocations_.find(attributes.lpSecurityDescriptor);
  if (attributes.nLength != sizeof(SecurityAttributes) || attributes.bInheritHandle != 0 ||
      found == allocations_.end()) {
    return {false, INVALID_PARAMETER};
  }
  // The SDDL text is recorded before create_error applies, so a failed creation still shows which
  // descriptor was requested.
  created_sddl.emplace_back(found->second.begin(), found->second.end());
  if (create_error) return {false, *create_error};
  // On success the object becomes what a new directory carries, and a following verification reads
  // these values.
  object_attributes = ATTRIBUTE_DIRECTORY;
  object_owner = user_;
  object_acl = acl_bytes(created_entries);
  object_control = created_control;
  return {true, 0};
}

std::uint32_t FakeCalls::file_attributes(const std::filesystem::path&) { return object_attributes; }

Outcome FakeCalls::open_process_token(std::uint32_t access, void** token) {
  // Only a query-right request succeeds. The handle is token_'s address, which close_handle()
  // recognises.
  if (open_fails || access != TOKEN_QUERY_RIGHT) return {false, ACCESS_DENIED};
  *token = &token_;
  return {true, 0};
}

Outcome FakeCalls::token_information(void* token, std::uint32_t information_class,
                                     std::span<std::uint8_t> buffer, std::uint32_t* needed) {
  if (token != &token_ || information_class != TOKEN_USER_CLASS) {
    return {false, INVALID_PARAMETER};
  }
  // The reply is a SidAndAttributes record followed by the user's SID bytes, which for USER is the
  // record size plus 28.
  const std::size_t real_size = sizeof(SidAndAttributes) + user_.size();
  // An empty buffer is the size probe. It reports the size and fails with probe_error unless
  // probe_succeeds is set.
  if (buffer.empty()) {
    *needed = reported_size.value_or(static_cast<std::uint32_t>(real_size));
    if (probe_succeeds) return {true, 0};
    return {false, probe_error};
  }
  if (second_call_fails) return {false, ACCESS_DENIED};
  if (buffer.size() < real_size) return {false, INSUFFICIENT_BUFFER_ERROR};
  // The SID goes right after the record, and the record's Sid points at it inside the caller's
  // buffer. null_user_sid leaves that pointer null instead.
  std::memcpy(buffer.data() + sizeof(SidAndAttributes), user_.data(), user_.size());
  SidAndAttributes record;
  record.Sid = null_user_sid ? nullptr : buffer.data() + sizeof(SidAndAttributes);
  std::memcpy(buffer.data(), &record, sizeof record);
  *needed = static_cast<std::uint32_t>(real_size);
  return {true, 0};
}

void FakeCalls::check_within_list(const void* sid) {
  // Only SIDs inside acl_memory_ are judged, since the owner and the token's SID lie elsewhere.
  // With acl_bytes_in_use at 60, SYSTEM's SID at list offset 52 spans 8 + 4 * 1 = 12 bytes, ends
  // at 64 and counts as an overread.
  if (!object_acl || acl_memory_.empty()) return;
  const auto at = reinterpret_cast<std::uintptr_t>(sid);
  const auto begin = reinterpret_cast<std::uintptr_t>(acl_memory_.data());
  if (at < begin || at >= begin + acl_memory_.size()) return;
  const auto start = reinterpret_cast<std::uintptr_t>(list_start());
  const std::size_t used =
      acl_bytes_in_use.value_or(static_cast<std::uint32_t>(object_acl->size()));
  const std::size_t length = 8 + 4 * std::size_t{static_cast<const std::uint8_t*>(sid)[1]};
  if (at < start || at + length > start + used) ++overreads;
}

bool FakeCalls::is_valid_sid(const void* sid) {
  check_within_list(sid);
  const auto* bytes = static_cast<const std::uint8_t*>(sid);
  // Requires revision 1 and at most 15 sub-authorities, so a count byte of 16 is refused here.
  return !sids_invalid && bytes[0] == 1 && bytes[1] <= 15;
}

std::uint32_t FakeCalls::length_sid(const void* sid) {
  // Without the override the length comes from the count byte: 8 + 4 * 1 = 12 for S-1-5-18.
  return sid_length.value_or(8 + 4 * std::uint32_t{static_cast<const std::uint8_t*>(sid)[1]});
}

bool FakeCalls::sid_to_string(const void* sid, void** text) {
  check_within_list(sid);
  if (conversion_fails) return false;
  std::u16string units;
  if (sid_text) {
    units = *sid_text;
  } else {
    // Formats whatever bytes sid points at, reading the count byte and sub-authorities from there.
    for (const char c : format_sid(static_cast<const std::uint8_t*>(sid))) units.push_back(c);
  }
  // The text becomes little-endian UTF-16 with a two-byte terminator, in an allocation the caller
  // must return through local_free().
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  *text = allocate(std::move(bytes));
  return true;
}

bool FakeCalls::descriptor_from_sddl(std::string_view sddl, std::uint32_t revision,
                                     void** descriptor) {
  if (sddl_fails || revision != DESCRIPTOR_TEXT_REVISION) return false;
  *descriptor = allocate(std::vector<std::uint8_t>(sddl.begin(), sddl.end()));
  return true;
}

std::uint32_t FakeCalls::named_security_info(const std::filesystem::path&,
                                             std::uint32_t object_type, std::uint32_t information,
                                             const void** owner, const void** dacl,
                                             void** descriptor) {
  if (object_type != FILE_OBJECT_TYPE || information != OWNER_AND_DACL_INFORMATION) {
    return INVALID_PARAMETER;
  }
  if (security_status != 0) return security_status;
  // Each call rebuilds the memory as SLACK zeros, the list and SLACK zeros. The dacl handed out is
  // SLACK bytes in, so crafted offsets down to -SLACK or up to SLACK past the end still land in
  // owned memory.
  acl_memory_.assign(SLACK, 0);
  if (object_acl) acl_memory_.insert(acl_memory_.end(), object_acl->begin(), object_acl->end());
  acl_memory_.insert(acl_memory_.end(), SLACK, 0);
  *owner = object_owner.data();
  *dacl = object_acl ? list_start() : nullptr;
  *descriptor = null_descriptor ? nullptr : allocate({'S', 'D'});
  return 0;
}

bool FakeCalls::descriptor_control(const void*, std::uint16_t* control, std::uint32_t* revision) {
  if (control_fails) return false;
  *control = object_control;
  *revision = 1;
  return true;
}

// Only the address handed out as dacl counts as a valid list.
bool FakeCalls::is_valid_acl(const void* acl) { return !acl_invalid && acl == list_start(); }

bool FakeCalls::acl_information(const void* acl, AclSizeInfo* information,
                                std::uint32_t information_class) {
  if (acl_information_fails || information_class != SIZE_INFORMATION_CLASS || acl != list_start()) {
    return false;
  }
  // AceCount comes from header bytes 4 and 5 unless overridden. Bytes in use default to the whole
  // vector, so any bytes appended after the entries count as used.
  information->AceCount = ace_count.value_or(get16(list_start() + 4));
  information->AclBytesInUse =
      acl_bytes_in_use.value_or(static_cast<std::uint32_t>(object_acl->size()));
  information->AclBytesFree = 0;
  return true;
}

bool FakeCalls::ace(const void* acl, std::uint32_t index, const void** entry) {
  ++ace_calls;
  if (acl != list_start() || failing_ace == index) return false;
  // Offsets up to SLACK past the list's end still lie in acl_memory_.
  const auto limit = static_cast<std::ptrdiff_t>(object_acl->size() + SLACK);
  std::ptrdiff_t offset = 8;
  if (const auto crafted = ace_offsets.find(index); crafted != ace_offsets.end()) {
    offset = crafted->second;
  } else {
    // As Windows does: from the first entry, step over each entry's AceSize.
    for (std::uint32_t i = 0; i < index; ++i) {
      // Each step needs the 4-byte entry header in range before its AceSize at offset 2 is read.
      // For index 1 of the private list, the offset becomes 8 + 36 = 44.
      if (offset + 4 > limit) return false;
      offset += get16(list_start() + offset + 2);
    }
  }
  // A crafted offset passes wherever its 4-byte header fits in acl_memory_. Refusing offsets such
  // as 4, -8 or 64 is left to the code under test.
  if (offset < -static_cast<std::ptrdiff_t>(SLACK) || offset + 4 > limit) return false;
  *entry = list_start() + offset;
  return true;
}

}  // namespace corvane::windows_security::testing
