#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "server/store.h"

namespace hv::server {

// What stands between the server and its database file, checked before it is
// opened, so that the operator reads what to do rather than SQLite's
// "unable to open database file".
struct DatabaseAccess {
  bool folder_exists = true;
  bool file_exists = false;
  bool folder_writable = true;  // the write-ahead log and its index go beside the file
  bool file_writable = true;
  std::string user;  // whom the server runs as
};
// The message, or nothing when the access is enough.
std::optional<std::string> database_access_problem(const std::string& path, const DatabaseAccess& access);

// One SQLite file in write-ahead-log mode, every commit synced to disk before
// it returns. One connection serves every thread, one statement at a time.
std::expected<std::unique_ptr<Store>, std::string> open_sqlite_store(
    const std::string& path, std::chrono::milliseconds timeout = kDefaultStoreTimeout);

}  // namespace hv::server
