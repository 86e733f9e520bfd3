/*
 * Tests display_location, which turns a stored workspace location into its display form or refuses
 * it. The outcome helper folds the three results into one comparable string: the display text, a
 * RecoveryError's sentence, or a fixed text for MalformedData. With that, each table row states a
 * single expected string. The tests cover accepted and refused forms, a length limit counted in
 * code points, and failure messages that never repeat the location text.
 */
#include "discovery/location.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"

namespace corvane::discovery {
namespace {

using recover::Json;

// MalformedData failures are compared by this fixed text alone, never by their own message.
constexpr std::string_view MALFORMED = "malformed data";

// What display_location gives: the display form, the refusal's sentence, or
// MALFORMED for a malformed-data failure.
std::string outcome(const Json& value) {
  try {
    return display_location(value);
  } catch (const recover::RecoveryError& error) {
    return error.what();
  } catch (const recover::MalformedData&) {
    return std::string(MALFORMED);
  }
}

struct Case {
  Json value;
  std::string expected;
};

TEST(LocationTest, DisplayForms) {
  // Copied into strings so the table's expected member can hold them next to display texts.
  const std::string invalid = LOCATION_INVALID;
  const std::string unsupported = LOCATION_UNSUPPORTED;
  const std::string escape = LOCATION_BAD_ESCAPE;
  const std::string malformed(MALFORMED);
  // Per the table, scheme names are lower-cased, leading spaces are dropped, printable escapes are
  // decoded into UTF-8 and bare ? and # markers are removed. User info, real queries and
  // fragments, other schemes, bare paths, control characters and invalid UTF-8 are refused.
  const std::vector<Case> cases = {
      // Windows drive paths are returned unchanged.
      {"C:\\Users\\me\\project", "C:\\Users\\me\\project"},
      {"c:/work", "c:/work"},
      {"z:\\", "z:\\"},
      {"C:x", unsupported},
      {"C:", unsupported},
      // Files and remotes.
      {"FILE:///home/me/my%20proj", "file:///home/me/my proj"},
      {"file:/home/me", "file:///home/me"},
      {"file:///home/me", "file:///home/me"},
      {"vscode-remote://ssh-remote%2Bbox/home/me", "vscode-remote://ssh-remote%2Bbox/home/me"},
      {"VSCode-Remote://wsl%2Bubuntu/home/me", "vscode-remote://wsl%2Bubuntu/home/me"},
      {"  file:///x", "file:///x"},
      {"file:///caf%C3%A9", "file:///caf\u00e9"},
      {"file:///caf\u00e9/%41", "file:///caf\u00e9/A"},
      {"file:///%E2%82%AC\u00e9%41", "file:///\u20ac\u00e9A"},
      {"file:///a%2fb", "file:///a/b"},
      {"file:///100%25", "file:///100%"},
      // Bare query and fragment markers.
      {"file:///x?", "file:///x"},
      {"file:///x#", "file:///x"},
      {"file:///x?#", "file:///x"},
      {"file:///x?a=1", unsupported},
      {"file:///x#top", unsupported},
      {"file://user@host/x", unsupported},
      {"vscode-remote://me@box/x", unsupported},
      {"file://@host/x", unsupported},
      {"ftp://server/x", unsupported},
      {"https://example.com/x", unsupported},
      {"/home/me/project", unsupported},
      {"relative", unsupported},
      {"   ", unsupported},
      // Escapes.
      {"file:///a%2", escape},
      {"file:///a%", escape},
      {"file:///a%zz", escape},
      {"file:///a%g0", escape},
      {"file:///a%0A", invalid},
      {"file:///a%7F", invalid},
      {"file:///a%09", invalid},
      {"file:///%FF", malformed},
      {"file:///%C3", malformed},
      {"file:///%C3\u00e9", malformed},
      {"file:///%ED%A0%80", malformed},
      {"file:///%C0%AF", malformed},
      // Empty paths, texts and lengths.
      {"file://host", invalid},
      {"file://", invalid},
      {"file:", invalid},
      {"file:?", invalid},
      {"", invalid},
      {std::string(8193, 'a'), invalid},
      {"file:///a\tb", invalid},
      {"file:///a\nb", invalid},
      {"file:///a\x7f", invalid},
      {"C:\\a\tb", invalid},
      // Not text.
      {Json(nullptr), invalid},
      {Json(true), invalid},
      {Json(3), invalid},
      {Json(recover::JsonArray{Json("file:///x")}), invalid},
      {Json(recover::JsonObject{}), invalid},
      // Bracketed hosts.
      {"file://[::1]/x", "file://[::1]/x"},
      {"vscode-remote://[2001:db8::7]:22/x", "vscode-remote://[2001:db8::7]:22/x"},
      {"file://[::ffff:192.0.2.1]/x", "file://[::ffff:192.0.2.1]/x"},
      {"file://[v1.fe80::a+en1]/x", "file://[v1.fe80::a+en1]/x"},
      {"file://[::1/x", malformed},
      {"file://::1]/x", malformed},
      {"file://[12345::1]/x", malformed},
      {"file://[::1::2]/x", malformed},
      {"file://[127.0.0.1]/x", malformed},
      {"file://host[::1]/x", malformed},
      {"file://user@host[::1]/x", malformed},
      {"file://[::1]x:22/x", malformed},
      {"file://user@[::1]/x", unsupported},
      // Authorities holding characters that NFKC turns into delimiters.
      {"file://host\uff0fevil/x", malformed},
      {"file://\u2100/x", malformed},
      {"vscode-remote://box\uff20evil/x", malformed},
      {"file://h\u00e9te/x", "file://h\u00e9te/x"},
  };
  for (const Case& c : cases) {
    // dump_json prints the input so that rows holding control characters or non-text values stay
    // readable when they fail.
    EXPECT_EQ(outcome(c.value), c.expected) << recover::dump_json(c.value);
  }
}

TEST(LocationTest, LengthIsCountedInCodePoints) {
  // The prefix's eight ASCII bytes count as eight code points toward the limit.
  const std::string prefix = "file:///";
  // 8192 code points, most of them two bytes long.
  std::string longest = prefix;
  // Each é is two bytes but one code point, so the text reaches MAX_LOCATION_CODE_POINTS code
  // points at nearly twice that many bytes; a limit counted in bytes would refuse it.
  for (std::size_t i = prefix.size(); i < MAX_LOCATION_CODE_POINTS; ++i) longest += "\u00e9";
  EXPECT_EQ(outcome(Json(longest)), longest);
  // One more code point crosses the limit and is refused as invalid.
  EXPECT_EQ(outcome(Json(longest + "\u00e9")), LOCATION_INVALID);
  // An all-ASCII text of the same code-point length is accepted too.
  const std::string ascii = prefix + std::string(MAX_LOCATION_CODE_POINTS - prefix.size(), 'a');
  EXPECT_EQ(outcome(Json(ascii)), ascii);
}

TEST(LocationTest, NoMessageCarriesTheLocation) {
  // Each text fails in its own way: a query, another scheme, a bad escape, an escaped control
  // character, invalid UTF-8, a host before a bracket, user info, and a raw tab.
  const std::vector<std::string> texts = {
      "file:///MARKER-ZQX?MARKER-ZQX",
      "ftp://MARKER-ZQX/x",
      "file:///MARKER-ZQX%zz",
      "file:///MARKER-ZQX%0A",
      "file:///MARKER-ZQX%FF",
      "file://MARKER-ZQX[::1]/x",
      "file://MARKER-ZQX@host/MARKER-ZQX",
      "file:///MARKER-ZQX\t",
  };
  for (const std::string& text : texts) {
    try {
      static_cast<void>(display_location(Json(text)));
      // Reaching this line means the text was accepted, which none of these rows should be.
      ADD_FAILURE() << text;
    } catch (const std::exception& error) {
      // Any exception is caught, so refusals and malformed-data failures are checked alike.
      EXPECT_EQ(std::string(error.what()).find("MARKER-ZQX"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace corvane::discovery
