#include "discovery/ip_literal.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "recover/base/hex.h"

namespace corvane::discovery {

namespace {

constexpr std::size_t IPV6_GROUPS = 8;
constexpr std::size_t MAX_GROUP_DIGITS = 4;
constexpr std::size_t IPV4_PARTS = 4;

[[nodiscard]] bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[nodiscard]] bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

[[nodiscard]] bool is_unreserved(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

[[nodiscard]] bool is_sub_delim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// dec-octet: "0" to "255" without leading zeros.
[[nodiscard]] bool is_dec_octet(std::string_view part) {
  if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit)) {
    return false;
  }
  if (part.size() > 1 && part.front() == '0') return false;
  unsigned value = 0;
  for (const char c : part) value = value * 10 + static_cast<unsigned>(c - '0');
  return value <= 255;
}

[[nodiscard]] bool is_ipv4_address(std::string_view text) {
  for (std::size_t part = 0; part < IPV4_PARTS; ++part) {
    const std::size_t dot = text.find('.');
    const bool last = part + 1 == IPV4_PARTS;
    // The last part runs to the end; the others end at a dot.
    if (last != (dot == std::string_view::npos)) return false;
    if (!is_dec_octet(text.substr(0, dot))) return false;
    if (!last) text.remove_prefix(dot + 1);
  }
  return true;
}

[[nodiscard]] bool is_group(std::string_view group) {
  return !group.empty() && group.size() <= MAX_GROUP_DIGITS &&
         std::all_of(group.begin(), group.end(), recover::is_hex_digit);
}

// The number of 16-bit groups that `part` (groups separated by single ":") stands
// for, an IPv4 address at its end counting two when `ipv4_last` allows it; nothing
// when it is malformed. An empty part stands for none.
[[nodiscard]] std::optional<std::size_t> count_groups(std::string_view part, bool ipv4_last) {
  if (part.empty()) return 0;
  std::size_t groups = 0;
  // Each round consumes one group and its separator, so the loop is bounded by the
  // largest address.
  while (groups <= IPV6_GROUPS) {
    const std::size_t colon = part.find(':');
    const std::string_view group = part.substr(0, colon);
    if (colon == std::string_view::npos) {
      if (is_group(group)) return groups + 1;
      if (ipv4_last && is_ipv4_address(group)) return groups + 2;
      return std::nullopt;
    }
    if (!is_group(group)) return std::nullopt;
    ++groups;
    part.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

bool is_ipv6_address(std::string_view host) {
  const std::size_t gap = host.find("::");
  if (gap == std::string_view::npos) {
    return count_groups(host, true) == IPV6_GROUPS;
  }
  const std::string_view head = host.substr(0, gap);
  const std::string_view tail = host.substr(gap + 2);
  // Only one "::" may shorten the address; ":::" is caught here too.
  if (tail.find("::") != std::string_view::npos || tail.starts_with(':')) return false;
  const std::optional<std::size_t> before = count_groups(head, false);
  const std::optional<std::size_t> after = count_groups(tail, true);
  // "::" stands for at least one group.
  return before && after && *before + *after < IPV6_GROUPS;
}

bool is_ipvfuture_literal(std::string_view host) {
  if (host.size() < 4 || (host.front() != 'v' && host.front() != 'V')) return false;
  host.remove_prefix(1);
  const std::size_t dot = host.find('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  const std::string_view version = host.substr(0, dot);
  const std::string_view address = host.substr(dot + 1);
  return std::all_of(version.begin(), version.end(), recover::is_hex_digit) && !address.empty() &&
         std::all_of(address.begin(), address.end(),
                     [](char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':'; });
}

bool is_ip_literal(std::string_view host) {
  return is_ipv6_address(host) || is_ipvfuture_literal(host);
}

}  // namespace corvane::discovery
