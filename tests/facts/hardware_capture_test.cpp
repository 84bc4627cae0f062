/*
 * Checks the path from the text PowerShell prints to the hardware facts taken from it.
 * read_raw_capture parses typed JSON and reports a fault with its line and column;
 * capture_from_output decodes, parses and cleans that text into a WmiCapture;
 * capture_from_powershell first judges how the child process ended and uses its output only after
 * exit code 0 within the time limit. Messages, rounding steps and script text are compared
 * literally, so changing one means changing its expectation here. The tests share no state and
 * need no order.
 */
#include "facts/hardware_capture.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// The raw reader keeps values as sent: the spaces around ACME survive, because trimming belongs to
// the later conversion. The unknown member is skipped whatever it nests. Capacity needs 64 bits,
// since 17179869184 is 2^34.
TEST(RawCapture, FullDocument) {
  auto c = read_raw_capture(R"({"baseboard":{"Manufacturer":" ACME ","Product":"X570 PRO"},
    "memory":[{"Capacity":17179869184,"Speed":4800,"ConfiguredClockSpeed":6000,"SMBIOSMemoryType":34,
               "DeviceLocator":"DIMM_A1","BankLabel":"BANK 0"}],
    "disk":{"Model":"Samsung SSD 980 PRO 1TB","Size":1000204886016},
    "unknown":{"deep":[1,null,{"x":2.5}]}})");
  // The message is streamed only when the assertion fails, so error() is not called on a result
  // that holds a value.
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
  // Records may also come as arrays, where position alone decides the member: 3200 is second in
  // its module and so becomes Speed. Reordering the fields of a raw struct would therefore change
  // how this form is read.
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
  // Null and an empty object differ: null leaves baseboard or disk unset, while {} sets it with
  // default members. In the array form an absent record still needs its null, to hold the place.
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
  // The column is that of the last character read when the fault is known. In the first case the
  // second "Speed" key spans columns 23 to 29, so 29 is reported; wrong lengths and unexpected
  // maps are placed at the closing bracket. Null is refused for strings and for the memory list,
  // although leaving the member out is fine. 4294967296 is 2^32, one more than a u32 holds.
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
    // A null message means that the exact wording is left open; the position suffix is still
    // required below, even for empty input.
    if (c.message) {
      EXPECT_EQ(r.error(), c.message) << c.json;
    }
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << c.json << ": " << r.error();
  }
  // Nesting deeper than 128 levels is refused, not recursed into.
  std::string deep = R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  // The brackets sit under the unknown member x, so the depth limit must also hold for values that
  // are skipped.
  EXPECT_FALSE(read_raw_capture(deep));
}

TEST(NominalDiskGb, Table) {
  struct Case {
    uint64_t bytes, gb;
  };
  // Sizes are decimal gigabytes rounded up to a nominal step: 256060514304 bytes is just over 256
  // GB and gives 512. Above 32000 GB the steps are whole thousands, so one byte more gives 33000.
  // UINT64_MAX guards the rounding against overflow, as adding nearly a full step before dividing
  // would wrap around.
  const Case cases[] = {
      {256'000'000'000, 256},        {256'060'514'304, 512},          {500'107'862'016, 512},
      {999'000'000'000, 1000},       {1'000'204'886'016, 2000},       {32'000'000'000'000, 32000},
      {32'000'000'000'001, 33000},   {40'000'000'000'000, 40000},     {1, 64},
      {0, 64},                       {UINT64_MAX, 18'446'745'000},
  };
  for (const auto& c : cases) EXPECT_EQ(nominal_disk_gb(c.bytes), c.gb) << c.bytes;
}

TEST(CaptureFromOutput, ConversionAndFailures) {
  // Blank lines before and after the document are accepted. The lone 0xFF byte is not valid UTF-8
  // and becomes U+FFFD, while the escaped tab after ACME is trimmed as white space. Memory[0] must
  // be the 3200 module, because the one with zero Capacity is removed.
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

  // A readable document without usable facts is neither available nor an error, so callers must
  // not take an empty error as proof of data. Size 0 has to be caught before rounding, since
  // nominal_disk_gb(0) would give 64.
  WmiCapture nothing = capture_from_output(R"({"baseboard":{"Manufacturer":"  "},"disk":{"Size":0}})");
  EXPECT_FALSE(nothing.available);
  EXPECT_EQ(nothing.error, "");
  EXPECT_EQ(nothing.disk_gb, 0u);

  // A single module with nonzero Capacity is enough to make the capture available.
  WmiCapture only_memory = capture_from_output(R"({"memory":[{"Capacity":1}]})");
  EXPECT_TRUE(only_memory.available);

  // Reading is all or nothing: one bad member in memory also discards the valid disk record.
  WmiCapture unreadable = capture_from_output(R"({"memory":[{"BankLabel":null}],"disk":{"Model":"X"}})");
  EXPECT_FALSE(unreadable.available);
  EXPECT_EQ(unreadable.error, "invalid type: null, expected a string at line 1 column 28");
  EXPECT_EQ(unreadable.disk_model, "");

  // A message quoting a broken character stays valid text.
  WmiCapture broken = capture_from_output("[1\xE2\x82]");
  // The bytes E2 82 begin a three-byte character that is cut off by the bracket.
  EXPECT_FALSE(broken.available);
  EXPECT_FALSE(broken.error.empty());
}

// Every way the PowerShell run can end, as the context note will name it.
TEST(CaptureFromPowerShell, Outcomes) {
  using Run = std::expected<platform::ChildResult, std::string>;
  struct Case {
    const char* what;
    Run run;
    std::string error;
    bool available;
  };
  const std::string document = R"({"baseboard":{"Manufacturer":"ACME","Product":"X570"},"memory":[]})";
  // Exit codes up to 0x7FFFFFFF are printed in decimal and larger ones in hexadecimal, so
  // 0xC0000142 keeps its familiar status form. The hung case carries exit code 0 and a complete
  // document on purpose: the timeout must win over both.
  const Case cases[] = {
      {"not started", std::unexpected(std::string("The system cannot find the file specified.")),
       "PowerShell unavailable: The system cannot find the file specified.", false},
      {"script failed", Run(platform::ChildResult{false, 1, "partial"}),
       "PowerShell WMI query exited with exit code: 1", false},
      {"ended by a status code", Run(platform::ChildResult{false, 0xC0000142u, ""}),
       "PowerShell WMI query exited with exit code: 0xc0000142", false},
      {"largest positive code", Run(platform::ChildResult{false, 0x7FFFFFFFu, ""}),
       "PowerShell WMI query exited with exit code: 2147483647", false},
      {"hung", Run(platform::ChildResult{true, 0, document}), "PowerShell WMI query did not finish within 60 s",
       false},
      {"document read", Run(platform::ChildResult{false, 0, "\r\n" + document + "\r\n"}), "", true},
      {"not a document", Run(platform::ChildResult{false, 0, "WARNING: x"}),
       "syntax error while parsing value - invalid literal; last read: 'W' at line 1 column 1", false},
  };
  for (const Case& c : cases) {
    const WmiCapture w = capture_from_powershell(c.run);
    EXPECT_EQ(w.error, c.error) << c.what;
    EXPECT_EQ(w.available, c.available) << c.what;
    // An empty manufacturer in the failed cases shows that no facts leak out of a run that is
    // reported as an error.
    EXPECT_EQ(w.board_manufacturer, c.available ? "ACME" : "") << c.what;
  }
}

// The script and its arguments, as PowerShell receives them.
TEST(CaptureFromPowerShell, Command) {
  // The five inventory lines after a line that makes PowerShell write UTF-8
  // without a byte-order mark.
  constexpr std::string_view kUtf8Line =
      "try { [Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false } catch {}\n";
  // The length pins the script outside the UTF-8 line, so an edit there that changes its size must
  // update 479.
  EXPECT_EQ(kCaptureScript.size(), 479u + kUtf8Line.size());
  // The encoding is set before 'Stop' takes effect and inside its own try, so a host that refuses
  // the change still goes on to the inventory.
  EXPECT_TRUE(kCaptureScript.starts_with("\n" + std::string(kUtf8Line) + "$ErrorActionPreference = 'Stop'\n"));
  const std::vector<std::string> args = capture_arguments();
  ASSERT_EQ(args.size(), 6u);
  // The script must stay the last argument, because PowerShell takes what follows -Command as the
  // command text.
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"}));
  EXPECT_EQ(args.back(), kCaptureScript);
}

}  // namespace
}  // namespace hv
