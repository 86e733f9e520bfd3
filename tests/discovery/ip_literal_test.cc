/*
 * Table-driven checks of the IP-literal predicates. Every IPv6 row must get the same answer from
 * is_ipv6_address and is_ip_literal. Every IPvFuture row must get the same answer from
 * is_ipvfuture_literal and is_ip_literal. On these inputs the combined predicate accepts only the
 * two forms, so it rejects a bare IPv4 address and zone identifiers.
 */
#include "discovery/ip_literal.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace corvane::discovery {
namespace {

// One host text and whether it should be accepted.
struct Case {
  std::string_view host;
  bool valid;
};

TEST(IpLiteralTest, Ipv6TextForms) {
  const std::vector<Case> cases = {
      // RFC 4291 section 2.2 forms.
      {"2001:db8:0:0:8:800:200c:417a", true},
      {"2001:DB8:0:0:8:800:200C:417A", true},
      {"2001:0db8:0000:0000:0008:0800:200c:417a", true},
      {"2001:db8::8:800:200c:417a", true},
      {"ff01::101", true},
      {"::1", true},
      {"::", true},
      {"1::", true},
      {"1:2:3:4:5:6:7::", true},
      {"::2:3:4:5:6:7:8", true},
      {"1::2:3:4:5:6:7", true},
      {"::ffff:192.0.2.1", true},
      {"::192.0.2.1", true},
      {"1:2:3:4:5:6:192.0.2.1", true},
      {"64:ff9b::255.255.255.255", true},
      // Malformed.
      {"", false},
      {":", false},
      {":::", false},
      {"1:::2", false},
      {"1::2::3", false},
      {":1::2", false},
      {"1::2:", false},
      {"1:2:3:4:5:6:7", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"1:2:3:4:5:6:7::8", false},
      {"::1:2:3:4:5:6:7:8", false},
      {"12345::1", false},
      {"g::1", false},
      {"1:2:3:4:5:6:7:8:", false},
      {"::ffff:192.0.2", false},
      {"::ffff:192.0.2.256", false},
      {"::ffff:192.0.2.01", false},
      {"::ffff:192.0.2.1.5", false},
      {"192.0.2.1::", false},
      {"1:2:3:4:5:6:7:192.0.2.1", false},
      {"::1%eth0", false},
      {"::1%25eth0", false},
      {" ::1", false},
      // An IPv4 address alone is not IPv6.
      {"127.0.0.1", false},
      {"192.0.2.1", false},
  };
  for (const Case& c : cases) {
    // The host is streamed into the failure message so that a failing row can be found.
    EXPECT_EQ(is_ipv6_address(c.host), c.valid) << c.host;
    EXPECT_EQ(is_ip_literal(c.host), c.valid) << c.host;
  }
}

TEST(IpLiteralTest, IpvFutureLiterals) {
  // A valid IPvFuture form is v or V, at least one hex digit, a dot, then one or more unreserved,
  // sub-delimiter or colon characters; each rejected row breaks one of these parts.
  const std::vector<Case> cases = {
      {"v1.fe80::a+en1", true}, {"V7.abc", true},  {"vF.a-b_c~d!$&'()*+,;=:", true},
      {"v1.", false},           {"v.abc", false},  {"vg.abc", false},
      {"v1abc", false},         {"v1.a b", false}, {"v1.a/b", false},
      {"v1.a%20", false},       {"x1.abc", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_ipvfuture_literal(c.host), c.valid) << c.host;
    EXPECT_EQ(is_ip_literal(c.host), c.valid) << c.host;
  }
}

}  // namespace
}  // namespace corvane::discovery
