#include "server/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <tuple>
#include <map>

namespace hv::server {

const char* const kServerHelp =
    "zembrik-results - results server for Zembrik Benchmark uploads\n"
    "\n"
    "  zembrik-results --listen ADDRESS:PORT --key-file FILE --database URL --public-url URL\n"
    "                  [--tls-cert FILE --tls-key FILE] [--min-run-seconds SECONDS] [LIMITS]\n"
    "\n"
    "  --listen ADDRESS:PORT    where to accept connections, for example 0.0.0.0:443 or\n"
    "                           [::1]:8080; port 0 picks a free port\n"
    "  --key-file FILE          the 48-character upload key the program was built with,\n"
    "                           or one key per line as NAME KEY (NAME KEY revoked for a\n"
    "                           withdrawn one); the file must be readable by its owner only\n"
    "  --revoked-keys NAMES     comma-separated names of keys in the key file that sign\n"
    "                           no new seeds or uploads\n"
    "  --database URL           sqlite:PATH (one machine) or postgresql://USER@HOST/DB\n"
    "  --public-url URL         base of the run-page addresses handed out, for example\n"
    "                           https://results.example.org\n"
    "  --tls-cert FILE          certificate chain (PEM) for HTTPS; needs --tls-key\n"
    "  --tls-key FILE           private key (PEM) of that certificate\n"
    "  --tls-priorities TEXT    GnuTLS priority string instead of the built-in one\n"
    "                           (TLS 1.2 and 1.3, AEAD ciphers with forward secrecy)\n"
    "  --trusted-proxy LIST     addresses or networks of reverse proxies in front, such\n"
    "                           as 127.0.0.1,::1: from them the client's address is read\n"
    "                           from X-Forwarded-For (the right-most address that is not\n"
    "                           itself a trusted proxy) or Forwarded; from anyone else\n"
    "                           those headers are ignored\n"
    "  --min-run-seconds N      shortest run a seed accepts, at most the seeds'\n"
    "                           lifetime of 10800 (default 180)\n"
    "  --access-log FILE        one line per request to FILE, reopened on SIGHUP; off\n"
    "                           for none (default: standard error)\n"
    "  --metrics-listen ADDRESS:PORT  serve /metrics and /healthz there, and /metrics\n"
    "                           only there (default: /metrics on --listen, to clients\n"
    "                           on this machine only)\n"
    "  --store-timeout-seconds N  longest a database statement, lock or connection is\n"
    "                           waited for; past it the request gets 503, the results\n"
    "                           store is busy (default 3)\n"
    "\n"
    "Limits on what one client may take (each a whole number):\n"
    "  --max-connections N      open connections in all (default 256)\n"
    "  --connections-per-address N  open connections from one address (default 16)\n"
    "  --head-bytes N           memory for one request head; a larger head gets 431\n"
    "                           (default 32768)\n"
    "  --head-seconds N         time for one request head to arrive; a slower one gets\n"
    "                           408 (default 10)\n"
    "  --body-seconds N         time for one request body to arrive after its head;\n"
    "                           a slower one is cut off (default 30)\n"
    "  --idle-seconds N         a connection silent this long is closed (default 30)\n"
    "  --body-bytes N           largest request body; a larger one gets 413 (default\n"
    "                           1048576)\n"
    "  --drain-seconds N        time a stop gives the requests in flight (default 5)\n"
    "  --threads N              threads serving connections (default 4)\n"
    "  --seeds-per-machine N    seeds for one machine in 10 minutes (default 10)\n"
    "  --seeds-per-address N    seeds for one address in 10 minutes; keep it below\n"
    "                           --seeds-per-machine (default 6)\n"
    "  --seeds-per-minute N     seeds for all clients together in a minute (default 120)\n"
    "  --uploads-per-address N  uploads from one address in 10 minutes (default 30)\n"
    "  --refused-per-address N  unsigned or wrongly signed requests from one address\n"
    "                           in 10 minutes; they take nothing from the budgets above\n"
    "                           (default 60)\n"
    "  -h, --help               print this text and exit\n"
    "\n"
    "Endpoints: POST /api/v1/benchmarks/seed, POST /api/v1/benchmarks,\n"
    "GET /api/v1/runs/ID (the stored upload without its machine id, seed and nonce),\n"
    "GET /runs/ID (the run page), GET /compare/ID1/ID2 (two runs side by side),\n"
    "GET /compare/median/ID (a run against the medians of the other machines),\n"
    "GET / (the latest runs), GET /search?q=WORDS (processor and GPU models),\n"
    "GET /cpu/NAME and /gpu/NAME (a model's machines and distributions),\n"
    "GET /top/FIGURE (models ranked by their median), and as JSON\n"
    "GET /api/v1/runs, /api/v1/cpu/NAME, /api/v1/gpu/NAME, /api/v1/top/FIGURE.\n"
    "\n"
    "Operators list, hide, approve and delete stored runs with\n"
    "  zembrik-results runs list|hide ID|approve ID|delete ID|hide-key NAME --database URL\n"
    "(zembrik-results runs --help says more).\n"
    "\n"
    "The address it listens on goes to standard output once it listens; one line\n"
    "per request (see --access-log) and every failure go to standard error.\n"
    "GET /healthz answers 200 \"ok\" while the database answers, else 503; GET\n"
    "/metrics gives the counters in the Prometheus text format. SIGHUP reopens\n"
    "the access log. SIGINT or SIGTERM stops it once the requests already\n"
    "accepted are answered (at most --drain-seconds). Exit status: 0 after a stop,\n"
    "2 for a bad command line or key file, 1 when the database cannot be opened\n"
    "or the address cannot be used.\n";

// Splits at the last colon, so the colons inside a bracketed IPv6 address stay with the host:
// "[::1]:8080" gives host "::1" and port 8080. Only the form is checked here; whether the host can
// be used shows when the socket is opened.
std::expected<std::pair<std::string, int>, std::string> parse_listen_address(const std::string& text) {
  const auto bad = std::unexpected(fmt::format("--listen wants ADDRESS:PORT, not \"{}\"", text));
  const size_t colon = text.rfind(':');
  // A colon at position 0 means an empty host, so ":8080" is refused, and host.front() below has a
  // character to look at.
  if (colon == std::string::npos || colon == 0) return bad;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    // Three characters are the least that leave something between the brackets; "[]" is refused.
    if (host.size() < 3 || host.back() != ']') return bad;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return bad;  // an IPv6 address needs its brackets
  }
  const std::string port_text = text.substr(colon + 1);
  int port = -1;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The number must use up the whole text: "80a" stops early, an empty port is an invalid
  // argument, and "70000" parses but is out of range.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 0 || port > 65535) return bad;
  return std::pair{host, port};
}

std::expected<std::string, std::string> parse_public_url(const std::string& text) {
  const auto bad = std::unexpected(fmt::format(
      "--public-url wants an http:// or https:// address with a host and no query, such as "
      "https://results.example.org, not \"{}\"",
      text));
  const size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return bad;
  const std::string scheme = text.substr(0, scheme_end);
  // The comparison is exact, so a scheme in capitals is refused.
  if (scheme != "http" && scheme != "https") return bad;
  for (char c : text) {
    // The address is written into receipts and pages: printable ASCII only,
    // nothing that would end an attribute or start a query.
    if (c <= ' ' || c >= 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '?' || c == '#') {
      return bad;
    }
  }
  const std::string rest = text.substr(scheme_end + 3);
  // A host must follow the scheme at once, and an @ is refused wherever it stands, which keeps
  // user names out. Since the rest does not begin with a slash, the stripping below stops at the
  // host at the latest and cannot eat into "://".
  if (rest.empty() || rest.front() == '/' || rest.find('@') != std::string::npos) return bad;
  std::string url = text;
  while (url.ends_with('/')) url.pop_back();
  return url;
}

std::expected<ServerOptions, std::string> parse_server_options(const std::vector<std::string>& args) {
  ServerOptions o;
  std::map<std::string, std::string> values;
  struct Count {
    const char* name;
    uint64_t ServerOptions::*field;
    uint64_t min;
    uint64_t max;
  };
  // The bounds keep every value within what the server can do: no limit of
  // 0 that would refuse everything, no time that overflows when added to a
  // clock, no head too small for an ordinary request.
  const Count counts[] = {
      {"--min-run-seconds", &ServerOptions::min_run_seconds, 0, kSeedLifetimeSeconds},
      {"--max-connections", &ServerOptions::max_connections, 1, 100000},
      {"--connections-per-address", &ServerOptions::connections_per_address, 1, 100000},
      {"--head-bytes", &ServerOptions::head_bytes, 4096, 1 << 20},
      {"--head-seconds", &ServerOptions::head_seconds, 1, 3600},
      {"--body-seconds", &ServerOptions::body_seconds, 1, 3600},
      {"--idle-seconds", &ServerOptions::idle_seconds, 1, 3600},
      {"--body-bytes", &ServerOptions::body_bytes, 1024, 64 << 20},
      {"--drain-seconds", &ServerOptions::drain_seconds, 0, 3600},
      {"--threads", &ServerOptions::threads, 1, 256},
      {"--seeds-per-machine", &ServerOptions::seeds_per_machine, 1, 1000000},
      {"--seeds-per-address", &ServerOptions::seeds_per_address, 1, 1000000},
      {"--seeds-per-minute", &ServerOptions::seeds_per_minute, 1, 1000000},
      {"--uploads-per-address", &ServerOptions::uploads_per_address, 1, 1000000},
      {"--refused-per-address", &ServerOptions::refused_per_address, 1, 1000000},
      {"--store-timeout-seconds", &ServerOptions::store_timeout_seconds, 1, 600},
  };
  std::vector<std::string> known = {"--listen", "--key-file", "--database", "--public-url", "--tls-cert",
                                    "--tls-key",    "--tls-priorities", "--trusted-proxy", "--access-log",
                                    "--metrics-listen", "--revoked-keys"};
  for (const Count& c : counts) known.emplace_back(c.name);
  if (std::find(args.begin(), args.end(), "--help") != args.end() ||
      std::find(args.begin(), args.end(), "-h") != args.end()) {
    o.help = true;
    return o;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (std::find(known.begin(), known.end(), a) == known.end()) {
      return std::unexpected(fmt::format("unknown argument \"{}\" (see --help)", a));
    }
    if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", a));
    if (!values.emplace(a, args[i + 1]).second) return std::unexpected(fmt::format("{} is given twice", a));
    ++i;
  }
  for (const char* required : {"--listen", "--key-file", "--database", "--public-url"}) {
    if (!values.contains(required)) return std::unexpected(fmt::format("{} is required (see --help)", required));
  }
  auto listen = parse_listen_address(values["--listen"]);
  if (!listen) return std::unexpected(listen.error());
  std::tie(o.host, o.port) = *listen;
  o.key_file = values["--key-file"];
  o.database = values["--database"];
  auto url = parse_public_url(values["--public-url"]);
  if (!url) return std::unexpected(url.error());
  o.public_url = *url;
  if (values.contains("--tls-cert") != values.contains("--tls-key")) {
    return std::unexpected("--tls-cert and --tls-key go together");
  }
  o.tls_cert = values["--tls-cert"];
  o.tls_key = values["--tls-key"];
  if (values.contains("--tls-priorities")) {
    if (o.tls_cert.empty()) return std::unexpected("--tls-priorities needs --tls-cert and --tls-key");
    o.tls_priorities = values["--tls-priorities"];
  }
  if (values.contains("--access-log")) {
    o.access_log = values["--access-log"];
    if (o.access_log.empty()) return std::unexpected("--access-log wants a file, or off");
  }
  if (values.contains("--metrics-listen")) {
    auto metrics = parse_listen_address(values["--metrics-listen"]);
    if (!metrics) return std::unexpected("--metrics-listen" + metrics.error().substr(std::string("--listen").size()));
    o.metrics_listen = *metrics;
  }
  if (values.contains("--trusted-proxy")) {
    auto proxies = parse_trusted_proxies(values["--trusted-proxy"]);
    if (!proxies) return std::unexpected(proxies.error());
    o.trusted_proxies = std::move(*proxies);
  }
  o.revoked_keys = values["--revoked-keys"];
  for (const Count& c : counts) {
    if (!values.contains(c.name)) continue;
    const std::string& t = values[c.name];
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec == std::errc::invalid_argument || (ec == std::errc() && end != t.data() + t.size())) {
      return std::unexpected(fmt::format("{} wants a whole number, not \"{}\"", c.name, t));
    }
    if (ec != std::errc() || value < c.min || value > c.max) {
      return std::unexpected(fmt::format("{} must be between {} and {}{}, not {}", c.name, c.min, c.max,
                                         c.field == &ServerOptions::min_run_seconds ? " (the seeds' lifetime)" : "",
                                         t));
    }
    o.*c.field = value;
  }
  if (o.connections_per_address > o.max_connections) {
    return std::unexpected("--connections-per-address cannot be more than --max-connections");
  }
  // Every thread takes its share of the connections, at least one.
  if (o.threads > o.max_connections) return std::unexpected("--threads cannot be more than --max-connections");
  return o;
}

}  // namespace hv::server
