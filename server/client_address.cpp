#include "server/client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace hv::server {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_port(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<IpAddress> parse_bare(std::string_view text) {
  // inet_pton wants a terminated text; no address is longer than this.
  char buf[INET6_ADDRSTRLEN + 1] = {};
  if (text.empty() || text.size() >= sizeof buf) return std::nullopt;
  std::memcpy(buf, text.data(), text.size());
  IpAddress a;
  in_addr v4{};
  if (inet_pton(AF_INET, buf, &v4) == 1) {
    a.bytes[10] = 0xff;
    a.bytes[11] = 0xff;
    std::memcpy(a.bytes.data() + 12, &v4, 4);
    return a;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, buf, &v6) == 1) {
    std::memcpy(a.bytes.data(), v6.s6_addr, 16);
    return a;
  }
  return std::nullopt;
}

template <typename F>
void split(std::string_view list, char sep, F&& each) {
  while (true) {
    const size_t at = list.find(sep);
    each(list.substr(0, at));
    if (at == std::string_view::npos) return;
    list.remove_prefix(at + 1);
  }
}

// The `for=` values of Forwarded header values, in order; an element
// without one counts as unreadable, as does an obfuscated or "unknown" node.
std::vector<std::string_view> forwarded_for(std::span<const std::string_view> values) {
  std::vector<std::string_view> out;
  for (std::string_view value : values) {
    split(value, ',', [&](std::string_view element) {
      std::string_view found;
      split(element, ';', [&](std::string_view pair) {
        pair = trim(pair);
        if (pair.size() > 4 && (pair[0] | 0x20) == 'f' && (pair[1] | 0x20) == 'o' && (pair[2] | 0x20) == 'r' &&
            pair[3] == '=') {
          found = pair.substr(4);
        }
      });
      if (found.size() >= 2 && found.front() == '"' && found.back() == '"') found = found.substr(1, found.size() - 2);
      out.push_back(found);
    });
  }
  return out;
}

}  // namespace

bool IpAddress::v4() const {
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(bytes.data(), kMapped, 12) == 0;
}

bool IpNetwork::contains(const IpAddress& a) const {
  int bits = prefix_bits;
  for (size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((a.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
  }
  return true;
}

std::optional<IpAddress> parse_ip(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && is_port(rest.substr(1)))) return std::nullopt;
    auto a = parse_bare(text.substr(1, close - 1));
    if (a && a->v4()) return std::nullopt;  // brackets hold IPv6 only
    return a;
  }
  // One colon can only be IPv4 with a port; an IPv6 address has two or more.
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
    if (!is_port(text.substr(colon + 1))) return std::nullopt;
    auto a = parse_bare(text.substr(0, colon));
    if (a && !a->v4()) return std::nullopt;
    return a;
  }
  return parse_bare(text);
}

std::optional<IpNetwork> parse_network(std::string_view text) {
  text = trim(text);
  const size_t slash = text.find('/');
  auto base = parse_bare(text.substr(0, slash));
  if (!base) return std::nullopt;
  const int width = base->v4() ? 32 : 128;
  int bits = width;
  if (slash != std::string_view::npos) {
    const std::string_view b = text.substr(slash + 1);
    const auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), bits);
    if (b.empty() || ec != std::errc() || end != b.data() + b.size() || bits < 0 || bits > width) return std::nullopt;
  }
  return IpNetwork{*base, bits + (128 - width)};
}

std::expected<std::vector<IpNetwork>, std::string> parse_trusted_proxies(std::string_view list) {
  std::vector<IpNetwork> out;
  std::optional<std::string> bad;
  split(list, ',', [&](std::string_view item) {
    auto n = parse_network(item);
    if (n) out.push_back(*n);
    else if (!bad) bad = std::string(trim(item));
  });
  if (bad) {
    return std::unexpected("--trusted-proxy wants addresses or networks separated by commas, such as "
                           "127.0.0.1,10.0.0.0/8,::1, not \"" + *bad + "\"");
  }
  return out;
}

std::optional<IpAddress> from_sockaddr(const sockaddr* address) {
  if (address == nullptr) return std::nullopt;
  IpAddress a;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    a.bytes[10] = 0xff;
    a.bytes[11] = 0xff;
    std::memcpy(a.bytes.data() + 12, &v4->sin_addr, 4);
    return a;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    std::memcpy(a.bytes.data(), v6->sin6_addr.s6_addr, 16);
    return a;
  }
  return std::nullopt;
}

std::string ip_text(const IpAddress& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.v4()) inet_ntop(AF_INET, a.bytes.data() + 12, text, sizeof text);
  else inet_ntop(AF_INET6, a.bytes.data(), text, sizeof text);
  return text;
}

std::string limit_key(const IpAddress& a) {
  if (a.v4()) return ip_text(a);
  IpAddress network;
  std::memcpy(network.bytes.data(), a.bytes.data(), 8);
  return ip_text(network) + "/64";
}

bool is_trusted(const IpAddress& a, std::span<const IpNetwork> trusted) {
  for (const IpNetwork& n : trusted) {
    if (n.contains(a)) return true;
  }
  return false;
}

IpAddress client_address(const IpAddress& peer, std::span<const IpNetwork> trusted, const ForwardingHeaders& headers) {
  if (!is_trusted(peer, trusted)) return peer;
  std::vector<std::string_view> hops;
  if (!headers.x_forwarded_for.empty()) {
    for (std::string_view value : headers.x_forwarded_for) {
      split(value, ',', [&](std::string_view hop) { hops.push_back(hop); });
    }
  } else {
    hops = forwarded_for(headers.forwarded);
  }
  IpAddress client = peer;
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    const auto hop = parse_ip(*it);
    if (!hop) break;
    client = *hop;
    if (!is_trusted(client, trusted)) break;
  }
  return client;
}

}  // namespace hv::server
