/*
 * Checks how a stable 32-character machine identifier is derived. read_identity_sources gathers
 * the machine-id text, node name and processor count under a given root; identity_source_text
 * picks one text from them; machine_id_from hashes it, and machine_id runs the whole chain. Known
 * digests are pinned because a changed derivation would give existing machines new identifiers.
 */
#include "facts/machine_id.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sched.h>

#include "core/hashes.h"
#include "platform/system.h"
#include "support/fixture_root.h"
#include "support/scoped_env.h"

namespace hv {
namespace {

TEST(MachineId, SourceTextTable) {
  struct Case {
    IdentitySources sources;
    const char* text;
  };
  // A machine id that is not blank wins alone, trimmed, and the name and count are ignored.
  // Otherwise the text is name|count|linux, and a missing name still keeps its separator, giving
  // |8|linux.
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
  // A fixed label is put before the text, and the first 32 of the digest's 64 hex digits are kept.
  EXPECT_EQ(id, sha256_hex(std::string_view("zembrik-holvane-machine:abc")).substr(0, 32));
  EXPECT_EQ(id.size(), 32u);
  // Surrounding white space does not change the identifier.
  EXPECT_EQ(machine_id_from({" abc\n", std::nullopt, 4}), id);
}

TEST(MachineId, ReadsMachineIdFileUnderRoot) {
  hv::testing::FixtureRoot root({{"etc/machine-id", "0123456789abcdef0123456789abcdef\n"}});
  // The newline is kept here; trimming happens only when the source text is built.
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

// The fallback is the machine's: the node name and the configured processor
// count, whatever the shell's variables or the process's affinity mask say.
TEST(MachineId, FallbackFromTheMachineItself) {
  hv::testing::FixtureRoot no_machine_id;
  const IdentitySources plain = read_identity_sources(no_machine_id.path());
  EXPECT_EQ(plain.computer_name, platform::node_name());
  EXPECT_EQ(plain.processor_count, platform::configured_processor_count());
  EXPECT_GE(plain.processor_count, 1u);

  // A reader that took the name from the environment would now return one of these values.
  hv::testing::ScopedEnv computer("COMPUTERNAME", "DESK-01");
  hv::testing::ScopedEnv host("HOSTNAME", "elsewhere");
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  // Picks a processor from the allowed set, since processor 0 may be outside it and pinning would
  // then fail.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const IdentitySources pinned = read_identity_sources(no_machine_id.path());
  // The mask would outlast this test, so it is restored before the results are compared.
  sched_setaffinity(0, sizeof all, &all);
  EXPECT_EQ(pinned.computer_name, plain.computer_name);
  EXPECT_EQ(pinned.processor_count, plain.processor_count);
  EXPECT_EQ(machine_id(no_machine_id.path()), machine_id_from(plain));
}

}  // namespace
}  // namespace hv
