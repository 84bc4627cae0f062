#pragma once
// A private PostgreSQL for the store tests: a fresh cluster in a temporary
// folder, listening on a free port of 127.0.0.1 and on a socket in that
// folder, stopped and removed with the object. PostgreSQL refuses to run as
// root, so under root the cluster belongs to the unprivileged user "nobody".

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace hv::testing {

class PostgresInstance {
 public:
  static std::expected<std::unique_ptr<PostgresInstance>, std::string> start();
  ~PostgresInstance();
  PostgresInstance(const PostgresInstance&) = delete;
  PostgresInstance& operator=(const PostgresInstance&) = delete;

  // postgresql://hv@127.0.0.1:PORT/postgres
  std::string url() const;

 private:
  PostgresInstance() = default;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace hv::testing
