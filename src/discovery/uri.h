// Splitting a URI into its five parts by the generic syntax of RFC 3986.
//
//   [scheme ":"] ["//" authority] path ["?" query] ["#" fragment]
//
// The splitter is lenient where a display needs no more (the path and the port are
// not validated here) and strict where a misread authority could mislead: brackets
// must pair and hold an IP literal, nothing may stand between the user information
// and "[" or between "]" and the port's ":", and no character outside ASCII may
// stand in the authority that NFKC normalisation would turn into a delimiter.
#pragma once

#include <string>
#include <string_view>

namespace corvane::discovery {

struct UriParts {
  std::string scheme;     // lower-cased; empty when the text has no scheme
  std::string authority;  // as written, without the "//"; empty when there is none
  std::string path;       // as written, escapes not decoded
  std::string query;      // without the "?"
  std::string fragment;   // without the "#"

  friend bool operator==(const UriParts&, const UriParts&) = default;
};

// Splits `text`, which is UTF-8 that may hold encoded surrogates, as follows:
// leading spaces are skipped; the scheme is the text before the first ":" when it
// begins with an ASCII letter and holds only ASCII letters, digits, "+", "-" and
// "."; when what follows begins with "//", the authority runs to the first "/",
// "?" or "#"; of the rest, the fragment is cut off at the first "#", then the query
// at the first "?". A bare "?" or "#" gives an empty query or fragment.
//
// Throws recover::MalformedData for an authority that holds "[" without "]" or the
// reverse, a bracketed host that is not an IP literal (ip_literal.h), text directly
// before "[" (after any user information) or between "]" and ":", and a character
// outside ASCII that NFKC turns into "/", "?", "#", "@" or ":".
[[nodiscard]] UriParts split_uri(std::string_view text);

}  // namespace corvane::discovery
