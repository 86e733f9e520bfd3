/*
 * Tests split_uri, which splits text into the five UriParts fields (scheme, authority, path,
 * query, fragment) and throws MalformedData when the authority is not acceptable. The table of
 * split cases fixes the parsing details, and the other tests cover malformed or look-alike
 * authorities and unpaired surrogates.
 */
#include "discovery/uri.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recover/base/errors.h"

namespace corvane::discovery {
namespace {

// One input with the five parts it must split into.
struct SplitCase {
  std::string_view text;
  UriParts expected;
};

// The cases show that the scheme is lower-cased, leading spaces are dropped, an empty query or
// fragment becomes "", a "#" ends the URI before any later "?", a single-letter drive such as "C:"
// reads as a scheme, and text without a scheme keeps the whole prefix in the path.
TEST(UriTest, SplitsByTheGenericSyntax) {
  const std::vector<SplitCase> cases = {
      {"file:///home/me", {"file", "", "/home/me", "", ""}},
      {"FILE:///home/me/my%20proj", {"file", "", "/home/me/my%20proj", "", ""}},
      {"file:/home/me", {"file", "", "/home/me", "", ""}},
      {"file://host", {"file", "host", "", "", ""}},
      {"vscode-remote://ssh-remote%2Bbox/home/me",
       {"vscode-remote", "ssh-remote%2Bbox", "/home/me", "", ""}},
      {"file:///x?", {"file", "", "/x", "", ""}},
      {"file:///x#", {"file", "", "/x", "", ""}},
      {"file:///x?a=1#top", {"file", "", "/x", "a=1", "top"}},
      {"file:///x#top?a=1", {"file", "", "/x", "", "top?a=1"}},
      {"file://a?b", {"file", "a", "", "b", ""}},
      {"file://a#b", {"file", "a", "", "", "b"}},
      {"  file:///x", {"file", "", "/x", "", ""}},
      {"C:x", {"c", "", "x", "", ""}},
      {"a+b-c.d:rest", {"a+b-c.d", "", "rest", "", ""}},
      // No scheme: an empty prefix, a leading digit or a character outside the set.
      {":x", {"", "", ":x", "", ""}},
      {"1a:x", {"", "", "1a:x", "", ""}},
      {"a_b:x", {"", "", "a_b:x", "", ""}},
      {"//host/p", {"", "host", "/p", "", ""}},
      {"relative/path", {"", "", "relative/path", "", ""}},
      {"", {"", "", "", "", ""}},
      {"ftp://server/x", {"ftp", "server", "/x", "", ""}},
      {"file://user@host/x", {"file", "user@host", "/x", "", ""}},
      // Bracketed hosts.
      {"file://[::1]/x", {"file", "[::1]", "/x", "", ""}},
      {"file://[::1]:8080/x", {"file", "[::1]:8080", "/x", "", ""}},
      {"file://[2001:db8::7]", {"file", "[2001:db8::7]", "", "", ""}},
      {"file://user@[::1]:22/x", {"file", "user@[::1]:22", "/x", "", ""}},
      {"file://[v1.fe80::a+en1]/x", {"file", "[v1.fe80::a+en1]", "/x", "", ""}},
      // Non-ASCII that NFKC leaves without a delimiter.
      {"file://h\u00e9te/x", {"file", "h\u00e9te", "/x", "", ""}},
      {"file://\uff41/x", {"file", "\uff41", "/x", "", ""}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(split_uri(c.text), c.expected) << c.text;
  }
}

// A bracketed host must be closed, hold a valid IPv6 or IPvFuture address with no zone, and stand
// alone with only an optional port after it. Non-ASCII characters that normalise into a delimiter
// are refused.
TEST(UriTest, MalformedAuthoritiesFailAsMalformedData) {
  const std::vector<std::string_view> cases = {
      "file://[::1/x",
      "file://::1]/x",
      "file://[::1]]/x",
      "file://[12345::1]/x",
      "file://[::g]/x",
      "file://[127.0.0.1]/x",
      "file://[192.0.2.1]:80/x",
      "file://[]/x",
      "file://[v1]/x",
      "file://[::1%25eth0]/x",
      "file://host[::1]/x",
      "file://user@host[::1]/x",
      "file://[::1]x:80/x",
      "file://[::1]x/x",
      "file://us[er@host]/x",
      // U+FF0F FULLWIDTH SOLIDUS, U+2100 ACCOUNT OF (a/c), U+FF1F, U+FE56 SMALL
      // QUESTION MARK, U+FF03, U+FF20, U+FF1A, U+FE55 SMALL COLON.
      "file://host\uff0fevil/x",
      "file://\u2100/x",
      "file://a\uff1fb/x",
      "file://a\ufe56b/x",
      "file://a\uff03b/x",
      "file://a\uff20b/x",
      "file://a\uff1ab/x",
      "file://a\ufe55b/x",
  };
  for (const std::string_view text : cases) {
    EXPECT_THROW(static_cast<void>(split_uri(text)), recover::MalformedData) << text;
  }
}

TEST(UriTest, NormalisationIsCheckedOnlyInTheAuthority) {
  // The same full-width solidus that is refused in an authority passes through the path unchanged.
  EXPECT_EQ(split_uri("file:///a\uff0fb"), (UriParts{"file", "", "/a\uff0fb", "", ""}));
}

TEST(UriTest, SurrogatesInTheAuthorityAreLeftAsTheyAre) {
  // An unpaired surrogate, as a JSON text may hold one (generalised UTF-8).
  const std::string text = "file://a\xed\xa0\x80z/x";
  // The three bytes come back exactly as given, neither replaced nor rejected.
  EXPECT_EQ(split_uri(text).authority, "a\xed\xa0\x80z");
}

}  // namespace
}  // namespace corvane::discovery
