#pragma once
// The command line of zembrik-results.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/client_address.h"

namespace hv::server {

struct ServerOptions {
  bool help = false;
  std::string host;  // the address to listen on, without brackets
  int port = 0;      // 0: any free port
  std::string key_file;
  std::string database;    // sqlite:PATH or postgresql://...
  std::string public_url;  // without a trailing slash
  std::string tls_cert;    // both empty, or both set
  std::string tls_key;
  std::string tls_priorities;  // empty: the built-in ones
  std::string revoked_keys;  // comma-separated key names
  uint64_t min_run_seconds = 180;
  // What one client may take; the defaults are those of --help.
  uint64_t max_connections = 256;
  uint64_t connections_per_address = 16;
  uint64_t head_bytes = 32768;
  uint64_t head_seconds = 10;
  uint64_t body_seconds = 30;
  uint64_t idle_seconds = 30;
  uint64_t body_bytes = 1048576;
  uint64_t drain_seconds = 5;
  uint64_t threads = 4;
  uint64_t seeds_per_machine = 10;
  uint64_t seeds_per_address = 6;
  uint64_t seeds_per_minute = 120;
  uint64_t uploads_per_address = 30;
  uint64_t refused_per_address = 60;
  uint64_t store_timeout_seconds = 3;
  std::vector<IpNetwork> trusted_proxies;
  // Empty: standard error; "off": none; else a file.
  std::string access_log;
  std::optional<std::pair<std::string, int>> metrics_listen;
};

// How long an issued seed stays valid; --min-run-seconds must fit within it.
constexpr uint64_t kSeedLifetimeSeconds = 3 * 3600;

extern const char* const kServerHelp;

// `args` without the program name. -h or --help anywhere asks for the help
// text; every other option takes one value, and an option given twice, an
// unknown argument or a missing value is an error.
std::expected<ServerOptions, std::string> parse_server_options(const std::vector<std::string>& args);

// "ADDRESS:PORT", with an IPv6 address in brackets.
std::expected<std::pair<std::string, int>, std::string> parse_listen_address(const std::string& text);

// An http or https address with a host and no query or fragment; the
// trailing slashes are dropped.
std::expected<std::string, std::string> parse_public_url(const std::string& text);

}  // namespace hv::server
