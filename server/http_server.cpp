#include "server/http_server.h"

#include <fmt/format.h>
#include <microhttpd.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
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
#include "server/routes.h"

namespace hv::server {
namespace {

constexpr const char* kPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The headers that decide how a request is framed and what its body is.
struct Head {
  std::vector<std::string> content_lengths;
  std::vector<std::string> transfer_encodings;
  bool content_encoding = false;
  std::optional<std::string> content_type;
  std::string signature;
};

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  Head& head = *static_cast<Head*>(cls);
  const std::string name = lower(key);
  const std::string_view text = value ? value : "";
  if (name == "content-length") head.content_lengths.emplace_back(trimmed(text));
  else if (name == "transfer-encoding") head.transfer_encodings.emplace_back(lower(trimmed(text)));
  else if (name == "content-encoding") head.content_encoding = true;
  else if (name == "content-type" && !head.content_type) head.content_type = text;
  else if (name == "x-hv-signature" && head.signature.empty()) head.signature = text;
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

bool is_json(std::string_view content_type) {
  const std::string media = lower(trimmed(content_type.substr(0, content_type.find(';'))));
  return media == "application/json";
}

// A refusal decided from the head alone, before any of the body is read.
std::optional<Reply> refuse_head(std::string_view method, std::string_view path, const Head& head,
                                 size_t body_limit) {
  // A length given twice, or with a transfer coding, can be read two ways:
  // a proxy in front and this server could then disagree where a request ends.
  if (head.content_lengths.size() > 1 || head.transfer_encodings.size() > 1 ||
      (!head.content_lengths.empty() && !head.transfer_encodings.empty())) {
    return error_reply(path, 400, "the request's length is stated more than once or in two ways");
  }
  if (!head.transfer_encodings.empty() && head.transfer_encodings[0] != "chunked") {
    return error_reply(path, 400, "the only transfer coding accepted is chunked");
  }
  // Bodies are signed as sent; a compressed one would be checked as some
  // other text, and could unpack far past the size limit.
  if (head.content_encoding) return error_reply(path, 415, "compressed request bodies are not accepted");
  if (method == "POST" && (!head.content_type || !is_json(*head.content_type))) {
    return error_reply(path, 415, "the request body must be JSON, sent as Content-Type: application/json");
  }
  if (!head.content_lengths.empty()) {
    const std::string& text = head.content_lengths[0];
    size_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && length > body_limit)) {
      return error_reply(path, 413, body_too_large_text(body_limit));
    }
    if (ec != std::errc() || end != text.data() + text.size()) {
      return error_reply(path, 400, "the request's Content-Length is not a number");
    }
  }
  return std::nullopt;
}

std::expected<std::string, std::string> read_pem(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf())) return std::unexpected(fmt::format("cannot read {}", path));
  if (text.str().size() > (1u << 20)) return std::unexpected(fmt::format("{} is too large for a PEM file", path));
  return text.str();
}

// What the transport knows of one request while it is read.
struct RequestState {
  std::string body;
  bool answered = false;  // refused from its head; its body is never read
};

// What it knows of one connection, for the head deadline and the drain.
struct Connection {
  int fd = -1;
  SteadyClock::time_point head_started;
  SteadyClock::time_point body_started;
  bool in_request = false;
  bool reading_body = false;
  bool cut = false;  // shut down for a late head
  bool refused = false;  // answered from its head, its body left unsent or unread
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

}  // namespace

struct HttpServer::Impl {
  Impl(ResultsService& service, const HttpSettings& s) : settings(s), routes(service, s.limits) {}

  HttpSettings settings;
  Routes routes;
  std::string tls_cert_pem;
  std::string tls_key_pem;
  int port = 0;
  MHD_Daemon* daemon = nullptr;
  SharedLimiter log_lines{20, std::chrono::minutes(1)};

  std::mutex mutex;
  std::condition_variable changed;
  std::unordered_map<MHD_Connection*, Connection> connections;
  std::vector<Lingering> lingering;
  size_t in_flight = 0;
  bool draining = false;
  bool stopped = false;
  std::thread sweeper;

  std::mutex stop_mutex;

  void queue(MHD_Connection* c, const Reply& reply, bool close) {
    MHD_Response* response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                              MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return;
    MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    if (reply.content_type.starts_with("text/html")) {
      MHD_add_response_header(response, "Content-Security-Policy", kPagePolicy);
      MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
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
    const std::string late = error_reply("/", 408, kHeadTooSlowText).body;
    const std::string answer = fmt::format(
        "HTTP/1.1 408 Request Timeout\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
        "Connection: close\r\n\r\n{}",
        late.size(), late);
    const bool plain = settings.tls_cert.empty();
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
          continue;
        }
        if (c.in_request || now - c.head_started < settings.head_time) continue;
        c.cut = true;
        // Nothing else writes to a connection still reading its head. A TLS
        // connection gets no plain-text answer; it is only closed.
        if (plain && c.requests == 0) ::send(c.fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // Shut down, never closed: the library closes the descriptor itself,
        // after telling us (under this lock) that the connection is gone.
        ::shutdown(c.fd, SHUT_RDWR);
      }
    }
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
      self.connections[c] = Connection{.fd = info ? info->connect_fd : -1, .head_started = SteadyClock::now()};
      return;
    }
    auto it = self.connections.find(c);
    if (it == self.connections.end()) return;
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

  static void on_completed(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode) {
    Impl& self = *static_cast<Impl*>(cls);
    auto* request = static_cast<RequestState*>(*state);
    if (request == nullptr) return;
    delete request;
    *state = nullptr;
    std::lock_guard lock(self.mutex);
    --self.in_flight;
    if (auto it = self.connections.find(c); it != self.connections.end()) {
      it->second.in_request = false;
      it->second.reading_body = false;
      it->second.head_started = SteadyClock::now();
      ++it->second.requests;
    }
    self.changed.notify_all();
  }

  static MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                               const char* data, size_t* size, void** state) {
    Impl& self = *static_cast<Impl*>(cls);
    auto* request = static_cast<RequestState*>(*state);
    if (request == nullptr) return self.begin(c, url, method, state);
    if (*size > 0) {
      // A body larger than the limit that did not say so (chunked) is cut
      // off here. Its head was accepted and the library takes no answer in
      // the middle of a body, so the connection just closes.
      if (request->answered || *size > self.settings.body_limit - request->body.size()) return MHD_NO;
      request->body.append(data, *size);
      *size = 0;
      return MHD_YES;
    }
    if (request->answered) return MHD_YES;
    {
      std::lock_guard lock(self.mutex);
      if (auto it = self.connections.find(c); it != self.connections.end()) it->second.reading_body = false;
    }
    Head head;
    MHD_get_connection_values(c, MHD_HEADER_KIND, collect_header, &head);
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const std::string address = address_key(info ? info->client_addr : nullptr);
    QueryArguments query;
    MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, collect_argument, &query);
    Reply reply;
    try {
      reply = self.routes.handle({.method = method,
                                  .path = url,
                                  .address = address,
                                  .body = request->body,
                                  .signature = head.signature,
                                  .query = query});
    } catch (const std::exception& e) {
      diagnostic(fmt::format("[results] request failed: {}", e.what()));
      reply = error_reply(url, 500, "the server failed on this request; try again in a minute");
    }
    request->answered = true;
    bool draining;
    {
      std::lock_guard lock(self.mutex);
      draining = self.draining;
    }
    self.queue(c, reply, draining);
    return MHD_YES;
  }

  MHD_Result begin(MHD_Connection* c, const char* url, const char* method, void** state) {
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
    Head head;
    MHD_get_connection_values(c, MHD_HEADER_KIND, collect_header, &head);
    if (auto refusal = refuse_head(method, url, head, settings.body_limit)) {
      diagnostic(fmt::format("[results] {} {} {}", loggable(method), loggable(url), refusal->status));
      request->answered = true;
      std::lock_guard lock(mutex);
      if (auto it = connections.find(c); it != connections.end()) {
        it->second.reading_body = false;
        it->second.refused = true;
      }
      // The body stays unread, so the connection cannot carry another request.
      queue(c, *refusal, true);
    }
    return MHD_YES;
  }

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

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::bind(ResultsService& service,
                                                                         const HttpSettings& settings) {
  auto impl = std::make_unique<Impl>(service, settings);
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG;
  if (!settings.tls_cert.empty()) {
    auto cert = read_pem(settings.tls_cert);
    if (!cert) return std::unexpected(cert.error());
    auto key = read_pem(settings.tls_key);
    if (!key) return std::unexpected(key.error());
    impl->tls_cert_pem = std::move(*cert);
    impl->tls_key_pem = std::move(*key);
    flags |= MHD_USE_TLS;
  }
  auto socket = ListenSocket::open(settings.host, settings.port, settings.backlog);
  if (!socket) return std::unexpected(socket.error());
  impl->port = socket->port();

  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_LISTEN_SOCKET, socket->fd(), nullptr},
      {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(std::max<size_t>(settings.threads, 1)), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(settings.max_connections), nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(settings.connections_per_address), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(settings.idle_time.count()), nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(settings.head_bytes), nullptr},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::on_connection), impl.get()},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::on_completed), impl.get()},
  };
  if (flags & MHD_USE_TLS) {
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, impl->tls_cert_pem.data()});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, impl->tls_key_pem.data()});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  // The logger goes first, or the library's first messages go to its own.
  impl->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::on_request, impl.get(),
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
  Impl* raw = impl.get();
  impl->sweeper = std::thread([raw] { raw->sweep(); });
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::port() const { return impl_->port; }

bool HttpServer::tls() const { return !impl_->settings.tls_cert.empty(); }

bool HttpServer::running() const {
  std::lock_guard lock(impl_->mutex);
  return !impl_->stopped;
}

void HttpServer::run() {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [this] { return impl_->stopped; });
}

void HttpServer::stop() {
  std::lock_guard once(impl_->stop_mutex);
  if (impl_->daemon == nullptr) return;
  const MHD_socket listening = MHD_quiesce_daemon(impl_->daemon);
  if (listening != MHD_INVALID_SOCKET) ::close(listening);
  {
    std::unique_lock lock(impl_->mutex);
    impl_->draining = true;
    impl_->changed.wait_for(lock, impl_->settings.drain_time, [this] { return impl_->in_flight == 0; });
  }
  MHD_stop_daemon(impl_->daemon);
  impl_->daemon = nullptr;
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
