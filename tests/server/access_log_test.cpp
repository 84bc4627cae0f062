#include "server/access_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace hv::server {
namespace {

TEST(AccessLogLine, KeepsEveryFieldOneWord) {
  struct Case {
    const char* what;
    std::string path;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "/runs/abc", "/runs/abc"},
      {"a line break cannot start a forged line", "/x\r\n2027-01-01T00:00:00.000Z 1.2.3.4 GET / 200",
       "/x\\x0d\\x0a2027-01-01T00:00:00.000Z\\x201.2.3.4\\x20GET\\x20/\\x20200"},
      {"a space cannot shift the fields", "/a b", "/a\\x20b"},
      {"the escape itself is escaped", "/a\\x41", "/a\\x5cx41"},
      {"terminal controls and DEL", "/\x1b[31m\x7f", "/\\x1b[31m\\x7f"},
      {"bytes outside ASCII", "/caf\xc3\xa9", "/caf\\xc3\\xa9"},
      {"a NUL", std::string("/a\0b", 4), "/a\\x00b"},
      {"nothing", "", "-"},
      {"cut after 1024 bytes", "/" + std::string(1100, 'a'), "/" + std::string(1023, 'a') + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(escaped_field(c.path), c.written) << c.what;

  EXPECT_EQ(access_log_line({.unix_ms = 1'798'973'193'123,
                             .client = "2001:db8::7",
                             .method = "GET",
                             .path = "/runs/a b",
                             .status = 200,
                             .bytes = 5120,
                             .duration_ms = 3.44}),
            "2027-01-03T10:46:33.123Z 2001:db8::7 GET /runs/a\\x20b 200 5120 3.4\n");
  EXPECT_EQ(access_log_line({.unix_ms = 5, .client = "", .method = "P\nOST", .path = "/", .status = 408}),
            "1970-01-01T00:00:00.005Z - P\\x0aOST / 408 0 0.0\n");
}

TEST(AccessLogFile, IsReopenedUnderItsNameAfterARotation) {
  const auto folder = std::filesystem::temp_directory_path() / ("hv-access-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto path = folder / "access.log";
  auto log = AccessLog::open(path.string());
  ASSERT_TRUE(log) << log.error();
  (*log)->write({.client = "198.51.100.1", .method = "GET", .path = "/first", .status = 200});
  std::filesystem::rename(path, folder / "access.log.1");
  (*log)->write({.client = "198.51.100.1", .method = "GET", .path = "/second", .status = 200});
  ASSERT_TRUE((*log)->reopen());
  (*log)->write({.client = "198.51.100.1", .method = "GET", .path = "/third", .status = 200});
  auto read = [](const std::filesystem::path& p) {
    std::ostringstream text;
    text << std::ifstream(p).rdbuf();
    return text.str();
  };
  const std::string rotated = read(folder / "access.log.1");
  EXPECT_NE(rotated.find("/first"), std::string::npos);
  EXPECT_NE(rotated.find("/second"), std::string::npos);
  EXPECT_EQ(read(path), "1970-01-01T00:00:00.000Z 198.51.100.1 GET /third 200 0 0.0\n");
  // A folder that went away keeps the old file in use, and says why.
  std::filesystem::remove_all(folder);
  auto failed = (*log)->reopen();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot reopen the access log " + path.string() + ": No such file or directory");
  EXPECT_EQ(AccessLog::open((folder / "x" / "a.log").string()).error(),
            "cannot open the access log " + (folder / "x" / "a.log").string() + ": No such file or directory");
  EXPECT_FALSE((*AccessLog::open("off"))->enabled());
}

}  // namespace
}  // namespace hv::server
