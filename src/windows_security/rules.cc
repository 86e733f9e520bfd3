#include "windows_security/rules.h"

#include <charconv>
#include <cstddef>

namespace corvane::windows_security {

namespace {

constexpr std::string_view SID_PREFIX = "S-1-";

// One dash-separated number of SID text: decimal digits without a leading zero
// ("0" alone allowed), below `limit`. A number too long for 64 bits is far above
// every limit and fails the conversion.
[[nodiscard]] bool is_sid_number(std::string_view part, std::uint64_t limit) {
  if (part.empty()) return false;
  if (part.size() > 1 && part.front() == '0') return false;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  return error == std::errc() && end == part.data() + part.size() && value < limit;
}

}  // namespace

SecurityError::SecurityError(const char* sentence)
    : std::system_error(std::make_error_code(std::errc::permission_denied), sentence),
      sentence_(sentence) {}

std::string validate_sid(std::string_view sid) {
  require(sid.size() <= MAX_SID_LENGTH && sid.starts_with(SID_PREFIX));
  std::string_view rest = sid.substr(SID_PREFIX.size());
  // The authority, then one to MAX_SUB_AUTHORITIES sub-authorities. The cap on the
  // text's length bounds the loop.
  std::size_t parts = 0;
  while (true) {
    const std::size_t dash = rest.find('-');
    const std::string_view part = rest.substr(0, dash);
    require(is_sid_number(part, parts == 0 ? AUTHORITY_LIMIT : SUB_AUTHORITY_LIMIT));
    ++parts;
    require(parts <= MAX_SUB_AUTHORITIES + 1);
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  require(parts >= 2);
  return std::string(sid);
}

std::string private_sddl(std::string_view sid) {
  const std::string owner = validate_sid(sid);
  std::string sddl;
  sddl.reserve(64 + 2 * owner.size());
  sddl += "O:";
  sddl += owner;
  sddl += "D:P(A;OICI;FA;;;";
  sddl += owner;
  sddl += ")(A;OICI;FA;;;";
  sddl += SYSTEM_SID;
  sddl += ")";
  return sddl;
}

void validate_acl(std::string_view current_sid, std::string_view owner, bool dacl_protected,
                  std::span<const AccessEntry> entries, ObjectKind kind) {
  const std::string user = validate_sid(current_sid);
  require(validate_sid(owner) == user);
  // A directory must not inherit: whatever its parent admits would reach the
  // backup. A file inherits only from its folder, which was verified itself.
  require(kind == ObjectKind::File || dacl_protected);

  std::uint32_t rights = 0;
  for (const AccessEntry& entry : entries) {
    require(entry.type == ACCESS_ALLOWED_TYPE);
    require((entry.flags & ~KNOWN_ACE_FLAGS) == 0);
    const std::string principal = validate_sid(entry.sid);
    require(principal == user || principal == SYSTEM_SID);
    // An inherit-only entry gives the object itself nothing.
    if (principal != user || (entry.flags & INHERIT_ONLY_ACE) != 0) continue;
    rights |= (entry.mask & GENERIC_ALL_RIGHT) != 0 ? FILE_ALL_ACCESS : entry.mask;
  }
  require((rights & FILE_ALL_ACCESS) == FILE_ALL_ACCESS);
}

}  // namespace corvane::windows_security
