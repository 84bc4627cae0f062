#pragma once

#include <expected>
#include <memory>
#include <string>

#include "server/store.h"

namespace hv::server {

// One SQLite file in write-ahead-log mode, every commit synced to disk before
// it returns. One connection serves every thread, one statement at a time.
std::expected<std::unique_ptr<Store>, std::string> open_sqlite_store(const std::string& path,
                                                                     std::chrono::milliseconds timeout = kDefaultStoreTimeout);

}  // namespace hv::server
