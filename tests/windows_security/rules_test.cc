/*
 * Checks the pure rules for private Windows backup permissions without calling the operating
 * system: SecurityError's sentence and error code, the SID grammar validate_sid accepts, the
 * descriptor text private_sddl builds, and which access lists validate_acl accepts. Every refusal
 * is expected to carry the one fixed sentence, so the tests compare messages rather than exception
 * details. Small builders assemble SIDs and access entries, and acl_cases gathers a table that a
 * single test walks, naming each case in its failure output.
 */
#include "windows_security/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "support/refusal.h"

namespace corvane::windows_security {
namespace {

using corvane::testing::refusal;
using corvane::testing::refusal_or;

// Every refusal in these tests must produce exactly this sentence, whatever the rule that was
// broken.
constexpr std::string_view CANNOT = "Cannot establish private Windows backup permissions.";
constexpr std::string_view USER = "S-1-5-21-3623811015-3361044348-30300820-1013";
constexpr std::string_view ADMINISTRATORS = "S-1-5-32-544";
constexpr std::string_view EVERYONE = "S-1-1-0";
// Flag byte given to entries by default; the private lists built below always carry it.
constexpr std::uint8_t OICI = 1 | 2;
constexpr std::uint8_t INHERITED = 16;

// 15 sub-authorities of 4294967295 after the largest authority: 184 characters.
[[nodiscard]] std::string longest_sid() {
  // The prefix is 19 characters, and each of the 15 appended parts is 11, so the result is 19 +
  // 165 = 184.
  std::string sid = "S-1-281474976710655";
  for (int i = 0; i < 15; ++i) sid += "-4294967295";
  return sid;
}

// Builds a SID under authority 5 with the requested number of sub-authorities, numbered from 1;
// for example, sid_with(3) gives "S-1-5-1-2-3".
[[nodiscard]] std::string sid_with(int sub_authorities) {
  std::string sid = "S-1-5";
  for (int i = 0; i < sub_authorities; ++i) sid.append("-").append(std::to_string(i + 1));
  return sid;
}

// A default SecurityError must also be caught by handlers of std::system_error, with
// permission_denied as its code.
TEST(SecurityErrorTest, IsAnOperatingSystemErrorWithTheFixedSentence) {
  const SecurityError error;
  const std::system_error& as_system = error;
  EXPECT_EQ(std::string(as_system.what()), CANNOT);
  EXPECT_EQ(as_system.code(), std::errc::permission_denied);
  EXPECT_EQ(std::string(SecurityError(CANNOT_CREATE).what()),
            "Cannot create private Windows backup directory.");
  // require(false) must throw the fixed sentence, and require(true) must throw nothing, so
  // refusal_or returns its empty fallback.
  EXPECT_EQ(refusal<SecurityError>([] { require(false); }), CANNOT);
  EXPECT_EQ(refusal_or<SecurityError>("", [] { require(true); }), "");
}

// Pins each constant to the number the operating system uses, and ties MAX_SID_LENGTH to the 184
// characters of longest_sid().
TEST(ConstantsTest, HaveTheirWindowsValues) {
  EXPECT_EQ(SYSTEM_SID, "S-1-5-18");
  EXPECT_EQ(FILE_ALL_ACCESS, 2032127u);
  EXPECT_EQ(SE_DACL_PROTECTED, 4096);
  EXPECT_EQ(INHERIT_ONLY_ACE, 8);
  EXPECT_EQ(GENERIC_ALL_RIGHT, 268435456u);
  EXPECT_EQ(longest_sid().size(), MAX_SID_LENGTH);
}

// Each accepted SID must come back unchanged, which covers both extremes: authority 2^48 - 1 and
// sub-authority 2^32 - 1.
TEST(ValidateSidTest, AcceptsWellFormedSids) {
  const std::vector<std::string> accepted = {
      "S-1-5-18",
      std::string(USER),
      "S-1-5-21-1-2-3-1001",
      "S-1-0-0",
      "S-1-1-0",
      "S-1-5-32-544",
      "S-1-281474976710655-1",  // authority 2^48 - 1
      "S-1-5-4294967295",       // sub-authority 2^32 - 1
      sid_with(15),
      longest_sid(),
  };
  for (const std::string& sid : accepted) {
    EXPECT_EQ(validate_sid(sid), sid) << sid;
  }
}

// Besides malformed text, this list refuses values one past each limit: authority 2^48,
// sub-authority 2^32, 16 sub-authorities and 185 characters.
TEST(ValidateSidTest, RefusesEverythingElse) {
  std::string too_long = longest_sid();
  // Inserting a digit at index 4 makes the authority 1281474976710655, which is over 2^48 - 1, and
  // also pushes the length to 185.
  too_long.insert(4, 1, '1');  // 185 characters
  const std::vector<std::string> refused = {
      "",
      "S-1-5",                          // no sub-authority
      "S-1-05-18",                      // leading zero in the authority
      "S-1-5-018",                      // leading zero in a sub-authority
      "S-1-5-00",                       // zero written twice
      "S-2-5-18",                       // revision 2
      "s-1-5-18",                       // lower-case s
      "S-1-5-18 ",                      // trailing space
      " S-1-5-18",                      // leading space
      "S-1-5-18\n",                     // line feed
      "S-1-5- 18",                      // space inside
      "S-1-0x5-18",                     // hexadecimal authority
      "S-1-0x000000000005-18",          // hexadecimal authority, Windows' width
      "S-1-5-0x12",                     // hexadecimal sub-authority
      "S-1-281474976710656-1",          // authority 2^48
      "S-1-99999999999999999999999-1",  // authority beyond 64 bits
      "S-1-5-4294967296",               // sub-authority 2^32
      "S-1-5-99999999999999999999",     // sub-authority beyond 64 bits
      sid_with(16),                     // 16 sub-authorities
      "S-1-5-18-",                      // empty last part
      "S-1-5--18",                      // empty part
      "S-1--5-18",                      // empty authority
      "S-1-",                           // nothing after the prefix
      "S-1-5-+18",                      // sign
      "S-1-5-18\xC2\xA0",               // non-breaking space
      "S-1-5-\xD9\xA1",                 // Arabic-Indic digit one
      std::string("S-1-5-18\0", 9),     // NUL
      too_long,
      std::string(185, '1'),
  };
  // Each case must be refused with the fixed sentence; the SID is streamed into the failure
  // message to identify the case.
  for (const std::string& sid : refused) {
    EXPECT_EQ(refusal<SecurityError>([&] { static_cast<void>(validate_sid(sid)); }), CANNOT) << sid;
  }
}

// The descriptor names the SID as owner, marks the list protected, and grants full access to that
// SID and then to SYSTEM; for SYSTEM itself, the same entry appears twice.
TEST(PrivateSddlTest, IsTheExactDescriptorText) {
  EXPECT_EQ(private_sddl("S-1-5-18"), "O:S-1-5-18D:P(A;OICI;FA;;;S-1-5-18)(A;OICI;FA;;;S-1-5-18)");
  EXPECT_EQ(private_sddl(USER), "O:" + std::string(USER) + "D:P(A;OICI;FA;;;" + std::string(USER) +
                                    ")(A;OICI;FA;;;S-1-5-18)");
  EXPECT_EQ(refusal<SecurityError>([] { static_cast<void>(private_sddl("S-1-5")); }), CANNOT);
  // Descriptor text passed in place of a SID is refused because it is not a SID, so it never
  // reaches the output.
  EXPECT_EQ(refusal<SecurityError>([] { static_cast<void>(private_sddl("S-1-5-18)(A;;FA;;;WD")); }),
            CANNOT);
}

// One access list and what validate_acl() must say of it.
struct AclCase {
  std::string name;
  std::string owner;
  // Defaults to a protected list, because most cases are about the entries rather than protection.
  bool dacl_protected = true;
  std::vector<AccessEntry> entries;
  ObjectKind kind = ObjectKind::Directory;
  bool accepted = false;
};

// Fields are given in AccessEntry's order: type, flags, mask, SID. Type 0 is the default, and the
// cases pass 1, 2 and 5 where their names say deny, audit and object entries.
[[nodiscard]] AccessEntry entry(std::string_view sid, std::uint32_t mask = FILE_ALL_ACCESS,
                                std::uint8_t flags = OICI, std::uint8_t type = 0) {
  return AccessEntry{type, flags, mask, std::string(sid)};
}

// The list that private_sddl describes: full access for USER and then for SYSTEM.
[[nodiscard]] std::vector<AccessEntry> private_list() { return {entry(USER), entry(SYSTEM_SID)}; }

// Takes the list by value, so adding the extra entry never alters the caller's vector.
[[nodiscard]] std::vector<AccessEntry> with(std::vector<AccessEntry> entries, AccessEntry extra) {
  entries.push_back(std::move(extra));
  return entries;
}

// The accepted cases show what counts: the owner must equal the current SID, and the user's rights
// are combined from all entries. Generic-all counts as full rights, SYSTEM is optional, and entry
// order does not matter. Every third SID, every non-allow type, any flag outside the low five bits
// (31) and any refused SID fails. So do a directory whose list is not protected, and a user whose
// only rights are inherit-only.
[[nodiscard]] std::vector<AclCase> acl_cases() {
  const std::string user(USER);
  // A mask below full access; paired with FILE_ALL_ACCESS & ~READ, it adds up to full rights
  // across two entries.
  constexpr std::uint32_t READ = 0x120089;
  return {
      {"private directory", user, true, private_list(), ObjectKind::Directory, true},
      {"private file", user, true, private_list(), ObjectKind::File, true},
      {"file with inherited entries, unprotected",
       user,
       false,
       {entry(USER, FILE_ALL_ACCESS, INHERITED), entry(SYSTEM_SID, FILE_ALL_ACCESS, INHERITED)},
       ObjectKind::File,
       true},
      {"user alone, SYSTEM not required", user, true, {entry(USER)}, ObjectKind::Directory, true},
      {"entries in the other order",
       user,
       true,
       {entry(SYSTEM_SID), entry(USER)},
       ObjectKind::Directory,
       true},
      {"generic-all counts as full access",
       user,
       true,
       {entry(USER, GENERIC_ALL_RIGHT), entry(SYSTEM_SID)},
       ObjectKind::Directory,
       true},
      {"rights accumulate over entries",
       user,
       true,
       {entry(USER, READ), entry(USER, FILE_ALL_ACCESS & ~READ), entry(SYSTEM_SID)},
       ObjectKind::Directory,
       true},
      {"all five known flags", user, true, with(private_list(), entry(USER, FILE_ALL_ACCESS, 31)),
       ObjectKind::Directory, true},
      {"unprotected directory", user, false, private_list(), ObjectKind::Directory, false},
      {"owner is another SID", std::string(ADMINISTRATORS), true, private_list(),
       ObjectKind::Directory, false},
      {"owner is SYSTEM", std::string(SYSTEM_SID), true, private_list(), ObjectKind::Directory,
       false},
      {"owner is not a SID", "O:BA", true, private_list(), ObjectKind::Directory, false},
      {"deny entry", user, true, with(private_list(), entry(USER, FILE_ALL_ACCESS, OICI, 1)),
       ObjectKind::Directory, false},
      {"deny entry for Everyone", user, true,
       with(private_list(), entry(EVERYONE, FILE_ALL_ACCESS, OICI, 1)), ObjectKind::Directory,
       false},
      {"audit entry type", user, true, with(private_list(), entry(USER, FILE_ALL_ACCESS, OICI, 2)),
       ObjectKind::Directory, false},
      {"object entry type", user, true, with(private_list(), entry(USER, FILE_ALL_ACCESS, OICI, 5)),
       ObjectKind::Directory, false},
      {"Administrators", user, true, with(private_list(), entry(ADMINISTRATORS)),
       ObjectKind::Directory, false},
      {"Everyone with read only", user, true, with(private_list(), entry(EVERYONE, READ)),
       ObjectKind::Directory, false},
      {"third SID with no rights", user, true, with(private_list(), entry(ADMINISTRATORS, 0)),
       ObjectKind::Directory, false},
      {"inherited entry for a third SID", user, false,
       with(private_list(), entry(ADMINISTRATORS, READ, INHERITED)), ObjectKind::File, false},
      {"flag 0x20", user, true, with(private_list(), entry(USER, FILE_ALL_ACCESS, 0x20)),
       ObjectKind::Directory, false},
      {"flag 0x80",
       user,
       true,
       {entry(USER, FILE_ALL_ACCESS, 0x80 | OICI), entry(SYSTEM_SID)},
       ObjectKind::Directory,
       false},
      {"principal not a SID", user, true, with(private_list(), entry("S-1-5-018")),
       ObjectKind::Directory, false},
      {"only user entry is inherit-only",
       user,
       true,
       {entry(USER, FILE_ALL_ACCESS, OICI | INHERIT_ONLY_ACE), entry(SYSTEM_SID)},
       ObjectKind::Directory,
       false},
      {"only user entry is inherit-only generic-all",
       user,
       true,
       {entry(USER, GENERIC_ALL_RIGHT, OICI | INHERIT_ONLY_ACE), entry(SYSTEM_SID)},
       ObjectKind::Directory,
       false},
      {"user lacks one right",
       user,
       true,
       {entry(USER, FILE_ALL_ACCESS & ~1u), entry(SYSTEM_SID)},
       ObjectKind::Directory,
       false},
      {"user has read only",
       user,
       true,
       {entry(USER, READ), entry(SYSTEM_SID)},
       ObjectKind::Directory,
       false},
      {"only SYSTEM", user, true, {entry(SYSTEM_SID)}, ObjectKind::Directory, false},
      {"no entries", user, true, {}, ObjectKind::Directory, false},
      {"no entries, file", user, false, {}, ObjectKind::File, false},
  };
}

// refusal_or gives "" when validate_acl throws nothing, so accepted cases must produce "" and
// refused cases must produce the fixed sentence.
TEST(ValidateAclTest, AcceptsExactlyThePrivateLists) {
  for (const AclCase& c : acl_cases()) {
    const std::string said = refusal_or<SecurityError>(
        "", [&] { validate_acl(USER, c.owner, c.dacl_protected, c.entries, c.kind); });
    EXPECT_EQ(said, c.accepted ? "" : CANNOT) << c.name;
  }
}

// An invalid current SID is refused even when every SID agrees with it, or when the list is empty.
TEST(ValidateAclTest, RefusesAnInvalidCurrentSid) {
  EXPECT_EQ(refusal<SecurityError>(
                [] { validate_acl("S-1-5", "S-1-5", true, {}, ObjectKind::Directory); }),
            CANNOT);
  const std::vector<AccessEntry> list = {entry("S-1-05-18")};
  EXPECT_EQ(refusal<SecurityError>(
                [&] { validate_acl("S-1-05-18", "S-1-05-18", true, list, ObjectKind::Directory); }),
            CANNOT);
}

// When the current SID is SYSTEM, a single SYSTEM entry covers both the user and SYSTEM, so the
// list is accepted.
TEST(ValidateAclTest, TheCurrentUserMayBeSystem) {
  const std::vector<AccessEntry> list = {entry(SYSTEM_SID)};
  EXPECT_EQ(
      refusal_or<SecurityError>(
          "", [&] { validate_acl(SYSTEM_SID, SYSTEM_SID, true, list, ObjectKind::Directory); }),
      "");
}

}  // namespace
}  // namespace corvane::windows_security
