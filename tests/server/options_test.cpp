#include "server/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "server/key_file.h"

namespace hv::server {
namespace {

// Eight repeats of six lowercase hexadecimal digits make the required 48 characters; the malformed
// keys are mostly built from it by a single change.
constexpr const char* kKey = "c0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffee";

TEST(KeyFile, TakesOnlyAWellFormedKey) {
  // Blanks around the key are trimmed and nothing else is forgiven: uppercase digits, 47 or 49
  // characters, a "g" at index 5, a space in the middle and an empty text are all refused.
  const std::pair<std::string, bool> cases[] = {
      {kKey, true},
      {std::string(" \t") + kKey + "\n", true},
      {"C0FFEEC0FFEEC0FFEEC0FFEEC0FFEEC0FFEEC0FFEEC0FFEE", false},
      {std::string(kKey).substr(1), false},
      {std::string(kKey) + "0", false},
      {std::string(kKey).replace(5, 1, "g"), false},
      {std::string(kKey).replace(24, 1, " "), false},
      {"", false},
  };
  for (const auto& [text, ok] : cases) {
    auto key = parse_upload_key(text);
    EXPECT_EQ(key.has_value(), ok) << text;
    if (ok) {
      EXPECT_EQ(*key, kKey);
    }
  }
}

// A key file of named keys, one a line; a bare key is the default one.
TEST(KeyRing, NamedKeysOneALine) {
  const std::string other = "0123456789abcdef0123456789abcdef0123456789abcdef";
  auto bare = parse_key_ring(std::string(kKey) + "\n");
  ASSERT_TRUE(bare) << bare.error();
  ASSERT_EQ(bare->size(), 1u);
  EXPECT_EQ((*bare)[0].name, "default");
  EXPECT_EQ((*bare)[0].key, kKey);

  auto named = parse_key_ring("# lab keys\nlab " + std::string(kKey) + "\n\n  partner-1\t" + other + " revoked\n");
  ASSERT_TRUE(named) << named.error();
  ASSERT_EQ(named->size(), 2u);
  EXPECT_EQ((*named)[0].name, "lab");
  EXPECT_FALSE((*named)[0].revoked);
  EXPECT_EQ((*named)[1].name, "partner-1");
  EXPECT_EQ((*named)[1].key, other);
  EXPECT_TRUE((*named)[1].revoked);

  const std::pair<std::string, std::string> refused[] = {
      {"lab " + std::string(kKey) + "\nlab " + other, "line 2: the name lab is given twice"},
      {"lab " + std::string(kKey) + "\nbis " + kKey, "line 2: its key is that of lab again"},
      {"lab " + std::string(kKey) + " withdrawn", "line 1: it is not NAME KEY or NAME KEY revoked"},
      {"l@b " + std::string(kKey), "line 1: its name is not 1 to 32 letters, digits, '.', '_' or '-'"},
      {"lab C0FFEE", "line 1: it does not hold a key of 48 lowercase hexadecimal characters"},
      {"# only a comment\n", "it does not hold a key of 48 lowercase hexadecimal characters"},
  };
  for (const auto& [text, error] : refused) {
    auto ring = parse_key_ring(text);
    ASSERT_FALSE(ring) << text;
    EXPECT_EQ(ring.error(), error);
    EXPECT_EQ(ring.error().find(kKey), std::string::npos) << "a message never shows a key";
  }

  KeyRing ring = *named;
  ASSERT_TRUE(revoke_keys(ring, "lab, "));
  EXPECT_TRUE(ring[0].revoked);
  EXPECT_EQ(revoke_keys(ring, "lab,nobody").error(), "--revoked-keys: the key file has no key named nobody");
}

class KeyFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so it needs a writable string, and t holds the real
    // folder name only after the call.
    std::string t = (std::filesystem::temp_directory_path() / "hv-key-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(t.data()));
    dir_ = t;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The temporary stream closes at the end of its own statement, before chmod runs. chmod sets the
  // mode exactly, whereas the mode at creation depends on the umask.
  std::string write(const std::string& text, mode_t mode) {
    const std::string path = (dir_ / "upload.key").string();
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(KeyFileOnDisk, OnlyItsOwnerMayReadIt) {
  struct Case {
    mode_t mode;
    bool ok;
  };
  // The owner's bits may vary, but a single bit for anyone else is enough for a refusal: 0640 lets
  // the group read, 0604 lets others read and 0620 lets the group write.
  for (const Case c : {Case{0600, true}, Case{0400, true}, Case{0700, true}, Case{0640, false}, Case{0604, false},
                       Case{0620, false}}) {
    const std::string path = write(std::string(kKey) + "\n", c.mode);
    auto key = read_key_file(path);
    EXPECT_EQ(key.has_value(), c.ok) << std::oct << c.mode;
    if (!c.ok) {
      EXPECT_NE(key.error().find("other users can read or change it"), std::string::npos) << key.error();
      EXPECT_NE(key.error().find("chmod 600"), std::string::npos);
    }
  }
}

TEST_F(KeyFileOnDisk, RefusalsNeverShowTheContent) {
  const std::string wrong = "C0FFEEC0FFEEC0FFEEC0FFEEC0FFEEC0FFEEC0FFEEC0FFEE";
  auto key = read_key_file(write(wrong, 0600));
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "cannot use the key file " + (dir_ / "upload.key").string() +
                             ": it does not hold a key of 48 lowercase hexadecimal characters");
  // Still catches a leaked key should the exact wording compared above ever change.
  EXPECT_EQ(key.error().find(wrong), std::string::npos);

  // All 8000 characters are valid hexadecimal digits, so only the length is wrong here. The next
  // call passes a folder in place of a file.
  EXPECT_FALSE(read_key_file(write(std::string(8000, 'a'), 0600)));
  EXPECT_FALSE(read_key_file(dir_));
  auto missing = read_key_file(dir_ / "absent.key");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file"), std::string::npos);
}

TEST(ServerOptions, CommandLines) {
  const std::vector<std::string> base = {"--listen", "127.0.0.1:8443", "--key-file", "k", "--database",
                                         "sqlite:r.db", "--public-url", "https://results.example.org/"};
  auto ok = parse_server_options(base);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->host, "127.0.0.1");
  EXPECT_EQ(ok->port, 8443);
  EXPECT_EQ(ok->public_url, "https://results.example.org");
  EXPECT_EQ(ok->min_run_seconds, 180u);
  EXPECT_TRUE(ok->tls_cert.empty());

  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return parse_server_options(args);
  };
  auto tls = with({"--tls-cert", "c.pem", "--tls-key", "k.pem", "--min-run-seconds", "0"});
  ASSERT_TRUE(tls) << tls.error();
  EXPECT_EQ(tls->tls_cert, "c.pem");
  EXPECT_EQ(tls->min_run_seconds, 0u);
  auto limits = with({"--min-run-seconds", "10800", "--seeds-per-address", "2", "--drain-seconds", "0"});
  ASSERT_TRUE(limits) << limits.error();
  EXPECT_EQ(limits->min_run_seconds, 10800u);
  EXPECT_EQ(limits->seeds_per_address, 2u);
  EXPECT_EQ(limits->drain_seconds, 0u);
  EXPECT_EQ(limits->seeds_per_machine, 10u);
  auto production = with({"--trusted-proxy", "127.0.0.1,::1", "--access-log", "off", "--metrics-listen", "[::1]:9100",
                          "--store-timeout-seconds", "5", "--tls-cert", "c.pem", "--tls-key", "k.pem",
                          "--tls-priorities", "SECURE256"});
  ASSERT_TRUE(production) << production.error();
  EXPECT_EQ(production->trusted_proxies.size(), 2u);
  EXPECT_EQ(production->access_log, "off");
  EXPECT_EQ(production->metrics_listen, (std::pair<std::string, int>("::1", 9100)));
  EXPECT_EQ(production->store_timeout_seconds, 5u);
  EXPECT_EQ(production->tls_priorities, "SECURE256");
  EXPECT_TRUE(ok->access_log.empty()) << "standard error by default";
  EXPECT_FALSE(ok->metrics_listen);
  EXPECT_EQ(with({"--revoked-keys", "partner,old-lab"}).value().revoked_keys, "partner,old-lab");
  EXPECT_EQ(ok->revoked_keys, "");

  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together"},
      {{"--listen", "0.0.0.0:1"}, "--listen is given twice"},
      {{"--verbose"}, "unknown argument \"--verbose\" (see --help)"},
      {{"--tls-key"}, "--tls-key needs a value"},
      {{"--min-run-seconds", "3m"}, "--min-run-seconds wants a whole number, not \"3m\""},
      {{"--min-run-seconds", "-1"}, "--min-run-seconds wants a whole number, not \"-1\""},
      // Past the seeds' lifetime no upload could ever be accepted; past
      // INT64_MAX the value used to wrap negative and accept any run at once.
      {{"--min-run-seconds", "10801"},
       "--min-run-seconds must be between 0 and 10800 (the seeds' lifetime), not 10801"},
      {{"--min-run-seconds", "18446744073709551615"},
       "--min-run-seconds must be between 0 and 10800 (the seeds' lifetime), not 18446744073709551615"},
      {{"--min-run-seconds", "18446744073709551616"},
       "--min-run-seconds must be between 0 and 10800 (the seeds' lifetime), not 18446744073709551616"},
      {{"--seeds-per-address", "0"}, "--seeds-per-address must be between 1 and 1000000, not 0"},
      {{"--head-bytes", "100"}, "--head-bytes must be between 4096 and 1048576, not 100"},
      {{"--max-connections", "8", "--connections-per-address", "9"},
       "--connections-per-address cannot be more than --max-connections"},
      {{"--max-connections", "2", "--connections-per-address", "2", "--threads", "3"},
       "--threads cannot be more than --max-connections"},
      {{"--trusted-proxy", "nginx.local"},
       "--trusted-proxy wants addresses or networks separated by commas, such as 127.0.0.1,10.0.0.0/8,::1, not "
       "\"nginx.local\""},
      {{"--access-log", ""}, "--access-log wants a file, or off"},
      {{"--metrics-listen", "9100"}, "--metrics-listen wants ADDRESS:PORT, not \"9100\""},
      {{"--tls-priorities", "NORMAL"}, "--tls-priorities needs --tls-cert and --tls-key"},
      {{"--store-timeout-seconds", "0"}, "--store-timeout-seconds must be between 1 and 600, not 0"},
  };
  for (const auto& [extra, message] : refused) {
    auto r = with(extra);
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error(), message);
  }
  auto missing = parse_server_options({"--listen", "127.0.0.1:1"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "--key-file is required (see --help)");
  // Help wins over everything else on the line.
  EXPECT_TRUE(parse_server_options({"--listen", "--help"})->help);
  EXPECT_TRUE(parse_server_options({"--verbose", "-h"})->help);
}

TEST(ServerOptions, ListenAddresses) {
  // Port 0 is accepted, and an IPv6 host loses its brackets in the result.
  const std::tuple<std::string, std::string, int> good[] = {
      {"127.0.0.1:80", "127.0.0.1", 80}, {"0.0.0.0:0", "0.0.0.0", 0}, {"[::1]:8080", "::1", 8080},
      {"results.lab:443", "results.lab", 443}};
  for (const auto& [text, host, port] : good) {
    auto a = parse_listen_address(text);
    ASSERT_TRUE(a) << text;
    EXPECT_EQ(a->first, host);
    EXPECT_EQ(a->second, port);
  }
  // An IPv6 address without brackets is refused because its last colon could belong to the
  // address; 65536 is one past the largest port.
  for (const char* text : {"8080", ":8080", "::1:8080", "[::1]", "host:", "host:65536", "host:-1", "host:80x"}) {
    EXPECT_FALSE(parse_listen_address(text)) << text;
  }
}

TEST(ServerOptions, PublicUrls) {
  // Both slashes at the end go, while the port and the path stay.
  EXPECT_EQ(parse_public_url("https://results.lab.example:8443/zembrik//").value(),
            "https://results.lab.example:8443/zembrik");
  EXPECT_EQ(parse_public_url("http://127.0.0.1:8080").value(), "http://127.0.0.1:8080");
  // Refused in turn: no scheme, a foreign scheme, an empty host twice, a blank, a query, a
  // fragment, markup characters and a user name.
  for (const char* text : {"results.example.org", "ftp://x", "https://", "https:///runs", "https://a b",
                           "https://x/?q=1", "https://x/#f", "https://x/\"><script>", "https://user@x"}) {
    EXPECT_FALSE(parse_public_url(text)) << text;
  }
}

}  // namespace
}  // namespace hv::server
