#include "server/client_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <optional>
#include <vector>

namespace hv::server {
namespace {

std::string text_of(const std::optional<IpAddress>& a) { return a ? ip_text(*a) : "(none)"; }

TEST(ParseIp, ReadsTheFormsForwardingHeadersWrite) {
  const std::pair<const char*, const char*> cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {" 203.0.113.7\t", "203.0.113.7"},
      {"203.0.113.7:8443", "203.0.113.7"},
      {"2001:db8::1", "2001:db8::1"},
      {"[2001:db8::1]", "2001:db8::1"},
      {"[2001:db8::1]:443", "2001:db8::1"},
      {"::ffff:203.0.113.7", "203.0.113.7"},  // mapped is IPv4
      {"", "(none)"},
      {"unknown", "(none)"},
      {"_hidden", "(none)"},
      {"203.0.113", "(none)"},
      {"203.0.113.7:", "(none)"},
      {"203.0.113.7:80x", "(none)"},
      {"[203.0.113.7]", "(none)"},  // brackets are for IPv6
      {"[2001:db8::1", "(none)"},
      {"[2001:db8::1]x", "(none)"},
      {"2001:db8::1:443x", "(none)"},
      {"203.0.113.7 198.51.100.1", "(none)"},
      {"2001:db8:0:0:0:0:0:0:1111111111111111111111111", "(none)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text_of(parse_ip(text)), expected) << '"' << text << '"';
}

TEST(ParseNetwork, MatchesAddressesWithinItsPrefix) {
  struct Case {
    const char* network;
    const char* address;
    bool inside;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.128/25", "192.168.1.200", true},
      {"192.168.1.128/25", "192.168.1.100", false},
      {"0.0.0.0/0", "203.0.113.7", true},
      {"0.0.0.0/0", "2001:db8::1", false},  // an IPv4 network holds IPv4 only
      {"::/0", "2001:db8::1", true},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"2001:db8:1:2::/64", "2001:db8:1:2:ffff::1", true},
      {"2001:db8:1:2::/64", "2001:db8:1:3::1", false},
      {"::1", "::1", true},
  };
  for (const Case& c : cases) {
    const auto n = parse_network(c.network);
    const auto a = parse_ip(c.address);
    ASSERT_TRUE(n && a) << c.network << " " << c.address;
    EXPECT_EQ(n->contains(*a), c.inside) << c.network << " " << c.address;
  }
  for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "10.0.0.0/-1", "host.example", ""}) {
    EXPECT_FALSE(parse_network(bad)) << bad;
  }
}

TEST(ParseTrustedProxies, TakesAListOrSaysWhichEntryIsWrong) {
  auto list = parse_trusted_proxies("127.0.0.1, ::1,10.0.0.0/8");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 3u);
  const std::string usage = "--trusted-proxy wants addresses or networks separated by commas, such as "
                            "127.0.0.1,10.0.0.0/8,::1, not ";
  EXPECT_EQ(parse_trusted_proxies("127.0.0.1,proxy.example").error(), usage + "\"proxy.example\"");
  EXPECT_EQ(parse_trusted_proxies("127.0.0.1,,::1").error(), usage + "\"\"");
  EXPECT_EQ(parse_trusted_proxies("").error(), usage + "\"\"");
}

TEST(LimitKey, OneKeyPerHost) {
  const std::pair<const char*, const char*> cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"::ffff:203.0.113.7", "203.0.113.7"},
      // One host is commonly given a whole /64: every address in it counts as one.
      {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(limit_key(*parse_ip(text)), key) << text;
}

TEST(FromSockaddr, ReadsBothFamilies) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, "198.51.100.9", &v4.sin_addr);
  EXPECT_EQ(text_of(from_sockaddr(reinterpret_cast<const sockaddr*>(&v4))), "198.51.100.9");
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "::ffff:198.51.100.9", &v6.sin6_addr);
  EXPECT_EQ(text_of(from_sockaddr(reinterpret_cast<const sockaddr*>(&v6))), "198.51.100.9");
  inet_pton(AF_INET6, "2001:db8::9", &v6.sin6_addr);
  EXPECT_EQ(text_of(from_sockaddr(reinterpret_cast<const sockaddr*>(&v6))), "2001:db8::9");
  EXPECT_FALSE(from_sockaddr(nullptr));
}

TEST(ClientAddress, TheRightMostAddressNoTrustedProxyWrote) {
  const auto trusted = *parse_trusted_proxies("127.0.0.1,10.0.0.0/8");
  struct Case {
    const char* what;
    const char* peer;
    std::vector<std::string_view> xff;
    std::vector<std::string_view> forwarded;
    const char* client;
  };
  const Case cases[] = {
      {"no proxy: the peer", "203.0.113.7", {}, {}, "203.0.113.7"},
      {"an untrusted peer's headers are its own word", "203.0.113.7", {"198.51.100.1"}, {"for=198.51.100.1"},
       "203.0.113.7"},
      {"one proxy", "127.0.0.1", {"198.51.100.1"}, {}, "198.51.100.1"},
      {"the client's own entries are left of it", "127.0.0.1", {"1.1.1.1, 2.2.2.2, 198.51.100.1"}, {},
       "198.51.100.1"},
      {"two trusted proxies", "127.0.0.1", {"198.51.100.1, 10.1.2.3"}, {}, "198.51.100.1"},
      {"lines are one list in order", "127.0.0.1", {"1.1.1.1", "198.51.100.1,10.1.2.3"}, {}, "198.51.100.1"},
      {"every hop trusted: the left-most", "127.0.0.1", {"10.0.0.5, 10.1.2.3"}, {}, "10.0.0.5"},
      {"a trusted peer without headers", "127.0.0.1", {}, {}, "127.0.0.1"},
      {"garbage forged left of the client", "127.0.0.1", {"<script>, 198.51.100.1"}, {}, "198.51.100.1"},
      {"garbage right after trusted hops: the last one read", "127.0.0.1", {"198.51.100.1, junk, 10.1.2.3"}, {},
       "10.1.2.3"},
      {"unreadable at the right end: the peer", "127.0.0.1", {"198.51.100.1, "}, {}, "127.0.0.1"},
      {"a port on an entry", "127.0.0.1", {"198.51.100.1:5000"}, {}, "198.51.100.1"},
      {"IPv6", "127.0.0.1", {"2001:db8::7"}, {}, "2001:db8::7"},
      {"Forwarded when there is no X-Forwarded-For", "127.0.0.1", {},
       {"for=1.1.1.1, for=\"[2001:db8::7]:4711\";proto=https;by=10.0.0.1"}, "2001:db8::7"},
      {"Forwarded with the key in capitals", "127.0.0.1", {}, {"proto=http;For=198.51.100.1"}, "198.51.100.1"},
      {"Forwarded, obfuscated node", "127.0.0.1", {}, {"for=_hidden"}, "127.0.0.1"},
      {"Forwarded element without for=", "127.0.0.1", {}, {"for=1.1.1.1, proto=http"}, "127.0.0.1"},
      {"X-Forwarded-For wins over Forwarded", "127.0.0.1", {"198.51.100.1"}, {"for=1.1.1.1"}, "198.51.100.1"},
  };
  for (const Case& c : cases) {
    const IpAddress client =
        client_address(*parse_ip(c.peer), trusted, {.x_forwarded_for = c.xff, .forwarded = c.forwarded});
    EXPECT_EQ(ip_text(client), c.client) << c.what;
  }
}

}  // namespace
}  // namespace hv::server
