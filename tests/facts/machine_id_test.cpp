#include "facts/machine_id.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/hashes.h"
#include "support/fixture_root.h"

namespace hv {
namespace {

TEST(MachineId, SourceTextTable) {
  struct Case {
    IdentitySources sources;
    const char* text;
  };
  const Case cases[] = {
      {{"  4c4c4544-0042-3510-8052-b4c04f4e3732 \n", "DESK-01", 8}, "4c4c4544-0042-3510-8052-b4c04f4e3732"},
      {{std::nullopt, "DESK-01", 8}, "DESK-01|8|linux"},
      {{"   \n", "DESK-01", 8}, "DESK-01|8|linux"},
      {{std::nullopt, std::nullopt, 8}, "|8|linux"},
      {{std::nullopt, "", 2}, "|2|linux"},
  };
  for (const auto& c : cases) EXPECT_EQ(identity_source_text(c.sources), c.text);
}

TEST(MachineId, FirstHalfOfTheLabelDigest) {
  IdentitySources s{"abc", std::nullopt, 4};
  const std::string id = machine_id_from(s);
  EXPECT_EQ(id, sha256_hex(std::string_view("zembrik-holvane-machine:abc")).substr(0, 32));
  EXPECT_EQ(id.size(), 32u);
  // Surrounding white space does not change the identifier.
  EXPECT_EQ(machine_id_from({" abc\n", std::nullopt, 4}), id);
}

TEST(MachineId, ReadsMachineIdFileUnderRoot) {
  hv::testing::FixtureRoot root({{"etc/machine-id", "0123456789abcdef0123456789abcdef\n"}});
  EXPECT_EQ(read_identity_sources(root.path()).machine_guid, "0123456789abcdef0123456789abcdef\n");
  hv::testing::FixtureRoot dbus({{"var/lib/dbus/machine-id", "feed\n"}});
  EXPECT_EQ(read_identity_sources(dbus.path()).machine_guid, "feed\n");
  hv::testing::FixtureRoot none;
  EXPECT_FALSE(read_identity_sources(none.path()).machine_guid.has_value());
  EXPECT_EQ(machine_id(none.path()).size(), 32u);
}

TEST(MachineId, KnownIdentifiers) {
  // Digests computed independently of the program.
  EXPECT_EQ(machine_id_from({std::nullopt, "DESK-01", 8}), "ffbf0c5d63471d789c1d5c3f074031dd");
  EXPECT_EQ(machine_id_from({" 4c4c4544-0042-3510-8052-b4c04f4e3732 ", std::nullopt, 8}),
            "6bb218dd0afbc5c431209306efebdeef");
}

// Restores the two name variables after each case.
class NameVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"COMPUTERNAME", "HOSTNAME"}) {
      if (const char* v = std::getenv(n)) saved_[n] = v;
      unsetenv(n);
    }
  }
  void TearDown() override {
    for (const char* n : {"COMPUTERNAME", "HOSTNAME"}) {
      unsetenv(n);
      if (auto it = saved_.find(n); it != saved_.end()) setenv(n, it->second.c_str(), 1);
    }
  }

 private:
  std::map<std::string, std::string> saved_;
};

TEST_F(NameVariables, ComputerNameThenHostName) {
  struct Case {
    const char* computer;  // nullptr: not set
    const char* host;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"DESK-01", "other", "DESK-01"},
      {nullptr, "laptop", "laptop"},
      {"", "laptop", ""},               // set but empty ends the search
      {"DESK-\xC0\xAF", "laptop", "laptop"},  // not valid Unicode: skipped
      {nullptr, nullptr, std::nullopt},
  };
  hv::testing::FixtureRoot no_machine_id;
  for (const auto& c : cases) {
    unsetenv("COMPUTERNAME");
    unsetenv("HOSTNAME");
    if (c.computer) setenv("COMPUTERNAME", c.computer, 1);
    if (c.host) setenv("HOSTNAME", c.host, 1);
    IdentitySources s = read_identity_sources(no_machine_id.path());
    EXPECT_EQ(s.computer_name, c.name) << (c.computer ? c.computer : "(unset)");
    EXPECT_EQ(identity_source_text(s), fmt::format("{}|{}|linux", c.name.value_or(""), s.processor_count));
  }
}

}  // namespace
}  // namespace hv
