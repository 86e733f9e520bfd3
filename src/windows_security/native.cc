#include "windows_security/native.h"

#include <cstring>
#include <span>
#include <utility>

#ifdef _WIN32
#include "windows_security/system_calls.h"
#endif

namespace corvane::windows_security {

namespace fs = std::filesystem;

namespace {

// Memory that a Windows call allocated, given back with LocalFree when its owner
// goes, on every path. A call that fails leaves it null.
class LocalMemory {
 public:
  explicit LocalMemory(Calls& calls) noexcept : calls_(calls) {}
  ~LocalMemory() {
    if (memory_ != nullptr) calls_.local_free(memory_);
  }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;

  // Where the allocating call stores the address.
  [[nodiscard]] void** out() noexcept { return &memory_; }
  [[nodiscard]] void* get() const noexcept { return memory_; }

 private:
  Calls& calls_;
  void* memory_ = nullptr;
};

// The process token, closed with CloseHandle when its owner goes, on every path.
class TokenHandle {
 public:
  explicit TokenHandle(Calls& calls) noexcept : calls_(calls) {}
  ~TokenHandle() {
    // Nothing useful can follow a failed close of a query-only handle.
    if (handle_ != nullptr) static_cast<void>(calls_.close_handle(handle_));
  }
  TokenHandle(const TokenHandle&) = delete;
  TokenHandle& operator=(const TokenHandle&) = delete;

  [[nodiscard]] void** out() noexcept { return &handle_; }
  [[nodiscard]] void* get() const noexcept { return handle_; }

 private:
  Calls& calls_;
  void* handle_ = nullptr;
};

// Windows memory is little-endian; the caller has checked that the bytes exist.
[[nodiscard]] std::uint16_t u16le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

[[nodiscard]] std::uint32_t u32le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// The NUL-terminated UTF-16 text at `wide` as ASCII, read one code unit at a
// time and never beyond the terminator or MAX_SID_LENGTH + 1 units. SID text is
// ASCII, so anything else is refused.
[[nodiscard]] std::string ascii_text(const void* wide) {
  const auto* bytes = static_cast<const unsigned char*>(wide);
  std::string text;
  for (std::size_t index = 0; index <= MAX_SID_LENGTH; ++index) {
    std::uint16_t unit = 0;
    std::memcpy(&unit, bytes + 2 * index, sizeof unit);
    // The units are little-endian like all Windows memory; a big-endian reader
    // would swap them here.
    if (unit == 0) return text;
    require(unit < 0x80);
    text.push_back(static_cast<char>(unit));
  }
  throw SecurityError(CANNOT_ESTABLISH);
}

}  // namespace

DirectoryExists::DirectoryExists()
    : std::system_error(std::make_error_code(std::errc::file_exists), DIRECTORY_EXISTS) {}

std::string Native::sid_string(const void* sid) {
  require(sid != nullptr && calls_.is_valid_sid(sid));
  LocalMemory text(calls_);
  const bool converted = calls_.sid_to_string(sid, text.out());
  require(converted && text.get() != nullptr);
  return validate_sid(ascii_text(text.get()));
}

std::string Native::current_sid() {
  TokenHandle token(calls_);
  const Outcome opened = calls_.open_process_token(TOKEN_QUERY_RIGHT, token.out());
  require(opened.ok && token.get() != nullptr);

  // The first call only asks for the size the token user needs.
  std::uint32_t needed = 0;
  const Outcome probe = calls_.token_information(token.get(), TOKEN_USER_CLASS, {}, &needed);
  require(!probe.ok && probe.last_error == INSUFFICIENT_BUFFER_ERROR);
  require(needed >= sizeof(SidAndAttributes) && needed <= MAX_TOKEN_INFORMATION);

  // Whole records, so that the buffer is aligned for the SID_AND_ATTRIBUTES that
  // begins it; Windows stores the SID itself behind it.
  std::vector<SidAndAttributes> buffer((needed + sizeof(SidAndAttributes) - 1) /
                                       sizeof(SidAndAttributes));
  const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(buffer.data()), needed);
  std::uint32_t written = 0;
  require(calls_.token_information(token.get(), TOKEN_USER_CLASS, bytes, &written).ok);
  return sid_string(buffer.front().Sid);
}

void Native::create(const fs::path& path, const std::string& sid) {
  const std::string sddl = private_sddl(sid);
  LocalMemory descriptor(calls_);
  const bool converted =
      calls_.descriptor_from_sddl(sddl, DESCRIPTOR_TEXT_REVISION, descriptor.out());
  require(converted && descriptor.get() != nullptr);

  // The directory carries the private list from its birth: there is no moment in
  // which it inherits the parent's entries.
  SecurityAttributes attributes;
  attributes.nLength = static_cast<std::uint32_t>(sizeof(SecurityAttributes));
  attributes.lpSecurityDescriptor = descriptor.get();
  attributes.bInheritHandle = 0;
  const Outcome made = calls_.create_directory(path, attributes);
  if (made.ok) return;
  if (made.last_error == ALREADY_EXISTS_ERROR) throw DirectoryExists();
  throw SecurityError(CANNOT_CREATE);
}

Inspection Native::inspect(const fs::path& path, ObjectKind kind) {
  const std::uint32_t attributes = calls_.file_attributes(path);
  require(attributes != ATTRIBUTES_INVALID);
  require((attributes & ATTRIBUTE_REPARSE_POINT) == 0);
  require(((attributes & ATTRIBUTE_DIRECTORY) != 0) == (kind == ObjectKind::Directory));

  // The owner and the list point into the descriptor, which alone is released.
  const void* owner = nullptr;
  const void* acl = nullptr;
  LocalMemory descriptor(calls_);
  const std::uint32_t status = calls_.named_security_info(
      path, FILE_OBJECT_TYPE, OWNER_AND_DACL_INFORMATION, &owner, &acl, descriptor.out());
  // A null list would mean "everyone may do everything".
  require(status == 0 && descriptor.get() != nullptr && owner != nullptr && acl != nullptr);

  std::uint16_t control = 0;
  std::uint32_t revision = 0;
  require(calls_.descriptor_control(descriptor.get(), &control, &revision));
  require((control & DACL_PRESENT_BIT) != 0);
  require(calls_.is_valid_acl(acl));

  Inspection found;
  found.entries = entries(acl);
  found.owner = sid_string(owner);
  found.dacl_protected = (control & SE_DACL_PROTECTED) != 0;
  return found;
}

// The access list's entries, read only within its used bytes. The layout of one
// entry, from its address:
//   +0 AceType   +1 AceFlags   +2 AceSize (16 bits)   +4 access mask (32 bits)
//   +8 SID: revision, sub-authority count, 6-byte authority, 4 bytes per
//      sub-authority
std::vector<AccessEntry> Native::entries(const void* acl) {
  AclSizeInfo size;
  require(calls_.acl_information(acl, &size, SIZE_INFORMATION_CLASS));
  require(size.AclBytesInUse >= ACL_HEADER_SIZE && size.AclBytesInUse <= MAX_ACL_BYTES);
  // No entry is smaller than its header.
  require(size.AceCount <= (size.AclBytesInUse - ACL_HEADER_SIZE) / ACE_HEADER_SIZE);

  const std::span<const std::uint8_t> used(static_cast<const std::uint8_t*>(acl),
                                           size.AclBytesInUse);
  const auto start = reinterpret_cast<std::uintptr_t>(acl);
  std::vector<AccessEntry> found;
  found.reserve(size.AceCount);
  for (std::uint32_t index = 0; index < size.AceCount; ++index) {
    const void* address = nullptr;
    require(calls_.ace(acl, index, &address) && address != nullptr);
    // Behind the list's header, with room for an entry header before the end.
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    require(at >= start && at - start >= ACL_HEADER_SIZE &&
            at - start <= used.size() - ACE_HEADER_SIZE);
    const std::size_t offset = at - start;

    const std::uint8_t type = used[offset];
    const std::uint8_t flags = used[offset + 1];
    const std::size_t ace_size = u16le(used, offset + 2);
    require(type == ACCESS_ALLOWED_TYPE && ace_size >= MIN_ACE_SIZE &&
            ace_size <= used.size() - offset);
    const std::span<const std::uint8_t> entry = used.subspan(offset, ace_size);

    const std::uint32_t mask = u32le(entry, ACE_HEADER_SIZE);
    const std::size_t sub_authorities = entry[ACE_SID_OFFSET + 1];
    require(sub_authorities <= MAX_SUB_AUTHORITIES &&
            ACE_SID_OFFSET + SID_FIXED_SIZE + 4 * sub_authorities <= ace_size);
    const void* sid = entry.data() + ACE_SID_OFFSET;
    std::string principal = sid_string(sid);
    require(std::uint64_t{ACE_SID_OFFSET} + calls_.length_sid(sid) <= ace_size);
    found.push_back(AccessEntry{type, flags, mask, std::move(principal)});
  }
  return found;
}

void create_private_directory(Calls& calls, const fs::path& path) {
  Native native(calls);
  const std::string user = native.current_sid();
  native.create(path, user);
  const Inspection found = native.inspect(path, ObjectKind::Directory);
  validate_acl(user, found.owner, found.dacl_protected, found.entries, ObjectKind::Directory);
}

void verify_private_path(Calls& calls, const fs::path& path, ObjectKind kind) {
  Native native(calls);
  const std::string user = native.current_sid();
  const Inspection found = native.inspect(path, kind);
  validate_acl(user, found.owner, found.dacl_protected, found.entries, kind);
}

#ifdef _WIN32

void create_private_directory(const fs::path& path) {
  SystemCalls calls;
  create_private_directory(calls, path);
}

void verify_private_path(const fs::path& path, ObjectKind kind) {
  SystemCalls calls;
  verify_private_path(calls, path, kind);
}

#else

// Only Windows has these access lists: elsewhere nothing is made or touched.
void create_private_directory(const fs::path&) { throw SecurityError(CANNOT_ESTABLISH); }

void verify_private_path(const fs::path&, ObjectKind) { throw SecurityError(CANNOT_ESTABLISH); }

#endif

}  // namespace corvane::windows_security
