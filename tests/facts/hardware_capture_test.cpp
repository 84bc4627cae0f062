#include "facts/hardware_capture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixture_root.h"

namespace hv {
namespace {

using hv::testing::FixtureRoot;

TEST(RawCapture, FullDocument) {
  auto c = read_raw_capture(R"({"baseboard":{"Manufacturer":" ACME ","Product":"X570 PRO"},
    "memory":[{"Capacity":17179869184,"Speed":4800,"ConfiguredClockSpeed":6000,"SMBIOSMemoryType":34,
               "DeviceLocator":"DIMM_A1","BankLabel":"BANK 0"}],
    "disk":{"Model":"Samsung SSD 980 PRO 1TB","Size":1000204886016},
    "unknown":{"deep":[1,null,{"x":2.5}]}})");
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(c->baseboard);
  EXPECT_EQ(c->baseboard->Manufacturer, " ACME ");
  ASSERT_EQ(c->memory.size(), 1u);  // one module is still a list
  EXPECT_EQ(c->memory[0].Capacity, 17179869184u);
  EXPECT_EQ(c->memory[0].ConfiguredClockSpeed, 6000u);
  EXPECT_EQ(c->memory[0].SMBIOSMemoryType, 34u);
  EXPECT_EQ(c->memory[0].BankLabel, "BANK 0");
  ASSERT_TRUE(c->disk);
  EXPECT_EQ(c->disk->Size, 1000204886016u);
}

TEST(RawCapture, ArrayForms) {
  auto c = read_raw_capture(R"([["ACME","X570"],[[8589934592,3200,0,26,"DIMM0","BANK 1"]],["WD Blue",500107862016]])");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->baseboard->Product, "X570");
  EXPECT_EQ(c->memory.at(0).Speed, 3200u);
  EXPECT_EQ(c->memory.at(0).DeviceLocator, "DIMM0");
  EXPECT_EQ(c->disk->Model, "WD Blue");
}

TEST(RawCapture, MissingAndNullMembers) {
  struct Case {
    const char* json;
    bool board, disk;
    size_t modules;
  };
  const Case cases[] = {
      {"{}", false, false, 0},
      {R"({"baseboard":null,"disk":null})", false, false, 0},
      {R"({"baseboard":{},"disk":{},"memory":[{}]})", true, true, 1},
      {"[null,[],null]", false, false, 0},
  };
  for (const auto& c : cases) {
    auto r = read_raw_capture(c.json);
    ASSERT_TRUE(r) << c.json << ": " << r.error();
    EXPECT_EQ(r->baseboard.has_value(), c.board) << c.json;
    EXPECT_EQ(r->disk.has_value(), c.disk) << c.json;
    EXPECT_EQ(r->memory.size(), c.modules) << c.json;
  }
  // Members that are missing take their defaults.
  auto r = read_raw_capture(R"({"memory":[{"Capacity":1}],"disk":{"Model":"X"}})");
  EXPECT_EQ(r->memory[0].Speed, 0u);
  EXPECT_EQ(r->memory[0].BankLabel, "");
  EXPECT_EQ(r->disk->Size, 0u);
}

TEST(RawCapture, Errors) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"memory":[{"Speed":1,"Speed":2}]})", "duplicate field `Speed` at line 1 column 29"},
      {R"({"disk":{},"disk":{}})", "duplicate field `disk` at line 1 column 17"},
      {R"({"memory":[{"BankLabel":null}]})", "invalid type: null, expected a string at line 1 column 28"},
      {R"({"memory":null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"baseboard":{"Product":null}})", "invalid type: null, expected a string at line 1 column 28"},
      {R"({"memory":[{"Capacity":"8"}]})", "invalid type: string \"8\", expected u64 at line 1 column 26"},
      {R"({"memory":[{"Speed":-1}]})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"memory":[{"Speed":1.5}]})", "invalid type: floating point `1.5`, expected u32 at line 1 column 23"},
      {R"({"memory":[{"Speed":4294967296}]})", "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"memory":[{"Capacity":18446744073709551616}]})", nullptr},
      {R"({"disk":["WD"]})", "invalid length 1, expected struct RawDisk with 2 elements at line 1 column 14"},
      {R"({"baseboard":"ACME"})", "invalid type: string \"ACME\", expected struct RawBaseboard at line 1 column 19"},
      {R"({"memory":{"Capacity":1}})", "invalid type: map, expected a sequence at line 1 column 24"},
      {R"({"memory":[5]})", "invalid type: integer `5`, expected struct RawMemory at line 1 column 12"},
      {"[1,2]", "invalid length 2, expected struct RawCapture with 3 elements at line 1 column 5"},
      {"5", "invalid type: integer `5`, expected struct RawCapture at line 1 column 1"},
      {"", nullptr},
      {"{} {}", nullptr},
      {R"({"disk":{"Model":"X")", nullptr},
  };
  for (const auto& c : cases) {
    auto r = read_raw_capture(c.json);
    ASSERT_FALSE(r) << c.json;
    if (c.message) {
      EXPECT_EQ(r.error(), c.message) << c.json;
    }
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << c.json << ": " << r.error();
  }
  // Nesting deeper than 128 levels is refused, not recursed into.
  std::string deep = R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_FALSE(read_raw_capture(deep));
}

TEST(NominalDiskGb, Table) {
  struct Case {
    uint64_t bytes, gb;
  };
  const Case cases[] = {
      {256'000'000'000, 256},        {256'060'514'304, 512},          {500'107'862'016, 512},
      {999'000'000'000, 1000},       {1'000'204'886'016, 2000},       {32'000'000'000'000, 32000},
      {32'000'000'000'001, 33000},   {40'000'000'000'000, 40000},     {1, 64},
      {0, 64},                       {UINT64_MAX, 18'446'745'000},
  };
  for (const auto& c : cases) EXPECT_EQ(nominal_disk_gb(c.bytes), c.gb) << c.bytes;
}

TEST(CaptureFromOutput, ConversionAndFailures) {
  WmiCapture c = capture_from_output(
      "\r\n\n{\"baseboard\":{\"Manufacturer\":\"  ACME\\t\",\"Product\":\"X570 \xFF PRO\"},"
      "\"memory\":[{\"Capacity\":0,\"Speed\":9999},{\"Capacity\":8589934592,\"Speed\":3200}],"
      "\"disk\":{\"Model\":\" WD Blue \",\"Size\":256060514304}}\n\n");
  EXPECT_EQ(c.error, "");
  EXPECT_TRUE(c.available);
  EXPECT_EQ(c.board_manufacturer, "ACME");
  EXPECT_EQ(c.board_product, "X570 \xEF\xBF\xBD PRO");  // decoded before reading
  ASSERT_EQ(c.memory.size(), 1u);  // the empty module is dropped first
  EXPECT_EQ(c.memory[0].Speed, 3200u);
  EXPECT_EQ(c.disk_model, "WD Blue");
  EXPECT_EQ(c.disk_gb, 512u);

  WmiCapture nothing = capture_from_output(R"({"baseboard":{"Manufacturer":"  "},"disk":{"Size":0}})");
  EXPECT_FALSE(nothing.available);
  EXPECT_EQ(nothing.error, "");
  EXPECT_EQ(nothing.disk_gb, 0u);

  WmiCapture only_memory = capture_from_output(R"({"memory":[{"Capacity":1}]})");
  EXPECT_TRUE(only_memory.available);

  WmiCapture unreadable = capture_from_output(R"({"memory":[{"BankLabel":null}],"disk":{"Model":"X"}})");
  EXPECT_FALSE(unreadable.available);
  EXPECT_EQ(unreadable.error, "invalid type: null, expected a string at line 1 column 28");
  EXPECT_EQ(unreadable.disk_model, "");

  // A message quoting a broken character stays valid text.
  WmiCapture broken = capture_from_output("[1\xE2\x82]");
  EXPECT_FALSE(broken.available);
  EXPECT_FALSE(broken.error.empty());
}

// The disk holding "/" and the board strings of a fixture machine.
TEST(CaptureWmi, SysfsMachines) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* model;
    uint64_t disk_gb;
    bool available;
  };
  const std::string nvme = "sys/block/nvme0n1/";
  const Case cases[] = {
      {"root on an NVMe partition",
       {{"proc/self/mountinfo", "27 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"},
        {nvme + "dev", "259:0\n"},
        {nvme + "size", "1953525168\n"},
        {nvme + "device/model", "Samsung SSD 980 PRO 1TB                  \n"},
        {nvme + "nvme0n1p2/dev", "259:2\n"},
        {nvme + "nvme0n1p2/partition", "2\n"},
        {"sys/class/dmi/id/board_vendor", "ACME\n"},
        {"sys/class/dmi/id/board_name", "X570 PRO\n"}},
       "Samsung SSD 980 PRO 1TB", 2000, true},
      {"btrfs reports an anonymous device number",
       {{"proc/self/mountinfo", "27 1 0:31 / / rw - btrfs /dev/sda2 rw\n"},
        {"sys/block/sda/dev", "8:0\n"},
        {"sys/block/sda/size", "976773168\n"},
        {"sys/block/sda/device/model", "WDC WD5000\n"},
        {"sys/block/sda/sda2/dev", "8:2\n"},
        {"sys/block/sda/sda2/partition", "2\n"}},
       "WDC WD5000", 512, true},
      {"mapper device over a partition",
       {{"proc/self/mountinfo", "27 1 254:0 / / rw - ext4 /dev/mapper/root rw\n"},
        {"sys/block/dm-0/dev", "254:0\n"},
        {"sys/block/dm-0/slaves/nvme0n1p3/x", ""},
        {nvme + "dev", "259:0\n"},
        {nvme + "size", "1000215216\n"},
        {nvme + "device/model", "KINGSTON SNV2S\n"},
        {nvme + "nvme0n1p3/dev", "259:3\n"},
        {nvme + "nvme0n1p3/partition", "3\n"}},
       "KINGSTON SNV2S", 1000, true},
      {"virtual disk without a model",
       {{"proc/self/mountinfo", "27 1 254:0 / / rw - ext4 /dev/vda rw\n"},
        {"sys/block/vda/dev", "254:0\n"},
        {"sys/block/vda/size", "536870912\n"}},
       "", 512, false},
      {"overlay root", {{"proc/self/mountinfo", "27 1 0:40 / / rw - overlay overlay rw\n"}}, "", 0, false},
      {"nothing readable", {}, "", 0, false},
  };
  for (const auto& c : cases) {
    FixtureRoot root(c.files);
    WmiCapture w = capture_wmi(root.path());
    EXPECT_EQ(w.disk_model, c.model) << c.name;
    EXPECT_EQ(w.disk_gb, c.disk_gb) << c.name;
    EXPECT_EQ(w.available, c.available) << c.name;
    EXPECT_EQ(w.error, "") << c.name;
    EXPECT_TRUE(w.memory.empty()) << c.name;
  }
  FixtureRoot board({{"sys/class/dmi/id/board_vendor", "ACME\n"}, {"sys/class/dmi/id/board_name", " B650 \n"}});
  WmiCapture w = capture_wmi(board.path());
  EXPECT_EQ(w.board_manufacturer, "ACME");
  EXPECT_EQ(w.board_product, "B650");
  EXPECT_TRUE(w.available);
}

}  // namespace
}  // namespace hv
