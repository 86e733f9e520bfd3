// The host forms that RFC 3986 allows between "[" and "]" in a URI authority.
//
//   IP-literal  = "[" ( IPv6address / IPvFuture ) "]"
//   IPvFuture   = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
//   IPv6address = eight groups of 1 to 4 hexadecimal digits separated by ":",
//                 where one run of groups may be shortened to "::" and the last two
//                 groups may be written as a dotted IPv4 address (RFC 4291 text form)
//
// A zone identifier (RFC 6874) is not part of RFC 3986 and is not accepted, nor is
// a bare IPv4 address.
#pragma once

#include <string_view>

namespace corvane::discovery {

// True when `host` (without its brackets) is an IPv6 address in RFC 4291 text form.
[[nodiscard]] bool is_ipv6_address(std::string_view host);

// True when `host` (without its brackets) is an IPvFuture literal; the "v" may be
// written in either case, as ABNF literals are case-insensitive.
[[nodiscard]] bool is_ipvfuture_literal(std::string_view host);

// True when `host` is either of the two: what RFC 3986 accepts inside brackets.
[[nodiscard]] bool is_ip_literal(std::string_view host);

}  // namespace corvane::discovery
