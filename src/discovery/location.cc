/*
 * Turns the location stored in workspace.json into one line of display text. display_location
 * checks the raw text first (1 to MAX_LOCATION_CODE_POINTS code points, no control characters) and
 * returns a Windows drive path unchanged. Anything else is split as a URI, limited to plain file
 * and vscode-remote forms, and its path is percent-decoded. escapes_well_formed must pass before
 * percent_decode runs, because append_decoded_ascii reads the two digits after each "%" without
 * bounds checks.
 */
#include "discovery/location.h"

#include <algorithm>
#include <string_view>

#include "discovery/uri.h"
#include "recover/base/errors.h"
#include "recover/base/hex.h"
#include "recover/base/utf8.h"

namespace corvane::discovery {

namespace {

using recover::require;

constexpr std::string_view FILE_SCHEME = "file";
constexpr std::string_view REMOTE_SCHEME = "vscode-remote";

[[nodiscard]] bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // DEL (0x7f) counts as a control character along with every byte below 0x20.
  return byte < 0x20 || byte == 0x7f;
}

[[nodiscard]] bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), is_control);
}

[[nodiscard]] bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

[[nodiscard]] bool is_drive_path(std::string_view text) {
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return text.size() >= 3 && is_letter(text[0]) && text[1] == ':' &&
         (text[2] == '\\' || text[2] == '/');
}

[[nodiscard]] bool escapes_well_formed(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    // The size test comes first so that path[i + 2] stays in range: in "ab%4" the "%" at index 2
    // has only two bytes left, so the path is refused.
    if (path.size() - i < 3 || recover::hex_digit_value(path[i + 1]) < 0 ||
        recover::hex_digit_value(path[i + 2]) < 0) {
      return false;
    }
    i += 2;
  }
  return true;
}

// Decodes the escapes of one stretch of ASCII text; its bytes must be strict UTF-8.
// Requires escapes_well_formed().
void append_decoded_ascii(std::string& out, std::string_view stretch) {
  std::string bytes;
  bytes.reserve(stretch.size());
  for (std::size_t i = 0; i < stretch.size(); ++i) {
    if (stretch[i] == '%') {
      // For example, "%C3%A9" yields the bytes 0xC3 and 0xA9.
      bytes.push_back(static_cast<char>(recover::hex_digit_value(stretch[i + 1]) * 16 +
                                        recover::hex_digit_value(stretch[i + 2])));
      i += 2;
    } else {
      bytes.push_back(stretch[i]);
    }
  }
  // A character's bytes may be spread over several escapes, so the stretch is checked as a whole;
  // a lone "%C3" fails here.
  if (!recover::is_strict_utf8(bytes)) {
    throw recover::MalformedData("URI escapes are not UTF-8.");
  }
  out += bytes;
}

// Percent-decodes `path` stretch by stretch: escapes stand only in ASCII text, and
// characters outside ASCII that stand in the path as they are stay as they are.
[[nodiscard]] std::string percent_decode(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t pos = 0;
  while (pos < path.size()) {
    const bool ascii = is_ascii(path[pos]);
    // This finds the end of the current run of ASCII or non-ASCII bytes: "/é%20x" splits into "/",
    // "é" and "%20x".
    const auto end = std::find_if(path.begin() + static_cast<std::ptrdiff_t>(pos), path.end(),
                                  [ascii](char c) { return is_ascii(c) != ascii; });
    const auto next = static_cast<std::size_t>(end - path.begin());
    const std::string_view stretch = path.substr(pos, next - pos);
    if (ascii) {
      append_decoded_ascii(out, stretch);
    } else {
      out += stretch;
    }
    pos = next;
  }
  return out;
}

}  // namespace

std::string display_location(const recover::Json& value) {
  const std::string* text = value.as_text();
  require(text != nullptr, LOCATION_INVALID);
  const std::size_t length = recover::utf8::code_point_count(*text);
  require(length >= 1 && length <= MAX_LOCATION_CODE_POINTS, LOCATION_INVALID);
  require(!has_control(*text), LOCATION_INVALID);
  // A drive path never reaches the URI split, so its backslashes and any "%" are kept exactly as
  // stored.
  if (is_drive_path(*text)) return *text;

  const UriParts uri = split_uri(*text);
  require(uri.scheme == FILE_SCHEME || uri.scheme == REMOTE_SCHEME, LOCATION_UNSUPPORTED);
  require(uri.query.empty() && uri.fragment.empty() && uri.authority.find('@') == std::string::npos,
          LOCATION_UNSUPPORTED);
  require(escapes_well_formed(uri.path), LOCATION_BAD_ESCAPE);
  const std::string path = percent_decode(uri.path);
  require(!path.empty() && !has_control(path), LOCATION_INVALID);
  return uri.scheme + "://" + uri.authority + path;
}

}  // namespace corvane::discovery
