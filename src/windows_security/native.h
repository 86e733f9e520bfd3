// The native layer of the Windows private permissions, and the module's two
// operations.
//
// Native reads facts through the Windows calls of calls.h: the current user's SID,
// and an object's owner, access list protection and access entries. It creates a
// directory with the private descriptor of private_sddl(). It decides nothing
// about privacy itself; the operations hand what it read to validate_acl().
//
// Every value Windows hands back is bounded before it is used: the token's size,
// the access list's used bytes and entry count, each entry's position and size,
// each SID's sub-authority count, length and text. Every handle and buffer Windows
// allocated is released on every path, before the call returns or fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "windows_security/calls.h"
#include "windows_security/rules.h"

namespace corvane::windows_security {

// The largest token information accepted for the token user: a SID_AND_ATTRIBUTES
// and a SID need well under 100 bytes.
inline constexpr std::uint32_t MAX_TOKEN_INFORMATION = 1048576;
// An access list's used bytes: its 8-byte header up to the 16-bit size limit.
inline constexpr std::uint32_t ACL_HEADER_SIZE = 8;
inline constexpr std::uint32_t MAX_ACL_BYTES = 65535;
// An access entry: its header and 32-bit mask before the SID; a SID's fixed part
// (revision, count, 6-byte authority) before its 32-bit sub-authorities.
inline constexpr std::size_t ACE_SID_OFFSET = 8;
inline constexpr std::size_t MIN_ACE_SIZE = 16;
inline constexpr std::size_t SID_FIXED_SIZE = 8;

// The sentence of a directory that already exists.
inline constexpr const char* DIRECTORY_EXISTS = "Backup directory already exists.";

// The operating-system error for an existing file (std::errc::file_exists) that
// creation raises; what() is exactly DIRECTORY_EXISTS.
class DirectoryExists : public std::system_error {
 public:
  DirectoryExists();
  [[nodiscard]] const char* what() const noexcept override { return DIRECTORY_EXISTS; }
};

// What inspect() reads of a file or directory.
struct Inspection {
  std::string owner;                 // the owner, as SID text
  bool dacl_protected = false;       // the descriptor control has SE_DACL_PROTECTED
  std::vector<AccessEntry> entries;  // the access list's entries, in order

  friend bool operator==(const Inspection&, const Inspection&) = default;
};

// The native layer over `calls`, which must outlive it. Every failed call or
// rejected value refuses with SecurityError(CANNOT_ESTABLISH) unless stated.
class Native {
 public:
  explicit Native(Calls& calls) noexcept : calls_(calls) {}

  // The text of the SID at `sid`: non-null, accepted by IsValidSid, converted by
  // ConvertSidToStringSidW to ASCII text of at most MAX_SID_LENGTH characters that
  // validate_sid() accepts.
  [[nodiscard]] std::string sid_string(const void* sid);

  // The SID text of the user of the process token.
  [[nodiscard]] std::string current_sid();

  // Creates the directory `path` with the descriptor private_sddl(`sid`). An
  // existing entry raises DirectoryExists; any other failure of the creation
  // SecurityError(CANNOT_CREATE).
  void create(const std::filesystem::path& path, const std::string& sid);

  // The owner, protection and entries of the existing file or directory `path`,
  // which must not be a reparse point and must be of kind `kind`. An object
  // without an access list is refused, as is any entry that is not access-allowed.
  [[nodiscard]] Inspection inspect(const std::filesystem::path& path, ObjectKind kind);

 private:
  [[nodiscard]] std::vector<AccessEntry> entries(const void* acl);

  Calls& calls_;
};

// Creates the directory `path` private to the current user: current_sid(),
// create(), then inspect() and validate_acl() as a directory. Fails when the
// directory exists (DirectoryExists). A failure after the creation leaves the
// directory in place.
void create_private_directory(Calls& calls, const std::filesystem::path& path);

// Refuses unless the existing object `path` of kind `kind` is private to the
// current user: current_sid(), inspect() and validate_acl().
void verify_private_path(Calls& calls, const std::filesystem::path& path, ObjectKind kind);

// The two operations on the running system's Windows calls. On any other
// platform they refuse with SecurityError(CANNOT_ESTABLISH) before anything is
// made, loaded or touched.
void create_private_directory(const std::filesystem::path& path);
void verify_private_path(const std::filesystem::path& path, ObjectKind kind);

}  // namespace corvane::windows_security
