// The Windows calls the native layer makes, as an interface.
//
// Each member stands for one function of kernel32 or advapi32 and does nothing but
// make that call: every check, bound and release is the native layer's (native.h),
// so that its logic can be fed crafted descriptors and access lists on any
// platform. The real implementation (system_calls.h) exists only on Windows.
//
// Addresses are memory that Windows owns or allocated: a SID, an access list, an
// access entry, a security descriptor, a wide text. Memory that a call allocated
// (a descriptor, a SID's text) goes back through local_free(); a token handle
// through close_handle().
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace corvane::windows_security {

// The Windows values the native layer passes and tests. Their Windows names are
// macros of <windows.h>, hence names of their own.
inline constexpr std::uint32_t TOKEN_QUERY_RIGHT = 8;            // TOKEN_QUERY
inline constexpr std::uint32_t TOKEN_USER_CLASS = 1;             // TokenUser
inline constexpr std::uint32_t OWNER_AND_DACL_INFORMATION = 5;   // owner 1 | access list 4
inline constexpr std::uint32_t FILE_OBJECT_TYPE = 1;             // SE_FILE_OBJECT
inline constexpr std::uint32_t SIZE_INFORMATION_CLASS = 2;       // AclSizeInformation
inline constexpr std::uint32_t DESCRIPTOR_TEXT_REVISION = 1;     // SDDL_REVISION_1
inline constexpr std::uint16_t DACL_PRESENT_BIT = 4;             // SE_DACL_PRESENT
inline constexpr std::uint32_t ATTRIBUTE_DIRECTORY = 0x10;       // FILE_ATTRIBUTE_DIRECTORY
inline constexpr std::uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
inline constexpr std::uint32_t ATTRIBUTES_INVALID = 0xFFFFFFFF;  // INVALID_FILE_ATTRIBUTES
inline constexpr std::uint32_t INSUFFICIENT_BUFFER_ERROR = 122;  // ERROR_INSUFFICIENT_BUFFER
inline constexpr std::uint32_t ALREADY_EXISTS_ERROR = 183;       // ERROR_ALREADY_EXISTS

// Windows structures (SECURITY_ATTRIBUTES, SID_AND_ATTRIBUTES,
// ACL_SIZE_INFORMATION), their fields in order with Windows widths (pointer-sized
// values as pointers; BOOL as 32 bits).
struct SecurityAttributes {
  std::uint32_t nLength = 0;
  void* lpSecurityDescriptor = nullptr;
  std::int32_t bInheritHandle = 0;
};
struct SidAndAttributes {
  const void* Sid = nullptr;
  std::uint32_t Attributes = 0;
};
struct AclSizeInfo {
  std::uint32_t AceCount = 0;
  std::uint32_t AclBytesInUse = 0;
  std::uint32_t AclBytesFree = 0;
};
// An access entry begins with an ACE_HEADER: AceType (8 bits), AceFlags (8 bits),
// AceSize (16 bits, little-endian), 4 bytes in all.
inline constexpr std::size_t ACE_HEADER_SIZE = 4;

// A call's boolean result with the thread's last error, taken right after the
// call (0 when the call succeeded).
struct Outcome {
  bool ok = false;
  std::uint32_t last_error = 0;
};

class Calls {
 public:
  virtual ~Calls() = default;

  // kernel32
  // CloseHandle(handle).
  virtual bool close_handle(void* handle) noexcept = 0;
  // LocalFree(memory).
  virtual void local_free(void* memory) noexcept = 0;
  // CreateDirectoryW(path, attributes).
  [[nodiscard]] virtual Outcome create_directory(const std::filesystem::path& path,
                                                 const SecurityAttributes& attributes) = 0;
  // GetFileAttributesW(path).
  [[nodiscard]] virtual std::uint32_t file_attributes(const std::filesystem::path& path) = 0;

  // advapi32
  // OpenProcessToken(GetCurrentProcess(), access, token).
  [[nodiscard]] virtual Outcome open_process_token(std::uint32_t access, void** token) = 0;
  // GetTokenInformation(token, information_class, buffer, size of buffer, needed).
  [[nodiscard]] virtual Outcome token_information(void* token, std::uint32_t information_class,
                                                  std::span<std::uint8_t> buffer,
                                                  std::uint32_t* needed) = 0;
  // IsValidSid(sid).
  [[nodiscard]] virtual bool is_valid_sid(const void* sid) = 0;
  // GetLengthSid(sid).
  [[nodiscard]] virtual std::uint32_t length_sid(const void* sid) = 0;
  // ConvertSidToStringSidW(sid, text): `text` receives NUL-terminated UTF-16.
  [[nodiscard]] virtual bool sid_to_string(const void* sid, void** text) = 0;
  // ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, revision,
  // descriptor, no size); `sddl` is ASCII.
  [[nodiscard]] virtual bool descriptor_from_sddl(std::string_view sddl, std::uint32_t revision,
                                                  void** descriptor) = 0;
  // GetNamedSecurityInfoW(path, object_type, information, owner, no group, dacl,
  // no system list, descriptor): the Windows error code, 0 on success.
  [[nodiscard]] virtual std::uint32_t named_security_info(const std::filesystem::path& path,
                                                          std::uint32_t object_type,
                                                          std::uint32_t information,
                                                          const void** owner, const void** dacl,
                                                          void** descriptor) = 0;
  // GetSecurityDescriptorControl(descriptor, control, revision).
  [[nodiscard]] virtual bool descriptor_control(const void* descriptor, std::uint16_t* control,
                                                std::uint32_t* revision) = 0;
  // IsValidAcl(acl).
  [[nodiscard]] virtual bool is_valid_acl(const void* acl) = 0;
  // GetAclInformation(acl, information, size of information, information_class).
  [[nodiscard]] virtual bool acl_information(const void* acl, AclSizeInfo* information,
                                             std::uint32_t information_class) = 0;
  // GetAce(acl, index, ace).
  [[nodiscard]] virtual bool ace(const void* acl, std::uint32_t index, const void** entry) = 0;
};

}  // namespace corvane::windows_security
