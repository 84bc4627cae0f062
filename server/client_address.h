#pragma once
// Who a request comes from. Behind a reverse proxy every connection comes
// from the proxy, so the client is read from the proxy's forwarding headers,
// but only when the connection comes from a proxy the operator named: from
// anyone else those headers are the client's own word and are ignored.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace hv::server {

// An IPv4 address is kept in its IPv6-mapped form, so that one comparison
// serves both families.
struct IpAddress {
  std::array<uint8_t, 16> bytes{};
  bool v4() const;
  bool operator==(const IpAddress&) const = default;
};

struct IpNetwork {
  IpAddress base;
  int prefix_bits = 128;  // over the mapped form: an IPv4 /8 is 104 bits here
  bool contains(const IpAddress& a) const;
};

// "192.0.2.1", "2001:db8::1", "[2001:db8::1]", also with a port after it
// ("192.0.2.1:443", "[2001:db8::1]:443"), as forwarding headers write them.
std::optional<IpAddress> parse_ip(std::string_view text);
// An address, or a network "ADDRESS/BITS" (bits within the family's width).
std::optional<IpNetwork> parse_network(std::string_view text);
// The value of --trusted-proxy: networks separated by commas.
std::expected<std::vector<IpNetwork>, std::string> parse_trusted_proxies(std::string_view list);

std::optional<IpAddress> from_sockaddr(const sockaddr* address);
// The usual text: dotted quad for IPv4, RFC 5952 form for IPv6.
std::string ip_text(const IpAddress& a);
// The part of an address its limits are kept under: an IPv4 address whole,
// the /64 network of an IPv6 address, since one host is commonly given a
// whole /64 and can pick any address in it.
std::string limit_key(const IpAddress& a);

// The forwarding headers of one request, in the order they came.
struct ForwardingHeaders {
  std::vector<std::string_view> x_forwarded_for;
  std::vector<std::string_view> forwarded;
};

// The client of a request that came over a connection from `peer`. When the
// peer is trusted, the X-Forwarded-For list (else the `for=` values of
// Forwarded) is walked from its right end, each trusted proxy appending the
// address it was reached from: the first address that is not itself trusted
// is the client. An entry that cannot be read ends the walk at the last
// address read, since nothing to its left was written by a trusted proxy.
IpAddress client_address(const IpAddress& peer, std::span<const IpNetwork> trusted, const ForwardingHeaders& headers);

bool is_trusted(const IpAddress& a, std::span<const IpNetwork> trusted);

}  // namespace hv::server
