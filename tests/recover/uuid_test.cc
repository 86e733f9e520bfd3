/*
 * Checks the conversation-id helpers. `canonical_uuid` and `require_canonical_uuid` accept only
 * lowercase 8-4-4-4-12 hex and refuse with one of three messages: recognisable but non-canonical
 * spellings, malformed strings, and values that are not strings. `random_uuid` must give distinct
 * canonical version-4 ids, `name_uuid` must give stable name-derived ids, and `random_hex` gives
 * lowercase hex of a requested byte count.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/base/uuid.h"
#include "support/refusal.h"

namespace corvane::recover {
namespace {

// "accepted" for a canonical conversation id, or the sentence `value` is refused with.
std::string outcome(const Json& value) {
  // Returns "accepted" when `canonical_uuid` completes, otherwise its refusal message.
  return testing::refusal_or("accepted", [&] { return canonical_uuid(value); });
}

TEST(CanonicalUuid, AcceptsOnlyTheCanonicalLowerCaseForm) {
  struct Case {
    Json value;
    std::string outcome;
  };
  const std::string canonical = "123e4567-e89b-42d3-a456-426614174000";
  // Upper case, missing dashes, braces, a `urn:uuid:` prefix, misplaced dashes and doubled braces
  // are recognised as UUID-like but get the canonical-form message. Wrong length, a non-hex digit
  // and a leading space are invalid outright.
  const std::vector<Case> cases = {
      {canonical, "accepted"},
      {"00000000-0000-0000-0000-000000000000", "accepted"},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", "accepted"},
      {"123E4567-E89B-42D3-A456-426614174000", "Use a canonical lowercase UUID."},
      {"123e4567e89b42d3a456426614174000", "Use a canonical lowercase UUID."},
      {"{123e4567-e89b-42d3-a456-426614174000}", "Use a canonical lowercase UUID."},
      {"urn:uuid:123e4567-e89b-42d3-a456-426614174000", "Use a canonical lowercase UUID."},
      {"123e4567-e89b42d3-a456-4266-14174000", "Use a canonical lowercase UUID."},
      {"{{123e4567-e89b-42d3-a456-426614174000}}", "Use a canonical lowercase UUID."},
      {"123e4567-e89b-42d3-a456-42661417400", "Invalid conversation UUID."},
      {"123e4567-e89b-42d3-a456-42661417400g", "Invalid conversation UUID."},
      {"", "Invalid conversation UUID."},
      {"{}", "Invalid conversation UUID."},
      {" 123e4567-e89b-42d3-a456-426614174000", "Invalid conversation UUID."},
      {"123e4567-e89b-42d3-a456-4266141740000", "Invalid conversation UUID."},
      {Json(12), "Conversation id must be a UUID string."},
      {Json(nullptr), "Conversation id must be a UUID string."},
      {Json(JsonArray{}), "Conversation id must be a UUID string."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dump_json(c.value));
    EXPECT_EQ(outcome(c.value), c.outcome);
    // For string cases, the text-only entry point must give the same outcome as the Json one.
    if (const std::string* text = c.value.as_text()) {
      EXPECT_EQ(testing::refusal_or("accepted", [&] { require_canonical_uuid(*text); }), c.outcome);
    }
  }
  // An accepted id is returned unchanged.
  EXPECT_EQ(canonical_uuid(Json(canonical)), canonical);
}

// Version nibble 4 at the start of the third group and variant digit 8, 9, a or b at the start of
// the fourth.
const std::regex CANONICAL_V4(
    "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(RandomUuid, IsCanonicalVersionFourAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = random_uuid();
    EXPECT_TRUE(std::regex_match(uuid, CANONICAL_V4)) << uuid;
    EXPECT_EQ(canonical_uuid(Json(uuid)), uuid);
    seen.insert(uuid);
  }
  // All 200 ids are distinct.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(NameUuid, MatchesTheRfcVersionFiveConstruction) {
  // The DNS namespace and "python.org" are the well-known RFC 4122 example pair.
  EXPECT_EQ(name_uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "python.org"),
            "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  EXPECT_EQ(name_uuid("6ba7b811-9dad-11d1-80b4-00c04fd430c8", "http://example.com/\xC3\xA9"),
            name_uuid("6ba7b811-9dad-11d1-80b4-00c04fd430c8", "http://example.com/\xC3\xA9"));
  EXPECT_NE(name_uuid("6ba7b811-9dad-11d1-80b4-00c04fd430c8", "a"),
            name_uuid("6ba7b811-9dad-11d1-80b4-00c04fd430c8", "b"));
  // The namespace must itself be canonical lowercase; upper case throws MalformedData, not a
  // refusal string.
  EXPECT_THROW((void)name_uuid("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "x"), MalformedData);
  // Name bytes that are not well-formed text are also refused with MalformedData.
  EXPECT_THROW((void)name_uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "\xED\xA0\x80"),
               MalformedData);
}

TEST(RandomHex, IsLowerCaseHexOfTheRequestedLength) {
  const std::string hex = random_hex(16);
  // An argument of 16 gives 32 digits, two per byte.
  EXPECT_TRUE(std::regex_match(hex, std::regex("[0-9a-f]{32}"))) << hex;
  EXPECT_NE(random_hex(16), hex);
  // Zero bytes gives no digits.
  EXPECT_EQ(random_hex(0), "");
}

}  // namespace
}  // namespace corvane::recover
