#include "discovery/uri.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "discovery/ip_literal.h"
#include "recover/base/errors.h"
#include "recover/base/utf8.h"

namespace corvane::discovery {

namespace {

using recover::MalformedData;

constexpr const char* BAD_AUTHORITY = "Malformed URI authority.";
constexpr std::string_view NORMALISED_DELIMITERS = "/?#@:";

[[nodiscard]] bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

[[nodiscard]] bool is_scheme_char(char c) {
  return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

[[nodiscard]] char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct FreeDeleter {
  void operator()(utf8proc_uint8_t* text) const noexcept { std::free(text); }
};

// True when NFKC turns the one code point `code_point` into text that holds one
// of the delimiters an authority must not gain.
[[nodiscard]] bool normalises_to_delimiter(std::uint32_t code_point) {
  std::string encoded;
  recover::utf8::append(encoded, code_point);
  const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> normal(
      utf8proc_NFKC(reinterpret_cast<const utf8proc_uint8_t*>(encoded.c_str())));
  // The input is one valid scalar value, so only allocation can fail.
  if (normal == nullptr) throw std::bad_alloc();
  const std::string_view text(reinterpret_cast<const char*>(normal.get()));
  return text.find_first_of(NORMALISED_DELIMITERS) != std::string_view::npos;
}

// Refuses an authority whose non-ASCII characters could read as delimiters once a
// later consumer normalises it (U+FF0F FULLWIDTH SOLIDUS, U+2100 ACCOUNT OF, ...).
void check_normalisation(std::string_view authority) {
  std::size_t pos = 0;
  while (pos < authority.size()) {
    if (static_cast<unsigned char>(authority[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::optional<recover::utf8::Decoded> decoded =
        recover::utf8::decode(authority, pos, true);
    if (!decoded) throw MalformedData(BAD_AUTHORITY);
    // A surrogate has no decomposition: NFKC leaves it as it is.
    if (!recover::utf8::is_surrogate(decoded->code_point) &&
        normalises_to_delimiter(decoded->code_point)) {
      throw MalformedData(BAD_AUTHORITY);
    }
    pos += decoded->length;
  }
}

// The bracket rules for an authority that holds both "[" and "]".
void check_brackets(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  const std::string_view host_and_port =
      at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host;
  const std::size_t open = host_and_port.find('[');
  if (open != std::string_view::npos) {
    if (open != 0) throw MalformedData(BAD_AUTHORITY);
    const std::string_view bracketed = host_and_port.substr(1);
    const std::size_t close = bracketed.find(']');
    host = bracketed.substr(0, close);
    const std::string_view port =
        close == std::string_view::npos ? std::string_view() : bracketed.substr(close + 1);
    if (!port.empty() && !port.starts_with(':')) throw MalformedData(BAD_AUTHORITY);
  } else {
    // Both brackets stand somewhere in the authority but "[" is not in the host
    // part: whatever precedes "]" there is taken as the host, and is no IP literal
    // unless it happens to be one.
    host = host_and_port.substr(0, host_and_port.find(']'));
  }
  if (!is_ip_literal(host)) throw MalformedData(BAD_AUTHORITY);
}

void check_authority(std::string_view authority) {
  const bool has_open = authority.find('[') != std::string_view::npos;
  const bool has_close = authority.find(']') != std::string_view::npos;
  if (has_open != has_close) throw MalformedData(BAD_AUTHORITY);
  if (has_open) check_brackets(authority);
  check_normalisation(authority);
}

}  // namespace

UriParts split_uri(std::string_view text) {
  UriParts parts;
  const std::size_t start = text.find_first_not_of(' ');
  std::string_view rest = start == std::string_view::npos ? std::string_view() : text.substr(start);

  const std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos && colon > 0 && is_alpha(rest.front()) &&
      std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon),
                  is_scheme_char)) {
    parts.scheme.reserve(colon);
    for (const char c : rest.substr(0, colon)) parts.scheme.push_back(to_lower(c));
    rest.remove_prefix(colon + 1);
  }

  if (rest.starts_with("//")) {
    const std::size_t end = rest.find_first_of("/?#", 2);
    const std::string_view authority =
        rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    check_authority(authority);
    parts.authority = authority;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }

  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    parts.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  parts.path = rest;
  return parts;
}

}  // namespace corvane::discovery
