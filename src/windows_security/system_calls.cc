/*
 * Implements the Calls interface for the running system by forwarding each member to one Win32
 * call and copying its results out, so the native layer never includes <windows.h>. The
 * static_asserts pin the module's own records and constants to the Windows layouts and values they
 * stand in for, so a mismatch stops the build. Each out-parameter is written whatever the call
 * returned. Memory and handles that Windows allocates go back to the caller, who releases them
 * through local_free and close_handle.
 */
#ifdef _WIN32

#include "windows_security/system_calls.h"

#include <cstddef>
#include <string>

// <windows.h> first: the other two build on its types.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

namespace corvane::windows_security {

namespace fs = std::filesystem;

namespace {

// The records the native layer fills or reads must be the Windows ones, field for
// field.
static_assert(sizeof(SecurityAttributes) == sizeof(SECURITY_ATTRIBUTES));
// Matching sizes alone would pass with fields swapped; the offsets confirm each pointer and flag
// sits where Windows reads it.
static_assert(offsetof(SecurityAttributes, lpSecurityDescriptor) ==
              offsetof(SECURITY_ATTRIBUTES, lpSecurityDescriptor));
static_assert(offsetof(SecurityAttributes, bInheritHandle) ==
              offsetof(SECURITY_ATTRIBUTES, bInheritHandle));
static_assert(sizeof(SidAndAttributes) == sizeof(SID_AND_ATTRIBUTES));
static_assert(offsetof(SidAndAttributes, Attributes) == offsetof(SID_AND_ATTRIBUTES, Attributes));
static_assert(sizeof(AclSizeInfo) == sizeof(ACL_SIZE_INFORMATION));
static_assert(ACE_HEADER_SIZE == sizeof(ACE_HEADER));
// The wide calls take UTF-16, so a 2-byte wchar_t lets path.c_str() and the widened descriptor
// text pass as Windows strings unchanged.
static_assert(sizeof(wchar_t) == 2);

// The values the native layer passes, as Windows defines them.
static_assert(TOKEN_QUERY_RIGHT == TOKEN_QUERY);
static_assert(TOKEN_USER_CLASS == TokenUser);
static_assert(OWNER_AND_DACL_INFORMATION ==
              (OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION));
static_assert(FILE_OBJECT_TYPE == SE_FILE_OBJECT);
static_assert(SIZE_INFORMATION_CLASS == AclSizeInformation);
static_assert(DESCRIPTOR_TEXT_REVISION == SDDL_REVISION_1);
static_assert(DACL_PRESENT_BIT == SE_DACL_PRESENT);
static_assert(ATTRIBUTE_DIRECTORY == FILE_ATTRIBUTE_DIRECTORY);
static_assert(ATTRIBUTE_REPARSE_POINT == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(ATTRIBUTES_INVALID == INVALID_FILE_ATTRIBUTES);
static_assert(INSUFFICIENT_BUFFER_ERROR == ERROR_INSUFFICIENT_BUFFER);
static_assert(ALREADY_EXISTS_ERROR == ERROR_ALREADY_EXISTS);

// The calls take non-const pointers to memory they only read.
[[nodiscard]] PSID sid_pointer(const void* sid) { return const_cast<void*>(sid); }

[[nodiscard]] PACL acl_pointer(const void* acl) {
  return static_cast<PACL>(const_cast<void*>(acl));
}

// The last error is read only on failure and at once, before another call can overwrite it;
// success always carries error 0. An existing directory in CreateDirectoryW gives {false,
// ERROR_ALREADY_EXISTS}.
[[nodiscard]] Outcome outcome(BOOL ok) {
  return Outcome{ok != 0, ok != 0 ? 0 : static_cast<std::uint32_t>(::GetLastError())};
}

}  // namespace

bool SystemCalls::close_handle(void* handle) noexcept {
  return ::CloseHandle(static_cast<HANDLE>(handle)) != 0;
}

void SystemCalls::local_free(void* memory) noexcept {
  // LocalFree returns the memory only when it could not release it; nothing
  // better than leaking remains then.
  static_cast<void>(::LocalFree(static_cast<HLOCAL>(memory)));
}

Outcome SystemCalls::create_directory(const fs::path& path, const SecurityAttributes& attributes) {
  // Copied field by field into a value-initialised Windows record; the static_asserts above
  // guarantee the two layouts agree.
  SECURITY_ATTRIBUTES windows_attributes{};
  windows_attributes.nLength = attributes.nLength;
  windows_attributes.lpSecurityDescriptor = attributes.lpSecurityDescriptor;
  windows_attributes.bInheritHandle = attributes.bInheritHandle;
  return outcome(::CreateDirectoryW(path.c_str(), &windows_attributes));
}

std::uint32_t SystemCalls::file_attributes(const fs::path& path) {
  return ::GetFileAttributesW(path.c_str());
}

Outcome SystemCalls::open_process_token(std::uint32_t access, void** token) {
  // The token is written even when the open fails; starting from nullptr means the caller then
  // gets null unless Windows stored a handle.
  HANDLE handle = nullptr;
  const Outcome result = outcome(::OpenProcessToken(::GetCurrentProcess(), access, &handle));
  *token = handle;
  return result;
}

Outcome SystemCalls::token_information(void* token, std::uint32_t information_class,
                                       std::span<std::uint8_t> buffer, std::uint32_t* needed) {
  DWORD length = 0;
  // An empty span passes a null buffer of length 0, the size-query form: the call then fails with
  // ERROR_INSUFFICIENT_BUFFER and `length` reports the bytes needed.
  const Outcome result = outcome(::GetTokenInformation(
      static_cast<HANDLE>(token), static_cast<TOKEN_INFORMATION_CLASS>(information_class),
      buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()), &length));
  *needed = length;
  return result;
}

bool SystemCalls::is_valid_sid(const void* sid) { return ::IsValidSid(sid_pointer(sid)) != 0; }

std::uint32_t SystemCalls::length_sid(const void* sid) { return ::GetLengthSid(sid_pointer(sid)); }

bool SystemCalls::sid_to_string(const void* sid, void** text) {
  // On success Windows allocates the text with LocalAlloc; it must be released through local_free.
  LPWSTR converted = nullptr;
  const BOOL ok = ::ConvertSidToStringSidW(sid_pointer(sid), &converted);
  *text = converted;
  return ok != 0;
}

bool SystemCalls::descriptor_from_sddl(std::string_view sddl, std::uint32_t revision,
                                       void** descriptor) {
  // The descriptor text is ASCII, so each character is its own UTF-16 unit.
  std::wstring wide;
  wide.reserve(sddl.size());
  // Going through unsigned char stops a byte above 127 from sign-extending: byte 0xC3 becomes unit
  // 0x00C3, not 0xFFC3.
  for (const char c : sddl) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  PSECURITY_DESCRIPTOR converted = nullptr;
  // The final nullptr declines the descriptor's size; the descriptor itself is allocated by
  // Windows and released through local_free.
  const BOOL ok = ::ConvertStringSecurityDescriptorToSecurityDescriptorW(wide.c_str(), revision,
                                                                         &converted, nullptr);
  *descriptor = converted;
  return ok != 0;
}

std::uint32_t SystemCalls::named_security_info(const fs::path& path, std::uint32_t object_type,
                                               std::uint32_t information, const void** owner,
                                               const void** dacl, void** descriptor) {
  PSID owner_sid = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  // This call returns its Win32 error code directly (0 on success), so no last error is read. The
  // owner and access list point inside `security` and stay valid only until that descriptor is
  // freed; group and system list are not asked for, hence nullptr.
  const DWORD status =
      ::GetNamedSecurityInfoW(path.c_str(), static_cast<SE_OBJECT_TYPE>(object_type), information,
                              &owner_sid, nullptr, &list, nullptr, &security);
  *owner = owner_sid;
  *dacl = list;
  *descriptor = security;
  return status;
}

bool SystemCalls::descriptor_control(const void* descriptor, std::uint16_t* control,
                                     std::uint32_t* revision) {
  SECURITY_DESCRIPTOR_CONTROL bits = 0;
  DWORD version = 0;
  const BOOL ok = ::GetSecurityDescriptorControl(const_cast<void*>(descriptor), &bits, &version);
  *control = bits;
  *revision = version;
  return ok != 0;
}

bool SystemCalls::is_valid_acl(const void* acl) { return ::IsValidAcl(acl_pointer(acl)) != 0; }

bool SystemCalls::acl_information(const void* acl, AclSizeInfo* information,
                                  std::uint32_t information_class) {
  ACL_SIZE_INFORMATION size{};
  // `size` starts zeroed, so a failed call copies zero counts rather than indeterminate ones.
  const BOOL ok = ::GetAclInformation(acl_pointer(acl), &size, sizeof size,
                                      static_cast<ACL_INFORMATION_CLASS>(information_class));
  information->AceCount = size.AceCount;
  information->AclBytesInUse = size.AclBytesInUse;
  information->AclBytesFree = size.AclBytesFree;
  return ok != 0;
}

bool SystemCalls::ace(const void* acl, std::uint32_t index, const void** entry) {
  LPVOID address = nullptr;
  // The entry address points into the access list's own memory, so it lives only as long as the
  // list.
  const BOOL ok = ::GetAce(acl_pointer(acl), index, &address);
  *entry = address;
  return ok != 0;
}

}  // namespace corvane::windows_security

#endif  // _WIN32
