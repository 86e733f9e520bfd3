// The privacy rules for backups on Windows, as plain logic over text and small
// records. They hold every decision the native layer applies, and they run and are
// tested on every platform.
//
// On Windows, file mode bits cannot say "this user alone", so a private backup
// directory or file is one whose owner is the current user and whose access list
// admits only that user and SYSTEM. The native layer (native.h) reads an object's
// owner, its protection flag and its access entries; validate_acl() judges them.
//
// Every refusal is a SecurityError carrying the one content-free sentence
// CANNOT_ESTABLISH (or, for a failed creation, CANNOT_CREATE).
//
// FILE_ALL_ACCESS, SE_DACL_PROTECTED and INHERIT_ONLY_ACE are also macros of
// <windows.h>: no translation unit includes both.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace corvane::windows_security {

// The local SYSTEM account.
inline constexpr std::string_view SYSTEM_SID = "S-1-5-18";
// Every file access right.
inline constexpr std::uint32_t FILE_ALL_ACCESS = 0x1F01FF;
// The generic-all right (GENERIC_ALL), which a file object maps to FILE_ALL_ACCESS.
inline constexpr std::uint32_t GENERIC_ALL_RIGHT = 0x10000000;
// Descriptor control bit: the access list does not inherit from the parent.
inline constexpr std::uint16_t SE_DACL_PROTECTED = 0x1000;
// Entry flag: the entry applies only to children, not to the object itself.
inline constexpr std::uint8_t INHERIT_ONLY_ACE = 8;
// Entry type of an access-allowed entry; the only type a private list holds.
inline constexpr std::uint8_t ACCESS_ALLOWED_TYPE = 0;
// The entry flags a private list may carry: object-inherit 1, container-inherit 2,
// no-propagate 4, inherit-only 8 and inherited 16.
inline constexpr std::uint8_t KNOWN_ACE_FLAGS = 31;

// The longest SID text accepted: "S-1-", a 15-digit authority and 15
// sub-authorities of 10 digits each.
inline constexpr std::size_t MAX_SID_LENGTH = 184;
// The most sub-authorities a SID holds.
inline constexpr std::size_t MAX_SUB_AUTHORITIES = 15;
// The identifier authority is a 48-bit number, each sub-authority a 32-bit one.
inline constexpr std::uint64_t AUTHORITY_LIMIT = std::uint64_t{1} << 48;
inline constexpr std::uint64_t SUB_AUTHORITY_LIMIT = std::uint64_t{1} << 32;

// The sentence of every refusal of a rule and of every failed Windows call.
inline constexpr const char* CANNOT_ESTABLISH =
    "Cannot establish private Windows backup permissions.";
// The sentence of a directory creation that Windows refused for another reason
// than an existing entry.
inline constexpr const char* CANNOT_CREATE = "Cannot create private Windows backup directory.";

// The module's error. It is an operating-system error (a std::system_error, code
// std::errc::permission_denied), so that a handler of operating-system errors
// catches it, and what() is exactly its fixed sentence.
class SecurityError : public std::system_error {
 public:
  // `sentence` must be CANNOT_ESTABLISH or CANNOT_CREATE (static storage).
  explicit SecurityError(const char* sentence = CANNOT_ESTABLISH);
  [[nodiscard]] const char* what() const noexcept override { return sentence_; }

 private:
  const char* sentence_;
};

// Refuses with CANNOT_ESTABLISH when `condition` is false.
inline void require(bool condition) {
  if (!condition) throw SecurityError(CANNOT_ESTABLISH);
}

// Whether an object is a directory or a file: the rules differ, and the native
// layer refuses an object of the other kind.
enum class ObjectKind : bool { File = false, Directory = true };

// One entry of an access list as the native layer reads it.
struct AccessEntry {
  std::uint8_t type = 0;   // the entry header's AceType
  std::uint8_t flags = 0;  // the entry header's AceFlags
  std::uint32_t mask = 0;  // the access mask
  std::string sid;         // the principal, as SID text

  friend bool operator==(const AccessEntry&, const AccessEntry&) = default;
};

// Returns `sid` unchanged when it is SID text of at most MAX_SID_LENGTH characters
// that matches, as a whole, S-1-(0|[1-9][0-9]*)(?:-(0|[1-9][0-9]*)){1,15}, with
// the identifier authority (the third part) below AUTHORITY_LIMIT and every
// sub-authority below SUB_AUTHORITY_LIMIT; otherwise refuses. The hexadecimal
// authority form (0x...) is not accepted.
[[nodiscard]] std::string validate_sid(std::string_view sid);

// The private security descriptor for the valid SID `sid`: owner `sid`, a
// protected access list of two allow entries with object-inherit and
// container-inherit and full file access, first for `sid`, then for SYSTEM; no
// group, no system access list:
//   O:<sid>D:P(A;OICI;FA;;;<sid>)(A;OICI;FA;;;S-1-5-18)
// Refuses an invalid `sid`.
[[nodiscard]] std::string private_sddl(std::string_view sid);

// Refuses unless an object with owner `owner`, access list protection
// `dacl_protected` and entries `entries` is private to `current_sid`:
//   - both SIDs valid, and the owner is the current user;
//   - a directory's list is protected (a file's may inherit);
//   - every entry allows (type 0), carries no flag outside KNOWN_ACE_FLAGS and
//     names the current user or SYSTEM;
//   - the current user's entries that apply to the object itself (not
//     inherit-only) add up to every bit of FILE_ALL_ACCESS, an entry with
//     GENERIC_ALL_RIGHT counting as FILE_ALL_ACCESS.
// SYSTEM's entries are allowed, not required.
void validate_acl(std::string_view current_sid, std::string_view owner, bool dacl_protected,
                  std::span<const AccessEntry> entries, ObjectKind kind);

}  // namespace corvane::windows_security
