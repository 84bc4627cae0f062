#include "server/http_server.h"

#include <fmt/format.h>
#include <httplib.h>

#include "core/diagnostics.h"
#include "core/json.h"

namespace hv::server {
namespace {

constexpr const char* kPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

void send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_header("X-Content-Type-Options", "nosniff");
  if (reply.content_type.starts_with("text/html")) {
    res.set_header("Content-Security-Policy", kPagePolicy);
    res.set_header("Referrer-Policy", "no-referrer");
  }
  res.set_content(reply.body, reply.content_type.c_str());
}

std::string error_body(std::string_view text) {
  return to_compact_json(Json::object().add("error", Json::string(text)));
}

// A request path in a log line: control characters and anything past a
// reasonable length are not the log's to show.
std::string loggable(std::string_view path) {
  std::string out;
  for (char c : path.substr(0, 120)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  if (path.size() > 120) out += "...";
  return out;
}

}  // namespace

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::bind(ResultsService& service,
                                                                         const HttpSettings& settings) {
  std::unique_ptr<HttpServer> s(new HttpServer());
  if (settings.tls_cert.empty()) {
    s->server_ = std::make_unique<httplib::Server>();
  } else {
    s->server_ = std::make_unique<httplib::SSLServer>(settings.tls_cert.c_str(), settings.tls_key.c_str());
    s->tls_ = true;
  }
  httplib::Server& srv = *s->server_;
  if (!srv.is_valid()) {
    return std::unexpected(fmt::format("cannot use the certificate {} with the key {}", settings.tls_cert,
                                       settings.tls_key));
  }
  const size_t threads = settings.threads;
  srv.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  srv.set_payload_max_length(settings.body_limit);

  // Bodies are signed as sent; a compressed one would be checked as some
  // other text, and could unpack far past the size limit.
  srv.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header("Content-Encoding")) return httplib::Server::HandlerResponse::Unhandled;
    // The body is left unread, so the connection cannot carry another request.
    res.set_header("Connection", "close");
    send(res, {415, "application/json", error_body("compressed request bodies are not accepted")});
    return httplib::Server::HandlerResponse::Handled;
  });

  // The library refuses a stated length over the limit before reading; a
  // body sent in chunks is read here and cut off at the limit.
  const size_t limit = settings.body_limit;
  const std::string too_large_text =
      fmt::format("the request body is larger than the {} bytes this server accepts", limit);
  const std::string too_large = error_body(too_large_text);
  auto post = [&srv, limit, too_large](const char* path, auto handle) {
    srv.Post(path, [=](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
      std::string body;
      bool over = false;
      const bool read = reader([&](const char* data, size_t n) {
        over = n > limit - body.size();
        if (!over) body.append(data, n);
        return !over;
      });
      if (!read) {
        // The library marks a stated length over the limit with 413.
        res.set_header("Connection", "close");
        send(res, over || res.status == 413 ? Reply{413, "application/json", too_large}
                                            : Reply{400, "application/json",
                                                    error_body("the request body could not be read")});
        return;
      }
      send(res, handle(body, req.get_header_value("X-HV-Signature")));
    });
  };
  post("/api/v1/benchmarks/seed", [&service](std::string_view body, std::string_view signature) {
    return service.issue_seed(body, signature);
  });
  post("/api/v1/benchmarks", [&service](std::string_view body, std::string_view signature) {
    return service.accept_upload(body, signature);
  });
  srv.Get(R"(/api/v1/runs/([^/]+))", [&service](const httplib::Request& req, httplib::Response& res) {
    send(res, service.run_document(req.matches[1].str()));
  });
  srv.Get(R"(/runs/([^/]+))", [&service](const httplib::Request& req, httplib::Response& res) {
    send(res, service.run_page(req.matches[1].str()));
  });

  // Answers the library makes itself (no such route, a stated length over
  // the limit) get a text too; replies that already carry one keep it.
  srv.set_error_handler(httplib::Server::HandlerWithResponse([too_large_text](const httplib::Request& req,
                                                                              httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::string text;
    switch (res.status) {
      case 404: text = "there is nothing at this address"; break;
      case 413: text = too_large_text; break;
      default: text = fmt::format("the server could not handle this request (HTTP {})", res.status);
    }
    if (req.path.starts_with("/runs/")) {
      send(res, {res.status, "text/html; charset=utf-8",
                 fmt::format("<!DOCTYPE html><title>Not available</title><p>{}</p>\n", text)});
    } else {
      send(res, {res.status, "application/json", error_body(text)});
    }
    return httplib::Server::HandlerResponse::Handled;
  }));
  srv.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      diagnostic(fmt::format("[results] request failed: {}", e.what()));
    } catch (...) {
      diagnostic("[results] request failed");
    }
    send(res, {500, "application/json", error_body("the server failed on this request; try again in a minute")});
  });
  srv.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    diagnostic(fmt::format("[results] {} {} {}", req.method, loggable(req.path), res.status));
  });

  if (settings.port == 0) {
    s->port_ = srv.bind_to_any_port(settings.host);
    if (s->port_ < 0) return std::unexpected(fmt::format("cannot listen on {} (any port)", settings.host));
  } else {
    if (!srv.bind_to_port(settings.host, settings.port)) {
      return std::unexpected(fmt::format("cannot listen on {} port {}", settings.host, settings.port));
    }
    s->port_ = settings.port;
  }
  return s;
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::run() { server_->listen_after_bind(); }

bool HttpServer::running() const { return server_->is_running(); }

void HttpServer::stop() {
  if (server_) server_->stop();
}

}  // namespace hv::server
