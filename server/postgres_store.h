#pragma once

#include <expected>
#include <memory>
#include <string>

#include "server/store.h"

namespace hv::server {

// A PostgreSQL database reached through a small pool of connections, one per
// statement in flight. A connection the server lost is opened again on its
// next use.
std::expected<std::unique_ptr<Store>, std::string> open_postgres_store(
    const std::string& url, size_t connections = 8, std::chrono::milliseconds timeout = kDefaultStoreTimeout);

}  // namespace hv::server
