/*
 * Serves canned HTTP replies on the loopback address, plain or over TLS, from one background
 * thread, and makes the certificates for it in memory. The constructor binds a free port and
 * starts the thread last; serve() then waits on the listening socket and a stop pipe and passes
 * one connection at a time to handle(), which reads the request, records it and answers. The
 * recorded requests are shared with the test's thread under a mutex. The destructor wakes the
 * thread through the pipe and joins it before it releases what the thread uses.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace hv::testing {
namespace {

// The free function is a template argument, so the deleter holds no state, and one template fits
// each OpenSSL type. unique_ptr doesn't call it for null.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Ssl = std::unique_ptr<SSL, Deleter<SSL_free>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

// The data pointer belongs to the BIO, so the text is copied out before the BIO is freed.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, so a char that may be signed goes
  // through unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Reads and writes through TLS when there is a session, else the socket.
struct Connection {
  // Both members are borrowed: handle() owns the session and serve() closes the socket.
  int fd;
  SSL* ssl;
  long read(char* buf, size_t n) const {
    return ssl ? SSL_read(ssl, buf, static_cast<int>(n)) : ::read(fd, buf, n);
  }
  void write_all(std::string_view data) const {
    // One write may take only part of the data: if 60 of 100 bytes go out, the other 40 are tried
    // again. A failed write ends the reply quietly, since the client may have left.
    while (!data.empty()) {
      long n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size())) : ::write(fd, data.data(), data.size());
      if (n <= 0) return;
      data.remove_prefix(static_cast<size_t>(n));
    }
  }
};

// The request line, the headers and a body of Content-Length bytes.
bool read_request(const Connection& c, ReceivedRequest& r) {
  char buf[16384];
  size_t header_end = std::string::npos;
  size_t body_size = 0;
  while (true) {
    // The 4 is the length of the blank-line marker: with the marker at 50 and a body of 10 bytes,
    // 64 bytes are needed.
    if (header_end != std::string::npos && r.raw.size() >= header_end + 4 + body_size) break;
    long n = c.read(buf, sizeof buf);
    // End of stream, an error and the receive timeout all end here. What has arrived stays in
    // r.raw, so the caller can still record a partial request.
    if (n <= 0) return false;
    r.raw.append(buf, static_cast<size_t>(n));
    if (header_end == std::string::npos) {
      // Searches all the text so far, so a marker split between two reads is still found. The
      // headers are parsed once, when it first appears.
      header_end = r.raw.find("\r\n\r\n");
      if (header_end == std::string::npos) continue;
      size_t line_start = 0;
      size_t line_end = r.raw.find("\r\n");
      r.request_line = r.raw.substr(0, line_end);
      line_start = line_end + 2;
      // The last header line ends at header_end, which leaves line_start at header_end + 2. In
      // "GET / HTTP/1.1" followed by a blank line, the first line break and the marker are both at
      // 14, so line_start is 16 and the loop doesn't run.
      while (line_start < header_end + 2) {
        line_end = r.raw.find("\r\n", line_start);
        std::string line = r.raw.substr(line_start, line_end - line_start);
        size_t colon = line.find(':');
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        // For an empty or blank value the search gives npos, and the erase then clears the whole
        // string.
        value.erase(0, value.find_first_not_of(' '));
        r.headers.emplace_back(line.substr(0, colon), value);
        line_start = line_end + 2;
      }
      // Without the header the request counts as having no body and is complete at the blank line.
      const std::string length = r.header("Content-Length");
      body_size = length.empty() ? 0 : std::stoul(length);
    }
  }
  r.body = r.raw.substr(header_end + 4, body_size);
  return true;
}

}  // namespace

std::string ReceivedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (lower(n) == lower(name)) return v;
  }
  // A missing header and one with an empty value look the same to the caller.
  return "";
}

namespace {

// A fresh P-256 key and its certificate, signed by the issuer's key (or by
// its own without one); only a self-signed certificate is a CA.
TlsIdentity make_certificate(std::string_view common_name, std::string_view san, const TlsIdentity* issuer) {
  Pkey key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation failed");
  Cert issuer_cert;
  Pkey issuer_key;
  if (issuer) {
    Bio cert_bio(BIO_new_mem_buf(issuer->cert_pem.data(), static_cast<int>(issuer->cert_pem.size())));
    issuer_cert.reset(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
    Bio key_bio(BIO_new_mem_buf(issuer->key_pem.data(), static_cast<int>(issuer->key_pem.size())));
    issuer_key.reset(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    check(issuer_cert && issuer_key, "issuer identity");
  }
  Cert cert(X509_new());
  // The field counts from zero, so 2 means X.509 version 3, the version that allows the extensions
  // added below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), issuer ? 2 : 1);
  // Valid from an hour ago until 24 hours from now, so that a small clock difference doesn't make
  // it not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string cn(common_name);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // A self-signed certificate takes its own subject as issuer, so the common name must be filled
  // in before this line.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer_cert.get()) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer_cert.get() : cert.get(), cert.get(), nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, std::string(san)},
                            std::pair{NID_basic_constraints, std::string(issuer ? "CA:FALSE" : "critical,CA:TRUE")}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "certificate extension");
    // X509_add_ext stores a copy, so the extension is still ours to free.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // The signature covers all the fields, so it must come after the last change to the certificate.
  check(X509_sign(cert.get(), issuer ? issuer_key.get() : key.get(), EVP_sha256()) > 0, "signing the certificate");

  TlsIdentity id;
  Bio cert_bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(cert_bio.get(), cert.get());
  id.cert_pem = bio_text(cert_bio.get());
  Bio key_bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted and can be read back without a
  // passphrase.
  PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  id.key_pem = bio_text(key_bio.get());
  return id;
}

}  // namespace

TlsIdentity make_self_signed(std::string_view common_name, std::string_view san) {
  return make_certificate(common_name, san, nullptr);
}

TlsIdentity make_signed(std::string_view common_name, std::string_view san, const TlsIdentity& authority) {
  return make_certificate(common_name, san, &authority);
}

LoopbackServer::LoopbackServer(std::vector<CannedReply> replies, const TlsIdentity* tls)
    : replies_(std::move(replies)) {
  // A client that hangs up early must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  // At least one reply must exist: serve() uses replies_.size() - 1, which would wrap around for
  // an empty list. The default is status 200 with an empty body.
  if (replies_.empty()) replies_.push_back({});
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    check(ctx != nullptr, "TLS context");
    Bio cert_bio(BIO_new_mem_buf(tls->cert_pem.data(), static_cast<int>(tls->cert_pem.size())));
    Cert cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
    Bio key_bio(BIO_new_mem_buf(tls->key_pem.data(), static_cast<int>(tls->key_pem.size())));
    Pkey key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    check(cert && key && SSL_CTX_use_certificate(ctx, cert.get()) == 1 && SSL_CTX_use_PrivateKey(ctx, key.get()) == 1,
          "TLS identity");
    // The context holds its own references to the certificate and key, so the local ones may go at
    // the end of this block.
    tls_ctx_ = ctx;
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(listen_fd_ >= 0, "socket");
  // The port stays 0, so bind picks a free one, and getsockname reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  check(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(::listen(listen_fd_, 8) == 0, "listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  check(::pipe2(stop_pipe_, O_CLOEXEC) == 0, "pipe");
  // Started last, because serve() uses the socket, the pipe, the replies and the TLS context
  // straight away. Clients that connect earlier wait in the listen queue.
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  (void)!::write(stop_pipe_[1], "x", 1);
  // Must come before the closes: until the thread ends it may still poll these descriptors or use
  // the TLS context.
  thread_.join();
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
  ::close(listen_fd_);
  if (tls_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_ctx_));
}

std::string LoopbackServer::url(std::string_view path) const {
  return std::string(tls_ctx_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::serve() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Looked at before the listening socket, so a stop wins over connections still waiting.
    if (fds[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const size_t n = static_cast<size_t>(connections_++);
    // A client that stalls must not hang the test: reads give up after 10 s.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // With three replies the fifth connection has n = 4, and min(4, 2) picks the last one.
    handle(fd, replies_[std::min(n, replies_.size() - 1)]);
    ::close(fd);
  }
}

void LoopbackServer::handle(int fd, const CannedReply& reply) {
  Ssl ssl;
  if (tls_ctx_) {
    ssl.reset(SSL_new(static_cast<SSL_CTX*>(tls_ctx_)));
    SSL_set_fd(ssl.get(), fd);
    // A client that refuses the certificate ends the handshake here.
    if (SSL_accept(ssl.get()) != 1) {
      ERR_clear_error();
      return;
    }
  }
  const Connection c{fd, ssl.get()};
  ReceivedRequest r;
  const bool complete = read_request(c, r);
  // Recorded before any reply goes out, so a client that has its answer can already find its
  // request in requests(). Incomplete requests are kept too, but get no answer.
  if (!r.raw.empty()) {
    std::lock_guard lock(mutex_);
    requests_.push_back(r);
  }
  if (!complete) return;
  if (reply.never_answer) {
    // Wait until the client gives up (the socket reads end of file) or the server stops.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    ::poll(fds, 2, -1);
    // The poll doesn't read the stop byte, so it stays in the pipe and serve() sees it as well.
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) +
                     "\r\nContent-Type: " + reply.content_type + "\r\nContent-Length: " +
                     std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  c.write_all(head + reply.body);
  // Tells the client that the TLS stream ended on purpose. The session is freed when this function
  // returns, before serve() closes the socket.
  if (ssl) SSL_shutdown(ssl.get());
}

RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(fd_ >= 0, "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding without a listen call reserves the port: no other socket can take it, and nothing
  // accepts on it.
  check(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() { ::close(fd_); }

}  // namespace hv::testing
