#include "server/http_server.h"

#include <fmt/format.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "core/diagnostics.h"
#include "server/error_pages.h"
#include "server/listen_socket.h"
#include "server/request_head.h"
#include "server/routes.h"
#include "server/store_workers.h"

namespace hv::server {
namespace {

// Pages carry their CSS in a style element, which is why inline styles are allowed. Everything not
// named falls back to 'none', scripts included, so a page that needs another kind of resource
// needs a change here too.
constexpr const char* kPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// The header lines every answer of ours carries, whoever writes it: the
// content type, no sniffing of it, a policy for pages, and HSTS over TLS.
using HeaderLines = std::vector<std::pair<const char*, const char*>>;
HeaderLines answer_headers(const std::string& content_type, bool tls) {
  HeaderLines lines = {{"Content-Type", content_type.c_str()}, {"X-Content-Type-Options", "nosniff"}};
  if (content_type.starts_with("text/html")) {
    lines.insert(lines.end(), {{"Content-Security-Policy", kPagePolicy}, {"Referrer-Policy", "no-referrer"}});
  }
  // Once a browser has seen the site over HTTPS it never asks for it in
  // plain text again, so no one on the way can strip the TLS off.
  if (tls) lines.emplace_back("Strict-Transport-Security", "max-age=31536000");
  return lines;
}

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<Head*>(cls)->add(key, value ? value : "");
  return MHD_YES;
}

// The bytes of the query as the library decoded it: each parameter with its
// "=" and the "?" or "&" before it.
MHD_Result count_argument_bytes(void* cls, MHD_ValueKind, const char* key, const char* value) {
  *static_cast<size_t*>(cls) += 1 + std::strlen(key) + (value ? 1 + std::strlen(value) : 0);
  return MHD_YES;
}

// The query parameters, decoded by the library. A few, each bounded: the
// service reads at most a handful and checks each itself.
using QueryArguments = std::vector<std::pair<std::string, std::string>>;
MHD_Result collect_argument(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto& args = *static_cast<QueryArguments*>(cls);
  if (args.size() >= 16 || key == nullptr) return MHD_YES;
  const std::string_view k = key, v = value ? value : "";
  args.emplace_back(std::string(k.substr(0, 32)), std::string(v.substr(0, 512)));
  return MHD_YES;
}

std::expected<std::string, std::string> read_pem(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Streaming an empty file inserts no characters, which sets the fail bit, so an empty file is
  // reported as unreadable as well.
  if (!in || !(text << in.rdbuf())) return std::unexpected(fmt::format("cannot read {}", path));
  if (text.str().size() > (1u << 20)) return std::unexpected(fmt::format("{} is too large for a PEM file", path));
  return text.str();
}

// What the transport knows of one request from its head to its answer.
struct RequestState {
  enum class Phase {
    Reading,   // its body is coming in
    Working,   // suspended while a store worker answers it
    Ready,     // the worker's answer waits to be queued
    Answered,  // queued, or refused from its head with its body unread
  };
  Phase phase = Phase::Reading;
  SteadyClock::time_point started;
  std::string method;
  std::string path;
  std::string client;      // its text, for the log
  std::string client_key;  // limit_key() of it
  bool local_client = false;
  std::string signature;
  std::vector<std::pair<std::string, std::string>> query;  // bounded, decoded
  std::string body;
  size_t body_limit = 0;
  Reply reply;
  int status = 0;  // of the answer queued; 0 for none
  size_t bytes = 0;
};

bool is_loopback(const IpAddress& a) {
  static const IpNetwork kLoopback[] = {*parse_network("127.0.0.0/8"), *parse_network("::1")};
  return is_trusted(a, kLoopback);
}

// What it knows of one connection, for the head deadline and the drain.
struct Connection {
  int fd = -1;
  IpAddress peer;
  std::string peer_key;  // its connection-limit group; empty for a trusted proxy
  SteadyClock::time_point head_started;
  SteadyClock::time_point body_started;
  // The bytes the socket had received when the head started, and when the
  // first byte of the head was seen, for the head's minimum rate.
  uint64_t head_base_bytes = 0;
  std::optional<SteadyClock::time_point> head_first_byte;
  bool in_request = false;
  bool reading_body = false;
  bool cut = false;  // shut down for a late head
  bool refused = false;  // answered from its head, its body left unsent or unread
  // Completed requests; zero means the client is still on its first one.
  size_t requests = 0;
};

// A refused connection is held open for a while after the library lets go of
// it, its input read and thrown away. Closed at once with a body still coming
// in, the kernel would answer with a reset, and a client still sending (one
// that did not wait for "100 Continue") loses the refusal it was sent.
struct Lingering {
  int fd = -1;
  SteadyClock::time_point until;
  size_t discarded = 0;
};

// Bounds on what lingering may cost: a refused client cannot keep a socket
// longer, or make the server read more, than this.
constexpr auto kLingerTime = std::chrono::seconds(5);
constexpr size_t kLingerBytes = 16 << 20;
constexpr size_t kLingerBytesPerPass = 1 << 20;
constexpr size_t kMaxLingering = 64;

// What the kernel has received on the socket, TLS records included.
uint64_t bytes_received(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  return info.tcpi_bytes_received;
}

}  // namespace

struct HttpServer::Impl {
  Impl(ResultsService& service, const HttpSettings& s)
      : settings(s), routes(service, s.limits, metrics), workers(s.store_threads, 4096, s.store_wait) {}

  HttpSettings settings;
  Metrics metrics;
  Routes routes;
  StoreWorkers workers;
  std::string tls_cert_pem;
  std::string tls_key_pem;
  int port = 0;
  MHD_Daemon* daemon = nullptr;
  int metrics_port = 0;
  MHD_Daemon* metrics_daemon = nullptr;
  // Limits how many of the library's own messages reach the diagnostics, so that a flood of broken
  // connections cannot fill them.
  SharedLimiter log_lines{20, std::chrono::minutes(1)};

  std::mutex mutex;
  std::condition_variable changed;
  std::unordered_map<MHD_Connection*, Connection> connections;
  std::unordered_map<std::string, size_t> connections_by_key;
  size_t connections_started = 0;  // ever, for the stop to see its backlog arrive
  std::vector<Lingering> lingering;
  // Goes up in `begin` and down in `on_completed`, once each for a request that has a
  // RequestState. `stop` waits for it to reach zero.
  size_t in_flight = 0;
  bool draining = false;
  bool stopped = false;
  std::thread sweeper;

  // Held through the whole of `stop`, so a second caller waits for the first and then finds no
  // daemon. It is separate from `mutex`, which the callbacks need during the shutdown.
  std::mutex stop_mutex;

  void queue(MHD_Connection* c, RequestState& request, const Reply& reply, bool close) {
    request.phase = RequestState::Phase::Answered;
    request.status = reply.status;
    request.bytes = reply.body.size();
    if (!reply.limit.empty()) metrics.refused(reply.limit);
    if (!reply.store_fault.empty()) metrics.store_error(reply.store_fault);
    MHD_Response* response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                              MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return;
    for (const auto& [name, value] : answer_headers(reply.content_type, !settings.tls_cert.empty())) {
      MHD_add_response_header(response, name, value);
    }
    if (close) MHD_add_response_header(response, "Connection", "close");
    MHD_queue_response(c, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
  }

  // Heads and bodies that have not come in time are cut off here: the
  // library's own timeout counts idle time only, which a client trickling a
  // byte now and then never reaches. Only a first request that is late gets
  // a 408; a kept-alive connection that stays quiet is just closed.
  void sweep() {
    const bool plain = settings.tls_cert.empty();
    const Reply late = error_reply("/", 408, kHeadTooSlowText);
    std::string answer = "HTTP/1.1 408 Request Timeout\r\n";
    for (const auto& [name, value] : answer_headers(late.content_type, !plain)) {
      answer += fmt::format("{}: {}\r\n", name, value);
    }
    answer += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n{}", late.body.size(), late.body);
    std::unique_lock lock(mutex);
    while (!stopped) {
      changed.wait_for(lock, lingering.empty() ? std::chrono::milliseconds(200) : std::chrono::milliseconds(20));
      const auto now = SteadyClock::now();
      discard_lingering(now);
      for (auto& [_, c] : connections) {
        if (c.cut) continue;
        if (c.reading_body && now - c.body_started >= settings.body_time) {
          c.cut = true;
          ::shutdown(c.fd, SHUT_RDWR);
          metrics.refused("body_time");
          continue;
        }
        if (c.in_request) continue;
        if (now - c.head_started >= settings.head_time) {
          cut_head(c, plain ? &answer : nullptr, "head_time");
          continue;
        }
        const uint64_t total = bytes_received(c.fd);
        const uint64_t bytes = total > c.head_base_bytes ? total - c.head_base_bytes : 0;
        if (bytes > 0 && !c.head_first_byte) c.head_first_byte = now;
        if (c.head_first_byte && head_too_slow(now - *c.head_first_byte, bytes)) {
          cut_head(c, plain ? &answer : nullptr, "head_rate");
        }
      }
    }
  }

  // Closes a connection whose head is late or too slow. Nothing else writes
  // to a connection still reading its head, so a first request on plain HTTP
  // gets its 408; a TLS connection gets no plain-text answer, it is only
  // closed. Shut down, never closed: the library closes the descriptor
  // itself, after telling us (under the lock) that the connection is gone.
  void cut_head(Connection& c, const std::string* answer, std::string_view why) {
    c.cut = true;
    if (answer && c.requests == 0) ::send(c.fd, answer->data(), answer->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(c.fd, SHUT_RDWR);
    metrics.refused(why);
  }

  // With the table nearly full, the connection that has been sending its head
  // longest makes room: an attacker's trickling sockets go before anyone's
  // request is refused. Under the lock.
  void make_room(MHD_Connection* arrived) {
    if (connections.size() < nearly_full(settings.max_connections)) return;
    Connection* oldest = nullptr;
    for (auto& [key, c] : connections) {
      if (key == arrived || c.cut || c.in_request) continue;
      if (oldest == nullptr || c.head_started < oldest->head_started) oldest = &c;
    }
    if (oldest) cut_head(*oldest, nullptr, "table_full");
  }

  // Reads what the lingering sockets hold and closes those that are done:
  // closed by the client, past their time or their bytes. Under the lock, so
  // each socket gets a bounded share of one pass.
  void discard_lingering(SteadyClock::time_point now) {
    std::erase_if(lingering, [&](Lingering& l) {
      char buf[16 << 10];
      bool done = now >= l.until || l.discarded >= kLingerBytes;
      for (size_t pass = 0; !done && pass < kLingerBytesPerPass; pass += sizeof buf) {
        const ssize_t n = ::recv(l.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          l.discarded += static_cast<size_t>(n);
          done = l.discarded >= kLingerBytes;
        } else {
          done = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
          if (!done) break;
        }
      }
      if (done) ::close(l.fd);
      return done;
    });
  }

  static void on_connection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
    Impl& self = *static_cast<Impl*>(cls);
    std::lock_guard lock(self.mutex);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
      const MHD_ConnectionInfo* from = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      Connection connection{.fd = info ? info->connect_fd : -1, .head_started = SteadyClock::now()};
      if (auto peer = from_sockaddr(from ? from->client_addr : nullptr)) connection.peer = *peer;
      connection.peer_key = self.connection_key(connection.peer);
      if (!connection.peer_key.empty()) ++self.connections_by_key[connection.peer_key];
      self.connections[c] = std::move(connection);
      ++self.connections_started;
      self.metrics.connection_opened();
      self.make_room(c);
      return;
    }
    auto it = self.connections.find(c);
    if (it == self.connections.end()) return;
    self.metrics.connection_closed();
    if (const std::string& key = it->second.peer_key; !key.empty()) {
      if (auto n = self.connections_by_key.find(key); n != self.connections_by_key.end() && --n->second == 0) {
        self.connections_by_key.erase(n);
      }
    }
    // The library closes its descriptor right after this; a second one keeps
    // the socket open until the client has stopped sending.
    if (it->second.refused && it->second.fd >= 0 && !self.stopped && self.lingering.size() < kMaxLingering) {
      const int held = ::fcntl(it->second.fd, F_DUPFD_CLOEXEC, 0);
      if (held >= 0) {
        ::shutdown(held, SHUT_WR);
        self.lingering.push_back({.fd = held, .until = SteadyClock::now() + kLingerTime});
        self.changed.notify_all();
      }
    }
    self.connections.erase(it);
  }

  std::string connection_key(const IpAddress& peer) const {
    return is_trusted(peer, settings.trusted_proxies) ? std::string() : limit_key(peer);
  }

  // Called before a connection is taken on. Two threads can each let one
  // more connection of an address in at the same moment: the limit can be
  // passed by the number of threads, never more.
  static MHD_Result on_accept(void* cls, const sockaddr* address, socklen_t) {
    Impl& self = *static_cast<Impl*>(cls);
    const auto peer = from_sockaddr(address);
    if (!peer) return MHD_NO;
    const std::string key = self.connection_key(*peer);
    if (key.empty()) return MHD_YES;
    std::lock_guard lock(self.mutex);
    auto it = self.connections_by_key.find(key);
    if (it == self.connections_by_key.end() || it->second < self.settings.connections_per_address) return MHD_YES;
    self.metrics.refused("connections_per_address");
    return MHD_NO;
  }

  // The address the limits and the log go by for a request.
  IpAddress client_of(MHD_Connection* c, const Head& head) {
    IpAddress peer;
    {
      std::lock_guard lock(mutex);
      if (auto it = connections.find(c); it != connections.end()) peer = it->second.peer;
    }
    const std::vector<std::string_view> xff(head.x_forwarded_for.begin(), head.x_forwarded_for.end());
    const std::vector<std::string_view> fwd(head.forwarded.begin(), head.forwarded.end());
    return client_address(peer, settings.trusted_proxies, {.x_forwarded_for = xff, .forwarded = fwd});
  }

  static void on_completed(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode) {
    Impl& self = *static_cast<Impl*>(cls);
    auto* request = static_cast<RequestState*>(*state);
    if (request == nullptr) return;
    self.record(*request);
    delete request;
    *state = nullptr;
    std::lock_guard lock(self.mutex);
    --self.in_flight;
    if (auto it = self.connections.find(c); it != self.connections.end()) {
      it->second.in_request = false;
      it->second.reading_body = false;
      it->second.head_started = SteadyClock::now();
      it->second.head_base_bytes = bytes_received(it->second.fd);
      it->second.head_first_byte.reset();
      ++it->second.requests;
    }
    self.changed.notify_all();
  }

  static MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method, const char* version,
                               const char* data, size_t* size, void** state) {
    Impl& self = *static_cast<Impl*>(cls);
    auto* request = static_cast<RequestState*>(*state);
    if (request == nullptr) return self.begin(c, url, method, version, state);
    using Phase = RequestState::Phase;
    if (*size > 0) {
      // A body larger than the limit that did not say so (chunked) is cut
      // off here. Its head was accepted and the library takes no answer in
      // the middle of a body, so the connection just closes.
      if (request->phase != Phase::Reading || *size > request->body_limit - request->body.size()) return MHD_NO;
      request->body.append(data, *size);
      *size = 0;
      return MHD_YES;
    }
    if (request->phase == Phase::Reading) return self.answer(c, *request);
    if (request->phase == Phase::Ready) self.queue(c, *request, request->reply, self.is_draining());
    return MHD_YES;
  }

  bool is_draining() {
    std::lock_guard lock(mutex);
    return draining;
  }

  // The whole request is in: answered here, or by a store worker while the
  // connection waits suspended, so that no thread serving connections ever
  // waits on the store.
  MHD_Result answer(MHD_Connection* c, RequestState& request) {
    {
      std::lock_guard lock(mutex);
      if (auto it = connections.find(c); it != connections.end()) it->second.reading_body = false;
    }
    if (!needs_store(request.path)) {
      queue(c, request, handle(request), is_draining());
      return MHD_YES;
    }
    request.phase = RequestState::Phase::Working;
    MHD_suspend_connection(c);
    RequestState* r = &request;
    workers.submit(
        [this, c, r] {
          r->reply = handle(*r);
          r->phase = RequestState::Phase::Ready;
          MHD_resume_connection(c);
        },
        [this, c, r] {
          r->reply = error_reply(r->path, 503, "the results store is busy");
          r->reply.store_fault = "busy";
          r->phase = RequestState::Phase::Ready;
          MHD_resume_connection(c);
        });
    return MHD_YES;
  }

  Reply handle(const RequestState& r) {
    try {
      return routes.handle({.method = r.method,
                            .path = r.path,
                            .address = r.client_key,
                            .body = r.body,
                            .signature = r.signature,
                            .metrics_allowed = r.local_client,
                            .query = r.query});
    } catch (const std::exception& e) {
      diagnostic(fmt::format("[results] request failed: {}", e.what()));
      return error_reply(r.path, 500, "the server failed on this request; try again in a minute");
    }
  }

  // The access log line and the metrics of a finished request.
  void record(const RequestState& r) {
    if (r.status == 0) return;  // the client went away before its answer
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - r.started).count();
    metrics.request(route_name(r.path), r.status, seconds);
    if (!settings.access_log) return;
    const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    settings.access_log->write({.unix_ms = now_ms,
                                .client = r.client,
                                .method = r.method,
                                .path = r.path,
                                .status = r.status,
                                .bytes = r.bytes,
                                .duration_ms = seconds * 1000});
  }

  // What the library has read of a request's head, and what it holds of it.
  static Head read_head(MHD_Connection* c, const char* method, const char* url, const char* version) {
    Head head;
    head.version = version ? version : "";
    size_t query_bytes = 0;
    MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, count_argument_bytes, &query_bytes);
    head.request_line_bytes = std::strlen(method) + 1 + std::strlen(url) + query_bytes + 1 + head.version.size() + 2;
    MHD_get_connection_values(c, MHD_HEADER_KIND, collect_header, &head);
    const int records = MHD_get_connection_values(
        c, static_cast<MHD_ValueKind>(MHD_HEADER_KIND | MHD_COOKIE_KIND | MHD_GET_ARGUMENT_KIND), nullptr, nullptr);
    head.records = records > 0 ? static_cast<size_t>(records) : 0;
    if (const MHD_ConnectionInfo* size = MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE)) {
      head.bytes = size->header_size;
    }
    return head;
  }

  MHD_Result begin(MHD_Connection* c, const char* url, const char* method, const char* version, void** state) {
    {
      std::lock_guard lock(mutex);
      auto it = connections.find(c);
      if (it != connections.end()) {
        if (it->second.cut) return MHD_NO;
        it->second.in_request = true;
        it->second.reading_body = true;
        it->second.body_started = SteadyClock::now();
      }
      ++in_flight;
    }
    auto* request = new RequestState;
    *state = request;
    request->started = SteadyClock::now();
    request->method = method;
    request->path = url;
    request->body_limit = body_limit_of(url, settings.body_limit);
    Head head = read_head(c, method, url, version);
    const IpAddress client = client_of(c, head);
    request->client = ip_text(client);
    request->client_key = limit_key(client);
    request->local_client = !settings.metrics_listen && is_loopback(client);
    request->signature = std::move(head.signature);
    MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, collect_argument, &request->query);
    if (auto refusal = refuse_head(method, url, head, request->body_limit, settings.head_bytes)) {
      std::lock_guard lock(mutex);
      if (auto it = connections.find(c); it != connections.end()) {
        it->second.reading_body = false;
        it->second.refused = true;
      }
      // The body stays unread, so the connection cannot carry another request.
      queue(c, *request, *refusal, true);
    }
    return MHD_YES;
  }

  // Connections the kernel accepted before the stop, still in the listening
  // socket's queue: closed with the socket, their clients would lose
  // requests they have already sent. They are served with the rest.
  // Returns how many were handed to the library.
  size_t take_backlog(int listening) {
    size_t added = 0;
    for (int taken = 0; taken < settings.backlog * 4; ++taken) {
      sockaddr_storage from{};
      socklen_t size = sizeof from;
      const int fd = ::accept4(listening, reinterpret_cast<sockaddr*>(&from), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      if (MHD_add_connection(daemon, fd, reinterpret_cast<sockaddr*>(&from), size) == MHD_YES) ++added;
      else ::close(fd);
    }
    return added;
  }

  // Whether a connection has begun a request head that is not in yet, or
  // not yet read by the library. Under the lock.
  bool heads_arriving() const {
    for (const auto& [_, c] : connections) {
      if (!c.cut && !c.in_request && bytes_received(c.fd) > c.head_base_bytes) return true;
    }
    return false;
  }

  // The metrics listener: /metrics and /healthz and nothing else, for the
  // operator's monitoring, which is kept off the public address.
  static MHD_Result on_metrics_request(void* cls, MHD_Connection* c, const char* url, const char* method,
                                       const char*, const char*, size_t* size, void** state) {
    Impl& self = *static_cast<Impl*>(cls);
    if (*state == nullptr) {
      *state = &self;  // answered once the head is in; a body is not read
      return MHD_YES;
    }
    if (*size > 0) return MHD_NO;
    const std::string_view path = url;
    Reply reply = error_reply(path, 404, "there is nothing at this address");
    if (std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
      reply = error_reply(path, 405, "this address answers GET only");
    } else if (path == "/metrics") {
      reply = {200, "text/plain; version=0.0.4; charset=utf-8", prometheus_text(self.metrics.snapshot())};
    } else if (path == "/healthz") {
      reply = self.routes.handle({.method = method, .path = path});
    }
    RequestState request;
    self.queue(c, request, reply, false);
    return MHD_YES;
  }

  // The listener of --metrics-listen, when there is one: one thread and a
  // few connections, for the operator's scraper.
  std::expected<void, std::string> start_metrics_listener() {
    if (!settings.metrics_listen) return {};
    const auto& [host, wanted_port] = *settings.metrics_listen;
    auto socket = ListenSocket::open(host, wanted_port, 16);
    if (!socket) return std::unexpected(socket.error());
    metrics_port = socket->port();
    metrics_daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG, 0, nullptr,
                                      nullptr, &Impl::on_metrics_request, this, MHD_OPTION_EXTERNAL_LOGGER,
                                      &Impl::on_log, this, MHD_OPTION_LISTEN_SOCKET, socket->fd(),
                                      MHD_OPTION_CONNECTION_LIMIT, 16u, MHD_OPTION_CONNECTION_TIMEOUT, 10u,
                                      MHD_OPTION_END);
    if (metrics_daemon == nullptr) {
      return std::unexpected(fmt::format("cannot serve the metrics on {} port {}", host, metrics_port));
    }
    socket->release();  // the daemon owns it now
    return {};
  }

  // Must not lock `mutex`: the library can log from inside a call that `begin` makes while holding
  // it. Messages longer than 511 characters are cut to fit the buffer.
  static void on_log(void* cls, const char* format, va_list args) {
    Impl& self = *static_cast<Impl*>(cls);
    if (!self.log_lines.take()) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::string text = line;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    diagnostic(fmt::format("[results] http: {}", text));
  }
};

std::expected<void, std::string> check_tls_priorities(const std::string& priorities) {
  gnutls_priority_t cache = nullptr;
  const char* at = nullptr;
  const int rc = gnutls_priority_init(&cache, priorities.c_str(), &at);
  if (rc == GNUTLS_E_SUCCESS) {
    gnutls_priority_deinit(cache);
    return {};
  }
  return std::unexpected(fmt::format("GnuTLS cannot read the TLS priorities \"{}\"{}: {}", priorities,
                                     at ? fmt::format(" at \"{}\"", at) : "", gnutls_strerror(rc)));
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::bind(ResultsService& service,
                                                                         const HttpSettings& settings) {
  auto impl = std::make_unique<Impl>(service, settings);
  unsigned flags =
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
  if (!settings.tls_cert.empty()) {
    auto cert = read_pem(settings.tls_cert);
    if (!cert) return std::unexpected(cert.error());
    auto key = read_pem(settings.tls_key);
    if (!key) return std::unexpected(key.error());
    impl->tls_cert_pem = std::move(*cert);
    impl->tls_key_pem = std::move(*key);
    if (impl->settings.tls_priorities.empty()) impl->settings.tls_priorities = kTlsPriorities;
    if (auto read = check_tls_priorities(impl->settings.tls_priorities); !read) return std::unexpected(read.error());
    flags |= MHD_USE_TLS;
  }
  auto socket = ListenSocket::open(settings.host, settings.port, settings.backlog);
  if (!socket) return std::unexpected(socket.error());
  impl->port = socket->port();

  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_LISTEN_SOCKET, socket->fd(), nullptr},
      {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(std::max<size_t>(settings.threads, 1)), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(settings.max_connections), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(settings.idle_time.count()), nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(connection_pool_bytes(settings.head_bytes)),
       nullptr},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::on_connection), impl.get()},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::on_completed), impl.get()},
  };
  if (flags & MHD_USE_TLS) {
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, impl->tls_cert_pem.data()});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, impl->tls_key_pem.data()});
    options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, impl->settings.tls_priorities.data()});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  // The logger goes first, or the library's first messages go to its own.
  impl->daemon = MHD_start_daemon(flags, 0, &Impl::on_accept, impl.get(), &Impl::on_request, impl.get(),
                                  MHD_OPTION_EXTERNAL_LOGGER, &Impl::on_log, impl.get(), MHD_OPTION_ARRAY,
                                  options.data(), MHD_OPTION_END);
  if (impl->daemon == nullptr) {
    if (flags & MHD_USE_TLS) {
      return std::unexpected(fmt::format("cannot use the certificate {} with the key {}", settings.tls_cert,
                                         settings.tls_key));
    }
    return std::unexpected(fmt::format("cannot serve on {} port {}", settings.host, impl->port));
  }
  socket->release();  // the daemon owns it now
  if (auto metrics = impl->start_metrics_listener(); !metrics) {
    MHD_stop_daemon(impl->daemon);
    return std::unexpected(metrics.error());
  }
  Impl* raw = impl.get();
  impl->sweeper = std::thread([raw] { raw->sweep(); });
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::port() const { return impl_->port; }

int HttpServer::metrics_port() const { return impl_->metrics_port; }

bool HttpServer::tls() const { return !impl_->settings.tls_cert.empty(); }

const Metrics& HttpServer::metrics() const { return impl_->metrics; }

bool HttpServer::running() const {
  std::lock_guard lock(impl_->mutex);
  return !impl_->stopped;
}

// Returns once `stop`, called from another thread, has shut the daemon down.
void HttpServer::run() {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [this] { return impl_->stopped; });
}

void HttpServer::stop() {
  std::lock_guard once(impl_->stop_mutex);
  if (impl_->daemon == nullptr) return;
  size_t started_before = 0;
  {
    std::lock_guard lock(impl_->mutex);
    started_before = impl_->connections_started;
  }
  const MHD_socket listening = MHD_quiesce_daemon(impl_->daemon);
  size_t added = 0;
  if (listening != MHD_INVALID_SOCKET) {
    added = impl_->take_backlog(listening);
    ::close(listening);
  }
  {
    std::unique_lock lock(impl_->mutex);
    impl_->draining = true;
    const auto until = SteadyClock::now() + impl_->settings.drain_time;
    // The connections taken from the backlog count once the library has
    // registered them, and heads that are still coming in count as accepted
    // requests (the sweeper cuts those that come too slowly).
    while (SteadyClock::now() < until &&
           (impl_->connections_started < started_before + added || impl_->in_flight > 0 || impl_->heads_arriving())) {
      impl_->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  // The library refuses to stop with connections suspended: the requests
  // still with a store worker are answered first, each within the store's
  // timeout.
  impl_->workers.stop();
  MHD_stop_daemon(impl_->daemon);
  impl_->daemon = nullptr;
  if (impl_->metrics_daemon != nullptr) MHD_stop_daemon(impl_->metrics_daemon);
  impl_->metrics_daemon = nullptr;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  impl_->changed.notify_all();
  impl_->sweeper.join();
  for (const Lingering& l : impl_->lingering) ::close(l.fd);
  impl_->lingering.clear();
}

}  // namespace hv::server
