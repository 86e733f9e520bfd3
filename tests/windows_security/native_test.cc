/*
 * Drives verify_private_path(), Native's inspect(), current_sid() and sid_string(), and
 * create_private_directory() through a FakeCalls crafted into one odd state at a time. The walk
 * table pairs each crafted object or token with acceptance or the shared refusal text. After each
 * case it checks that every fake allocation was freed, that no SID was read past the list's used
 * bytes, and that the token was closed exactly once when opened. Other tests pin the entry-count
 * bound, the refused entry types, what inspect() reports, the SID text bounds, and the messages
 * and error types of directory creation.
 */
#include "windows_security/native.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "fake_calls.h"
#include "support/refusal.h"

namespace corvane::windows_security {
namespace {

using corvane::testing::refusal;
using corvane::testing::refusal_or;
using testing::acl_bytes;
using testing::FakeCalls;
using testing::private_entries;
using testing::RawEntry;
using testing::sid_bytes;

// Every refused verification carries this one message, whatever the cause.
constexpr std::string_view CANNOT = "Cannot establish private Windows backup permissions.";
// This SID has five sub-authorities, so its bytes number 8 + 4 * 5 = 28 and its entry takes 36.
constexpr std::string_view USER = "S-1-5-21-3623811015-3361044348-30300820-1013";
constexpr std::uint8_t OICI = 1 | 2;
constexpr std::uint8_t INHERITED = 16;
// Directories need both bits. The file case passes with the present bit alone.
constexpr std::uint16_t PRESENT_AND_PROTECTED = DACL_PRESENT_BIT | SE_DACL_PROTECTED;
// These attributes lack the directory bit, so the object reads as a plain file.
constexpr std::uint32_t ARCHIVE = 0x20;
const std::filesystem::path OBJECT = "C:\\Backups\\.quarantine-backups";

// Every buffer the fake handed out was given back, and nothing else.
void expect_released(const FakeCalls& fake, const std::string& name) {
  EXPECT_EQ(fake.outstanding(), 0u) << name;
  EXPECT_EQ(fake.bad_frees, 0) << name;
}

// The private list for USER with `extra` appended.
[[nodiscard]] std::vector<std::uint8_t> private_list_with(RawEntry extra) {
  std::vector<RawEntry> entries = private_entries(USER);
  entries.push_back(std::move(extra));
  return acl_bytes(entries);
}

// One crafted object or token and whether verify_private_path() accepts it.
struct Case {
  std::string name;
  std::function<void(FakeCalls&)> craft;
  ObjectKind kind = ObjectKind::Directory;
  bool accepted = false;
};

// The private list for USER: header 8 bytes; the user's entry at 8, 36 bytes (a
// SID of 5 sub-authorities); SYSTEM's at 44, 20 bytes; 64 bytes in use.
[[nodiscard]] std::vector<Case> walk_cases() {
  return {
      {"well-formed protected list", [](FakeCalls&) {}, ObjectKind::Directory, true},
      {"file with an inherited unprotected list",
       [](FakeCalls& f) {
         // A file passes with inherited entries and no protection, while the same control is
         // refused for a directory below.
         f.object_attributes = ARCHIVE;
         f.object_control = DACL_PRESENT_BIT;
         f.object_acl =
             acl_bytes({RawEntry{0, INHERITED, FILE_ALL_ACCESS, sid_bytes(USER), {}},
                        RawEntry{0, INHERITED, FILE_ALL_ACCESS, sid_bytes("S-1-5-18"), {}}});
       },
       ObjectKind::File, true},
      {"entry at the address Windows gives", [](FakeCalls& f) { f.ace_offsets[1] = 44; },
       ObjectKind::Directory, true},
      {"free bytes after the used ones",
       [](FakeCalls& f) { f.object_acl->resize(f.object_acl->size() + 64, 0xEE); },
       ObjectKind::Directory, true},
      // The counts and sizes of the list.
      {"AceCount beyond what AclBytesInUse allows", [](FakeCalls& f) { f.ace_count = 15; }},
      {"AceCount with only the header in use",
       [](FakeCalls& f) {
         // Only the header is in use, yet one entry is claimed.
         f.acl_bytes_in_use = 8;
         f.ace_count = 1;
       }},
      {"AclBytesInUse below the header", [](FakeCalls& f) { f.acl_bytes_in_use = 7; }},
      {"AclBytesInUse beyond 65535", [](FakeCalls& f) { f.acl_bytes_in_use = 65536; }},
      {"entry running past the used bytes", [](FakeCalls& f) { f.acl_bytes_in_use = 60; }},
      {"AceSize running past the list",
       [](FakeCalls& f) {
         std::vector<RawEntry> entries = private_entries(USER);
         // The SYSTEM entry at 44 claims 24 bytes, ending at 68, beyond the 64 in use.
         entries[1].size = 24;
         f.object_acl = acl_bytes(entries);
       }},
      {"AceSize of a bare header",
       [](FakeCalls& f) {
         std::vector<RawEntry> entries = private_entries(USER);
         // An AceSize of 4 covers only the entry header, leaving no room for a mask or SID.
         entries[1].size = 4;
         f.object_acl = acl_bytes(entries);
       }},
      {"AceSize below 16",
       [](FakeCalls& f) {
         // The first entry claims 12 bytes though it takes 20. Stepping by 12 would read the next
         // entry at 8 + 12 = 20, inside SYSTEM's SID.
         f.object_acl = acl_bytes({RawEntry{0, OICI, FILE_ALL_ACCESS, sid_bytes("S-1-5-18"), 12},
                                   RawEntry{0, OICI, FILE_ALL_ACCESS, sid_bytes(USER), {}}});
       }},
      // Entry addresses.
      {"entry inside the list header", [](FakeCalls& f) { f.ace_offsets[0] = 4; }},
      {"valid-looking entry overlapping the list header",
       [](FakeCalls& f) {
         // Header bytes 4 to 7 read as type 0, flags OICI, AceSize 36: with the mask
         // and the user's SID behind them, a full-access user entry at offset 4.
         std::vector<std::uint8_t> list = {2, 0, 40, 0, 0, OICI, 36, 0};
         const std::vector<std::uint8_t> sid = sid_bytes(USER);
         for (int shift = 0; shift < 32; shift += 8) {
           list.push_back(static_cast<std::uint8_t>(FILE_ALL_ACCESS >> shift));
         }
         list.insert(list.end(), sid.begin(), sid.end());
         // The list is 8 + 4 + 28 = 40 bytes, and the entry at 4 with AceSize 36 ends exactly at
         // 40. Only its start inside the header is wrong.
         f.object_acl = list;
         // The header's count bytes double as the entry's type and flags, so the count is supplied
         // separately.
         f.ace_count = 1;
         f.ace_offsets[0] = 4;
       }},
      {"entry before the list", [](FakeCalls& f) { f.ace_offsets[0] = -8; }},
      {"entry without room for its header", [](FakeCalls& f) { f.ace_offsets[1] = 61; }},
      {"entry at the end of the used bytes", [](FakeCalls& f) { f.ace_offsets[1] = 64; }},
      {"GetAce fails", [](FakeCalls& f) { f.failing_ace = 1; }},
      // The SID inside an entry.
      {"SID sub-authority count overrunning AceSize",
       [](FakeCalls& f) {
         std::vector<std::uint8_t> sid = sid_bytes("S-1-5-18");
         sid[1] = 2;  // 16 + 4 * 2 bytes needed, AceSize 20
         f.object_acl = private_list_with(RawEntry{0, OICI, 0, sid, {}});
       }},
      {"SID with 16 sub-authorities",
       [](FakeCalls& f) {
         std::vector<std::uint8_t> sid = sid_bytes("S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15");
         // sid_bytes gives count 15 for this text. Raising byte 1 to 16 and appending four zero
         // bytes keeps the bytes consistent with a count one beyond what IsValidSid allows.
         sid[1] = 16;
         sid.insert(sid.end(), 4, 0);
         f.object_acl = private_list_with(RawEntry{0, OICI, 0, sid, {}});
       }},
      {"GetLengthSid beyond AceSize", [](FakeCalls& f) { f.sid_length = 100; }},
      {"SID with a hexadecimal authority",
       [](FakeCalls& f) {
         // The fake prints this authority in hex, as S-1-0x000100000000-1.
         f.object_acl = private_list_with(RawEntry{0, OICI, 0, sid_bytes("S-1-4294967296-1"), {}});
       }},
      // Entry types and principals.
      {"deny entry",
       [](FakeCalls& f) {
         f.object_acl = private_list_with(RawEntry{1, OICI, FILE_ALL_ACCESS, sid_bytes(USER), {}});
       }},
      {"mandatory label entry",
       [](FakeCalls& f) {
         f.object_acl = private_list_with(RawEntry{0x11, 0, 1, sid_bytes("S-1-16-12288"), {}});
       }},
      {"Everyone",
       [](FakeCalls& f) {
         f.object_acl = private_list_with(RawEntry{0, OICI, 0x120089, sid_bytes("S-1-1-0"), {}});
       }},
      {"Administrators",
       [](FakeCalls& f) {
         f.object_acl =
             private_list_with(RawEntry{0, OICI, FILE_ALL_ACCESS, sid_bytes("S-1-5-32-544"), {}});
       }},
      {"entry flag 0x20",
       [](FakeCalls& f) {
         f.object_acl = private_list_with(RawEntry{0, 0x20, FILE_ALL_ACCESS, sid_bytes(USER), {}});
       }},
      {"only user entry inherit-only",
       [](FakeCalls& f) {
         // Inherit-only applies the user's only entry to children, leaving the object itself
         // without a grant for the user.
         f.object_acl =
             acl_bytes({RawEntry{0, OICI | INHERIT_ONLY_ACE, FILE_ALL_ACCESS, sid_bytes(USER), {}},
                        RawEntry{0, OICI, FILE_ALL_ACCESS, sid_bytes("S-1-5-18"), {}}});
       }},
      {"empty list", [](FakeCalls& f) { f.object_acl = acl_bytes({}); }},
      // The object and its descriptor.
      {"missing access list", [](FakeCalls& f) { f.object_acl.reset(); }},
      {"reparse point",
       [](FakeCalls& f) { f.object_attributes = ATTRIBUTE_DIRECTORY | ATTRIBUTE_REPARSE_POINT; }},
      {"a file where a directory is expected", [](FakeCalls& f) { f.object_attributes = ARCHIVE; }},
      {"a directory where a file is expected", [](FakeCalls&) {}, ObjectKind::File},
      {"no attributes", [](FakeCalls& f) { f.object_attributes = ATTRIBUTES_INVALID; }},
      {"GetNamedSecurityInfoW fails", [](FakeCalls& f) { f.security_status = 5; }},
      {"no descriptor", [](FakeCalls& f) { f.null_descriptor = true; }},
      {"GetSecurityDescriptorControl fails", [](FakeCalls& f) { f.control_fails = true; }},
      {"control without a present access list",
       [](FakeCalls& f) { f.object_control = SE_DACL_PROTECTED; }},
      {"directory list not protected", [](FakeCalls& f) { f.object_control = DACL_PRESENT_BIT; }},
      {"IsValidAcl refuses", [](FakeCalls& f) { f.acl_invalid = true; }},
      {"GetAclInformation fails", [](FakeCalls& f) { f.acl_information_fails = true; }},
      {"owner is Administrators", [](FakeCalls& f) { f.object_owner = sid_bytes("S-1-5-32-544"); }},
      {"owner SID invalid", [](FakeCalls& f) { f.object_owner[0] = 2; }},
      // The current user.
      {"OpenProcessToken fails", [](FakeCalls& f) { f.open_fails = true; }},
      {"size probe succeeds", [](FakeCalls& f) { f.probe_succeeds = true; }},
      {"size probe fails otherwise", [](FakeCalls& f) { f.probe_error = 5; }},
      {"token size below SID_AND_ATTRIBUTES",
       [](FakeCalls& f) { f.reported_size = sizeof(SidAndAttributes) - 1; }},
      {"token size beyond 1 MiB", [](FakeCalls& f) { f.reported_size = 1048577; }},
      {"token size of 1 MiB", [](FakeCalls& f) { f.reported_size = 1048576; },
       ObjectKind::Directory, true},
      {"second GetTokenInformation fails", [](FakeCalls& f) { f.second_call_fails = true; }},
      {"token without a SID", [](FakeCalls& f) { f.null_user_sid = true; }},
      {"IsValidSid refuses", [](FakeCalls& f) { f.sids_invalid = true; }},
      {"ConvertSidToStringSidW fails", [](FakeCalls& f) { f.conversion_fails = true; }},
      {"SID text not ASCII", [](FakeCalls& f) { f.sid_text = u"S-1-5-\u0661"; }},
      {"SID text without an end", [](FakeCalls& f) { f.sid_text = std::u16string(185, u'1'); }},
      {"SID text refused by the rules", [](FakeCalls& f) { f.sid_text = u"S-1-5"; }},
  };
}

TEST(NativeWalkTest, VerifiesEachCraftedObjectAndReleasesEverything) {
  for (const Case& c : walk_cases()) {
    // Each case gets a fresh fake, so no crafted state carries over.
    FakeCalls fake(USER);
    c.craft(fake);
    const std::string said =
        refusal_or<std::system_error>("", [&] { verify_private_path(fake, OBJECT, c.kind); });
    // Accepted cases must produce an empty result, and refused ones exactly CANNOT.
    EXPECT_EQ(said, c.accepted ? "" : CANNOT) << c.name;
    expect_released(fake, c.name);
    // No examined SID may run past the list's used bytes, even in cases that end in a refusal.
    EXPECT_EQ(fake.overreads, 0) << c.name;
    // The token is closed at most once, and exactly once whenever opening it succeeded.
    EXPECT_LE(fake.closed_handles, 1) << c.name;
    if (!fake.open_fails) {
      EXPECT_EQ(fake.closed_handles, 1) << c.name;
    }
  }
}

TEST(NativeWalkTest, RefusalsAreSecurityErrors) {
  FakeCalls fake(USER);
  fake.ace_count = 15;
  // Beyond its text, the refusal is a SecurityError.
  EXPECT_THROW(verify_private_path(fake, OBJECT, ObjectKind::Directory), SecurityError);
}

TEST(NativeWalkTest, TheEntryCountIsBoundedBeforeAnyEntryIsRead) {
  FakeCalls fake(USER);
  fake.ace_count = 15;  // 56 bytes after the header hold at most 14
  Native native(fake);
  EXPECT_EQ(refusal<std::system_error>(
                [&] { static_cast<void>(native.inspect(OBJECT, ObjectKind::Directory)); }),
            CANNOT);
  // No entry is fetched when the count alone cannot fit.
  EXPECT_EQ(fake.ace_calls, 0);
  // With 14 the count bound passes, so entries at 8 and 44 are fetched and the third lands at 64,
  // where the used bytes end.
  fake.ace_count = 14;
  EXPECT_EQ(refusal<std::system_error>(
                [&] { static_cast<void>(native.inspect(OBJECT, ObjectKind::Directory)); }),
            CANNOT);
  EXPECT_EQ(fake.ace_calls, 3);  // the third entry runs past the used bytes
  expect_released(fake, "count");
}

TEST(NativeInspectTest, RefusesEntriesThatDoNotAllow) {
  // Each of these types is refused even when it names the user with full access.
  for (const int type : {1, 2, 5, 0x11}) {
    FakeCalls fake(USER);
    fake.object_acl = private_list_with(
        RawEntry{static_cast<std::uint8_t>(type), OICI, FILE_ALL_ACCESS, sid_bytes(USER), {}});
    Native native(fake);
    EXPECT_EQ(refusal<std::system_error>(
                  [&] { static_cast<void>(native.inspect(OBJECT, ObjectKind::Directory)); }),
              CANNOT)
        << type;
    expect_released(fake, "type");
  }
}

TEST(NativeInspectTest, ReadsOwnerProtectionAndEntries) {
  FakeCalls fake(USER);
  // inspect() reports entries as stored, inherited and Everyone's included, and passes the 0x0A
  // flags and the mask through unchanged.
  fake.object_acl = acl_bytes({RawEntry{0, OICI, FILE_ALL_ACCESS, sid_bytes(USER), {}},
                               RawEntry{0, 0x0A, 0x10000000, sid_bytes("S-1-5-18"), {}},
                               RawEntry{0, INHERITED, 0x120089, sid_bytes("S-1-1-0"), {}}});
  Native native(fake);
  const Inspection found = native.inspect(OBJECT, ObjectKind::Directory);
  const std::vector<AccessEntry> expected = {
      {0, OICI, FILE_ALL_ACCESS, std::string(USER)},
      {0, 0x0A, 0x10000000, "S-1-5-18"},
      {0, INHERITED, 0x120089, "S-1-1-0"},
  };
  EXPECT_EQ(found.owner, USER);
  EXPECT_TRUE(found.dacl_protected);
  EXPECT_EQ(found.entries, expected);
  expect_released(fake, "inspect");

  // Clearing the protected bit changes only dacl_protected.
  fake.object_control = DACL_PRESENT_BIT;
  EXPECT_FALSE(native.inspect(OBJECT, ObjectKind::Directory).dacl_protected);
}

TEST(NativeSidTest, CurrentSidAndSidString) {
  FakeCalls fake(USER);
  Native native(fake);
  EXPECT_EQ(native.current_sid(), USER);
  // current_sid() opens the token, reads the user and closes it once.
  EXPECT_EQ(fake.closed_handles, 1);
  const std::vector<std::uint8_t> system = sid_bytes("S-1-5-18");
  EXPECT_EQ(native.sid_string(system.data()), "S-1-5-18");
  // A null SID is refused rather than read.
  EXPECT_EQ(refusal<std::system_error>([&] { static_cast<void>(native.sid_string(nullptr)); }),
            CANNOT);

  // The longest text the rules accept passes the bounded read.
  std::string longest = "S-1-281474976710655";
  // An authority of 2^48 - 1 and 15 sub-authorities of 2^32 - 1 make 19 + 15 * 11 = 184
  // characters. The walk case with 185 units is one beyond this.
  for (int i = 0; i < 15; ++i) longest += "-4294967295";
  // Widening each char works because the text is ASCII.
  fake.sid_text = std::u16string(longest.begin(), longest.end());
  EXPECT_EQ(native.sid_string(system.data()), longest);
  expect_released(fake, "sid_string");
}

TEST(CreatePrivateDirectoryTest, CreatesWithThePrivateDescriptorAndVerifies) {
  FakeCalls fake(USER);
  // Invalid attributes mean nothing exists yet. A successful create_directory() then sets the
  // directory bit for the check that follows.
  fake.object_attributes = ATTRIBUTES_INVALID;  // nothing there before
  create_private_directory(fake, OBJECT);
  ASSERT_EQ(fake.created_sddl.size(), 1u);
  // The fake keeps the SDDL text the descriptor was built from, so this compares the exact text.
  EXPECT_EQ(fake.created_sddl[0], private_sddl(USER));
  expect_released(fake, "create");
  // Creation resolves the user through the token and closes it once.
  EXPECT_EQ(fake.closed_handles, 1);
}

TEST(CreatePrivateDirectoryTest, AnExistingDirectoryIsTheExistingFileError) {
  FakeCalls fake(USER);
  // This creation error must surface as DirectoryExists with errc::file_exists, not as a refusal.
  fake.create_error = 183;
  try {
    create_private_directory(fake, OBJECT);
    // This line is reached only if nothing was thrown.
    ADD_FAILURE() << "no error";
  } catch (const DirectoryExists& error) {
    EXPECT_STREQ(error.what(), "Backup directory already exists.");
    EXPECT_EQ(error.code(), std::errc::file_exists);
  }
  expect_released(fake, "exists");
}

TEST(CreatePrivateDirectoryTest, RefusesEveryOtherFailure) {
  const std::vector<Case> cases = {
      {"creation denied", [](FakeCalls& f) { f.create_error = 5; }},
      {"descriptor text refused", [](FakeCalls& f) { f.sddl_fails = true; }},
      {"created with an extra entry",
       [](FakeCalls& f) {
         // The created directory then carries one entry more than the private list, so the check
         // after creation refuses it.
         f.created_entries.push_back(RawEntry{0, OICI, 0x120089, sid_bytes("S-1-1-0"), {}});
       }},
      {"created unprotected", [](FakeCalls& f) { f.created_control = DACL_PRESENT_BIT; }},
      {"no user", [](FakeCalls& f) { f.open_fails = true; }},
  };
  for (const Case& c : cases) {
    FakeCalls fake(USER);
    c.craft(fake);
    const std::string said =
        refusal<std::system_error>([&] { create_private_directory(fake, OBJECT); });
    // Only a failed creation has its own message. Failures of the descriptor, the user or the
    // check after creation all read CANNOT.
    EXPECT_EQ(said, c.name == "creation denied"
                        ? std::string_view("Cannot create private Windows backup directory.")
                        : CANNOT)
        << c.name;
    expect_released(fake, c.name);
  }
  FakeCalls fake(USER);
  fake.create_error = 5;
  // A failed creation is also a SecurityError.
  EXPECT_THROW(create_private_directory(fake, OBJECT), SecurityError);
}

}  // namespace
}  // namespace corvane::windows_security
