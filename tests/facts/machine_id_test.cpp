#include "facts/machine_id.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace hv
