/*
 * Checks how raw SMBIOS bytes, the kernel's DMI text files and udev's memory properties turn into
 * firmware and memory facts. The parse tests build tables in memory and hand them straight to
 * parse_smbios, while the ReadSmbios tests lay files under a fixture root and check which source
 * wins: the table first, then the system copies. Many expected values rest on the defaults of the
 * table builders, so a change to those moves expectations here. The trace tests depend on
 * HV_RAM_DEBUG, which belongs to the whole process and has to be set before the call under test.
 */
#include "facts/smbios.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

#include "core/diagnostics.h"
#include "facts/smbios_tables.h"
#include "support/fixture_root.h"

namespace hv {
namespace {

using namespace hv::testing;

std::optional<Smbios> parse(const Bytes& b) { return parse_smbios(b); }

// Copies the whole byte range, so zero bytes inside a table reach the fixture file; a C string
// would end at the first one.
std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Sets HV_RAM_DEBUG (or removes it) for one test and collects the trace lines.
class TraceCapture {
 public:
  // The sink is installed whichever way the flag goes, so empty lines after a run with false show
  // that nothing was written, not that nobody listened. Captures must not overlap, because the
  // first destructor to run would switch the trace off for the other.
  explicit TraceCapture(bool on) : sink_([this](std::string_view l) { lines.emplace_back(l); }) {
    if (on) {
      // An empty value is enough, since it is the variable's presence that switches the trace on.
      setenv("HV_RAM_DEBUG", "", 1);
    } else {
      unsetenv("HV_RAM_DEBUG");
    }
  }
  ~TraceCapture() { unsetenv("HV_RAM_DEBUG"); }
  // Declared before sink_, whose callback appends here. Members are built in this order and
  // destroyed in reverse, so the vector is alive for as long as the sink is.
  std::vector<std::string> lines;

 private:
  ScopedDiagnosticSink sink_;
};

TEST(Smbios, DesktopTableGivesEveryField) {
  auto s = parse(desktop_table());
  ASSERT_TRUE(s);
  const Firmware& f = s->firmware;
  EXPECT_EQ(f.bios_vendor, "American Megatrends Inc.");
  EXPECT_EQ(f.bios_version, "1.2");
  EXPECT_EQ(f.bios_date, "01/02/2024");
  EXPECT_EQ(f.system_vendor, "ACME");
  EXPECT_EQ(f.system_name, "Tower 9");
  EXPECT_EQ(f.board_vendor, "ACME");
  EXPECT_EQ(f.board_name, "X570 PRO");
  EXPECT_EQ(f.cpu_max_mhz, 5000u);
  EXPECT_EQ(f.cpu_boot_mhz, 3600u);
  ASSERT_TRUE(s->ram);
  EXPECT_EQ(s->ram->kind, "DDR5");
  // Rated and configured speed differ, as do the maximum and boot clocks above, so a parser that
  // swapped either pair would fail here.
  EXPECT_EQ(s->ram->speed_mtps, 4800u);
  EXPECT_EQ(s->ram->configured_mtps, 6000u);
  EXPECT_EQ(s->ram->modules, 2u);
  EXPECT_EQ(s->ram->channels, 2u);
  EXPECT_EQ(s->ram->capacity_gb, 32u);
  EXPECT_EQ(s->source, SmbiosSource::Table);
}

TEST(Smbios, StartOffsets) {
  const Bytes table = desktop_table();
  auto plain = parse(table);
  ASSERT_TRUE(plain);
  // The service's header reads as a structure of length 3 (the major
  // version), so the walk at 0 finds nothing and the one at 8 succeeds.
  auto header = parse(with_windows_header(table));
  ASSERT_TRUE(header);
  EXPECT_EQ(describe(*header), describe(*plain));
  auto dump = parse(with_entry_point(table));
  ASSERT_TRUE(dump);
  EXPECT_EQ(describe(*dump), describe(*plain));
  // An SMBIOS 2 anchor counts too, and the entry point itself is never
  // mistaken for structures.
  Bytes sm2 = with_entry_point(table);
  // Bytes 3 and 4 are where the two anchors differ: _SM3_ becomes _SM_ followed by some other
  // byte.
  sm2[3] = '_';
  sm2[4] = 0x1F;
  EXPECT_TRUE(parse(sm2));

  // With the anchor the structures are looked for behind the entry point first.
  Bytes anchored = concat({Bytes{'_', 'S', 'M', '3', '_'}, Bytes(27, 0), baseboard("Second", "Board")});
  // The 5 anchor characters and 27 zero bytes put the board at offset 32, so getting its vendor
  // back shows that the walk started there.
  EXPECT_EQ(parse(anchored)->firmware.board_vendor, "Second");
}

TEST(Smbios, WalkOverHostileTables) {
  const Bytes board = baseboard("ACME", "B650");
  Bytes no_terminator = baseboard("ACME", "B650");
  no_terminator.resize(no_terminator.size() - 2);  // drop the last string's zero and the set's zero
  Bytes truncated_board = board;
  // The board declares 15 formatted bytes, so keeping 10 cuts it inside that area, before its
  // strings.
  truncated_board.resize(10);
  Bytes short_length = board;
  // The structure header alone takes 4 bytes, so a length of 3 cannot be true, and stepping by it
  // would land inside the same header.
  short_length[1] = 3;
  Bytes overlong = board;
  // The board has 26 bytes in all: 15 formatted, 5 for each string with its zero, and the zero
  // that closes the set. A length of 200 runs past them.
  overlong[1] = 200;
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::string> board_name;  // absent: no result
  };
  // A bad structure ends the walk but does not discard what was read before it. An absent name and
  // an empty one differ: a board with one string and index 9 is still a result, with an empty
  // name. The UTF-8 literals are split after \xFF and \xBD because a hex escape would swallow the
  // digits 650, and the cut-off sequence E2 82 becomes one replacement character, not two.
  const Case cases[] = {
      {"empty buffer", {}, std::nullopt},
      {"three bytes", {2, 4, 0}, std::nullopt},
      {"end of table only", end_of_table(), std::nullopt},
      {"structures after the end marker are not read", concat({end_of_table(), board}), std::nullopt},
      {"length byte below 4", short_length, std::nullopt},
      {"length past the end", overlong, std::nullopt},
      {"formatted area cut short", truncated_board, std::nullopt},
      {"walk keeps what came before a bad length", concat({board, Bytes{2, 2, 0, 0, 0, 0}}), "B650"},
      {"walk keeps what came before a truncated structure", concat({board, Bytes{17, 40, 0, 0, 1}}), "B650"},
      {"string set without terminator at the end", no_terminator, "B650"},
      {"board shorter than 6 bytes is ignored", SmbiosStructure(2, 5).text(4, "x").bytes(), std::nullopt},
      {"string index past the strings", SmbiosStructure(2, 8).text(4, "ACME").u8(5, 9).bytes(), ""},
      {"texts are trimmed", baseboard("ACME", " \t B650 \xC2\xA0"), "B650"},
      {"invalid UTF-8 is replaced", baseboard("ACME", "B\xFF" "650\xE2\x82"), "B\xEF\xBF\xBD" "650\xEF\xBF\xBD"},
      {"a later structure overwrites", concat({baseboard("A", "First"), board}), "B650"},
      {"one zero ends an empty string set at the end", Bytes{2, 6, 0, 0, 0, 0, 0}, ""},
  };
  for (const auto& c : cases) {
    auto s = parse(c.bytes);
    // This has to be an ASSERT: after a mere EXPECT, an unexpected result would go on to
    // dereference the absent expected name.
    ASSERT_EQ(s.has_value(), c.board_name.has_value()) << c.name;
    if (s) {
      EXPECT_EQ(s->firmware.board_name, *c.board_name) << c.name;
    }
  }
}

TEST(Smbios, MinimumLengthsPerType) {
  // Structures shorter than their fields are passed over, so they give no
  // identity and the walk yields nothing.
  EXPECT_FALSE(parse(SmbiosStructure(0, 8).text(4, "AMI").bytes()));
  EXPECT_FALSE(parse(SmbiosStructure(1, 5).text(4, "ACME").bytes()));
  // The clocks are two-byte words at 0x14 and 0x16, so the second ends at offset 23 and both need
  // 24 bytes. With 23 the structure gives nothing, not even the maximum at 0x14, which would fit;
  // the last check has exactly 24.
  EXPECT_FALSE(parse(SmbiosStructure(4, 23).u16(0x14, 4000).bytes()));
  EXPECT_FALSE(parse(memory_device({.length = 20})));
  // This one is not short: it has 32 bytes and a text, but type 3 is a type that gives no facts.
  EXPECT_FALSE(parse(SmbiosStructure(3, 0x20).text(4, "Chassis").bytes()));
  EXPECT_EQ(parse(SmbiosStructure(4, 24).u16(0x14, 4000).u16(0x16, 4100).bytes())->firmware.cpu_boot_mhz, 4100u);
}

TEST(Smbios, StructureCap) {
  Bytes many;
  for (int i = 1; i <= 600; ++i) {
    Bytes b = baseboard("ACME", "Board " + std::to_string(i));
    many.insert(many.end(), b.begin(), b.end());
  }
  // A later board overwrites an earlier one, so the surviving name tells which structure was read
  // last: number 512 of 600.
  EXPECT_EQ(parse(many)->firmware.board_name, "Board 512");
}

// Each case is a list of devices and the summary expected from them. A speed of 0 means unknown.
// Length 22 holds half of the rated speed word and 23 all of it; a device whose configured speed
// is missing or 0xFFFF takes the rated one.
TEST(Smbios, MemoryDevices) {
  struct Case {
    const char* name;
    // Fields a case leaves out keep the Dimm defaults, which give a 16 GB DDR5 device rated at
    // 4800 and configured at 6000.
    std::vector<Dimm> dimms;
    // The values run kind, rated speed, configured speed, modules, channels, capacity in GB.
    std::optional<RamInfo> ram;
  };
  // Sizes are in megabytes and cut to whole GB, so 1536 gives 1. The size word 0x7FFF defers to
  // the extended size, whose top bit is dropped: 0x80004000 is 16384 MB, or 16 GB. Without room
  // for that field the word itself counts, and 32767 MB gives 31. A lone module makes one channel,
  // while several that name no channel give 0.
  const Case cases[] = {
      {"length 21: no speeds", {{.length = 21}}, RamInfo{"DDR5", 0, 0, 1, 1, 16}},
      {"length 22: no speeds", {{.length = 22}}, RamInfo{"DDR5", 0, 0, 1, 1, 16}},
      {"length 23: rated speed is configured speed", {{.length = 23}}, RamInfo{"DDR5", 4800, 4800, 1, 1, 16}},
      {"length 33: no configured word", {{.length = 33}}, RamInfo{"DDR5", 4800, 4800, 1, 1, 16}},
      {"configured word unknown", {{.configured = 0xFFFF}}, RamInfo{"DDR5", 4800, 4800, 1, 1, 16}},
      {"rated speed unknown", {{.speed = 0xFFFF, .configured = 0xFFFF}}, RamInfo{"DDR5", 0, 0, 1, 1, 16}},
      {"extended size", {{.size_word = 0x7FFF, .extended_mb = 0x8000'4000u, .length = 40}},
       RamInfo{"DDR5", 4800, 6000, 1, 1, 16}},
      {"0x7FFF without room for the extended size", {{.size_word = 0x7FFF, .length = 28}},
       RamInfo{"DDR5", 4800, 4800, 1, 1, 31}},
      {"unknown size is not installed", {{.size_word = 0xFFFF}}, std::nullopt},
      {"empty slot", {{.size_word = 0}, {.size_word = 1536}}, RamInfo{"DDR5", 4800, 6000, 1, 1, 1}},
      {"sizes add up", {{.size_word = 16384, .device_locator = "A"}, {.size_word = 8192, .device_locator = "B"}},
       RamInfo{"DDR5", 4800, 6000, 2, 0, 24}},
      {"kind of the first named type", {{.type = 0x02}, {.type = 0x22}}, RamInfo{"DDR5", 4800, 6000, 2, 0, 32}},
      {"first named type wins", {{.type = 0x1E}, {.type = 0x22}}, RamInfo{"LPDDR4", 4800, 6000, 2, 0, 32}},
      {"no named type", {{.type = 0x01}}, RamInfo{"", 4800, 6000, 1, 1, 16}},
      {"fastest device", {{.speed = 4800, .configured = 4800}, {.speed = 5600, .configured = 5200}},
       RamInfo{"DDR5", 5600, 5200, 2, 0, 32}},
      {"two channels", {{.device_locator = "ChannelA-DIMM0"}, {.device_locator = "ChannelB-DIMM0"}},
       RamInfo{"DDR5", 4800, 6000, 2, 2, 32}},
      {"one id shared", {{.device_locator = "DIMM0"}, {.device_locator = "DIMM0"}}, RamInfo{"DDR5", 4800, 6000, 2, 0, 32}},
      {"bank locator when the device locator names none",
       {{.device_locator = "DIMM 0", .bank_locator = "P0 CHANNEL A"},
        {.device_locator = "DIMM 1", .bank_locator = "P0 CHANNEL B"},
        {.device_locator = "DIMM 2", .bank_locator = "P0 CHANNEL C"}},
       RamInfo{"DDR5", 4800, 6000, 3, 3, 48}},
  };
  for (const auto& c : cases) {
    Bytes table;
    for (const Dimm& d : c.dimms) table = concat({table, memory_device(d)});
    auto s = parse(table);
    if (!c.ram) {
      EXPECT_FALSE(s) << c.name;
      continue;
    }
    ASSERT_TRUE(s && s->ram) << c.name;
    const RamInfo& r = *s->ram;
    EXPECT_EQ(r.kind, c.ram->kind) << c.name;
    EXPECT_EQ(r.speed_mtps, c.ram->speed_mtps) << c.name;
    EXPECT_EQ(r.configured_mtps, c.ram->configured_mtps) << c.name;
    EXPECT_EQ(r.modules, c.ram->modules) << c.name;
    EXPECT_EQ(r.channels, c.ram->channels) << c.name;
    EXPECT_EQ(r.capacity_gb, c.ram->capacity_gb) << c.name;
  }
}

TEST(Smbios, FirmwareWithoutMemory) {
  auto s = parse(concat({bios("AMI", "F12", ""), baseboard("ACME", "B650"), end_of_table()}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->firmware.bios_version, "F12");
  EXPECT_EQ(s->firmware.bios_date, "");
  // Without memory devices ram stays unset, so callers can tell no information from a summary full
  // of zeros.
  EXPECT_FALSE(s->ram);
}

TEST(MemoryChannelId, Examples) {
  struct Case {
    const char* locator;
    std::optional<char> id;
  };
  // A letter or digit counts after "channel", with separators skipped and the letter put in upper
  // case: "channel_-c" gives C. After "DIMM_" a letter counts, but the digit in "DIMM0" is a slot
  // number and names no channel. In "Channel #1 DIMM_B" the # blocks the first rule, so the second
  // gives B.
  const Case cases[] = {
      {"ChannelA-DIMM0", 'A'}, {"Controller0-ChannelB-DIMM1", 'B'}, {"CHANNEL 1", '1'}, {"DIMM_A2", 'A'},
      {"DIMM0", std::nullopt}, {"BANK 0", std::nullopt},        {"channel", std::nullopt}, {"channel_-c", 'C'},
      {"Channel #1 DIMM_B", 'B'}, {"", std::nullopt},           {"DIMM", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_channel_id(c.locator), c.id) << c.locator;
}

TEST(Smbios, TraceLinesWhenSwitchedOn) {
  Bytes table;
  for (int i = 0; i < 30; ++i) table = concat({table, baseboard("ACME", "B" + std::to_string(i))});
  {
    TraceCapture trace(true);
    ASSERT_TRUE(parse(table));
    // Thirty boards give 24 lines, so the limit is on the trace, and parse_smbios adds no summary
    // of its own; the byte count and the parsed line appear when read_smbios runs.
    ASSERT_EQ(trace.lines.size(), 24u);  // the first 24 structures of the walk
    EXPECT_EQ(trace.lines[0], "[smbios]   struct at 0: type 2 len 15");
    // The first board takes 15 formatted bytes, 5 for "ACME", 3 for "B0" and 1 closing zero, which
    // puts the second at 24.
    EXPECT_EQ(trace.lines[1], "[smbios]   struct at 24: type 2 len 15");
  }
  {
    TraceCapture trace(false);
    ASSERT_TRUE(parse(table));
    EXPECT_TRUE(trace.lines.empty());
  }
}

TEST(ReadSmbios, TableUnderRoot) {
  // The two sources disagree on the board name, so the name that comes back tells which one was
  // used.
  FixtureRoot root({{"sys/firmware/dmi/tables/DMI", as_text(desktop_table())},
                    {"sys/class/dmi/id/board_name", "Not used\n"}});
  TraceCapture trace(true);
  auto s = read_smbios(root.path());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->source, SmbiosSource::Table);
  EXPECT_EQ(s->firmware.board_name, "X570 PRO");
  ASSERT_TRUE(s->ram);
  EXPECT_EQ(trace.lines.front(), fmt::format("[smbios] {} bytes", desktop_table().size()));
  EXPECT_EQ(trace.lines.back(), "[smbios] parsed " + describe(*s));
  EXPECT_TRUE(trace.lines.back().find("board_name: \"X570 PRO\"") != std::string::npos);
}

TEST(ReadSmbios, FirmwareStringsWhenTheTableCannotBeRead) {
  FixtureRoot vm({{"sys/class/dmi/id/sys_vendor", "QEMU\n"},
                  {"sys/class/dmi/id/product_name", "Standard PC (Q35 + ICH9, 2009)\n"},
                  {"sys/class/dmi/id/bios_version", "1.16.2-debian\n"},
                  {"sys/class/dmi/id/board_name", "B\xFF\n"}});
  TraceCapture trace(true);
  auto s = read_smbios(vm.path());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->source, SmbiosSource::SystemCopies);
  EXPECT_EQ(s->firmware.system_vendor, "QEMU");
  EXPECT_EQ(s->firmware.bios_version, "1.16.2-debian");
  // The stray byte becomes U+FFFD and the file's newline is gone, the same cleaning the table's
  // texts get.
  EXPECT_EQ(s->firmware.board_name, "B\xEF\xBF\xBD");
  EXPECT_EQ(s->firmware.cpu_max_mhz, 0u);
  EXPECT_FALSE(s->ram);
  // The trace names the system path without the fixture root, so the expected text does not depend
  // on where the fixture lies.
  EXPECT_EQ(trace.lines.front(), "[smbios] /sys/firmware/dmi/tables/DMI read returned nothing");

  // A table with nothing usable falls back the same way.
  vm.write("sys/firmware/dmi/tables/DMI", as_text(end_of_table()));
  EXPECT_EQ(read_smbios(vm.path())->source, SmbiosSource::SystemCopies);
}

TEST(UdevMemory, SameRulesAsTheTable) {
  auto two = parse_udev_memory(kUdevTwoDdr4);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->kind, "DDR4");
  EXPECT_EQ(two->speed_mtps, 3200u);
  EXPECT_EQ(two->configured_mtps, 2933u);
  EXPECT_EQ(two->modules, 2u);
  EXPECT_EQ(two->channels, 2u);  // from the bank locators: "DIMM 1" names no channel
  EXPECT_EQ(two->capacity_gb, 32u);

  struct Case {
    const char* name;
    const char* entry;
    RamInfo ram;  // compared field by field; modules 0 means no result
  };
  // Sizes are in bytes here: 8589934592 is 8 GB, and 1610612736 is 1536 MB, which is cut to 1.
  // Device numbers need not start at 0, but a key without a number, such as MEMORY_DEVICE_SIZE, is
  // no device. The speed 99999999999 does not fit in 32 bits and counts as unknown, like "fast". A
  // device of type "Other" still counts as a module; the kind comes from the next one.
  const Case cases[] = {
      {"no configured speed: the rated one",
       "E:MEMORY_DEVICE_0_SIZE=8589934592\nE:MEMORY_DEVICE_0_TYPE=DDR5\nE:MEMORY_DEVICE_0_SPEED_MTS=4800\n",
       {"DDR5", 4800, 4800, 1, 1, 8}},
      {"a type without a name in the table",
       "E:MEMORY_DEVICE_0_SIZE=8589934592\nE:MEMORY_DEVICE_0_TYPE=Other\n"
       "E:MEMORY_DEVICE_1_SIZE=8589934592\nE:MEMORY_DEVICE_1_TYPE=LPDDR5\n",
       {"LPDDR5", 0, 0, 2, 0, 16}},
      {"sizes add up in megabytes before the GiB cut",
       "E:MEMORY_DEVICE_0_SIZE=1610612736\n", {"", 0, 0, 1, 1, 1}},
      {"the property form of udevadm",
       "E: MEMORY_DEVICE_5_SIZE=4294967296\nE: MEMORY_DEVICE_5_TYPE=DDR3\n", {"DDR3", 0, 0, 1, 1, 4}},
      {"unreadable numbers count as unknown",
       "E:MEMORY_DEVICE_0_SIZE=8589934592\nE:MEMORY_DEVICE_0_SPEED_MTS=fast\n"
       "E:MEMORY_DEVICE_0_CONFIGURED_SPEED_MTS=99999999999\n",
       {"", 0, 0, 1, 1, 8}},
      {"only empty slots", "E:MEMORY_DEVICE_0_PRESENT=0\nE:MEMORY_DEVICE_1_SIZE=0\n", {}},
      {"a size that is not a number", "E:MEMORY_DEVICE_0_SIZE=16 GB\n", {}},
      {"no memory devices", "E:MEMORY_ARRAY_NUM_DEVICES=2\nE:MEMORY_DEVICE_SIZE=1\n", {}},
  };
  for (const Case& c : cases) {
    auto r = parse_udev_memory(c.entry);
    if (c.ram.modules == 0) {
      EXPECT_FALSE(r) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->kind, c.ram.kind) << c.name;
    EXPECT_EQ(r->speed_mtps, c.ram.speed_mtps) << c.name;
    EXPECT_EQ(r->configured_mtps, c.ram.configured_mtps) << c.name;
    EXPECT_EQ(r->modules, c.ram.modules) << c.name;
    EXPECT_EQ(r->channels, c.ram.channels) << c.name;
    EXPECT_EQ(r->capacity_gb, c.ram.capacity_gb) << c.name;
  }
}

TEST(ReadSmbios, UdevMemoryDevicesWhenTheTableCannotBeRead) {
  FixtureRoot laptop({{"sys/class/dmi/id/board_vendor", "LENOVO\n"},
                      {"sys/class/dmi/id/board_name", "21CB\n"},
                      {"run/udev/data/+dmi:id", kUdevTwoDdr4}});
  auto s = read_smbios(laptop.path());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->source, SmbiosSource::SystemCopies);
  EXPECT_EQ(s->firmware.board_vendor, "LENOVO");
  ASSERT_TRUE(s->ram);
  // The board texts and the memory come from different files but are joined in one result.
  EXPECT_EQ(s->ram->capacity_gb, 32u);

  // The table, when it can be read, wins over udev's copy.
  laptop.write("sys/firmware/dmi/tables/DMI", as_text(desktop_table()));
  // The same root is read again after the table was added, so a result remembered from the first
  // call would fail here.
  s = read_smbios(laptop.path());
  EXPECT_EQ(s->source, SmbiosSource::Table);
  EXPECT_EQ(s->ram->kind, "DDR5");

  // Memory devices alone are a result too.
  FixtureRoot udev_only({{"run/udev/data/+dmi:id", kUdevTwoDdr4}});
  s = read_smbios(udev_only.path());
  ASSERT_TRUE(s);
  // A result may therefore carry no firmware text at all, and callers cannot take a name for
  // granted.
  EXPECT_FALSE(has_any_text(s->firmware));
  EXPECT_EQ(s->ram->modules, 2u);
}

TEST(ReadSmbios, NothingWithoutEitherSource) {
  FixtureRoot bare;
  TraceCapture trace(true);
  EXPECT_FALSE(read_smbios(bare.path()));
  EXPECT_EQ(trace.lines.front(), "[smbios] /sys/firmware/dmi/tables/DMI read returned nothing");
}

}  // namespace
}  // namespace hv
