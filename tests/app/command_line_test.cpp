#include "app/command_line.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(CommandLine, ModeSelection) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
  };
  const Case cases[] = {
      {{}, Mode::Window},
      {{"--quiet"}, Mode::Window},
      {{"--present-fps"}, Mode::Window},
      {{"--cli"}, Mode::Terminal},
      {{"--json"}, Mode::Terminal},
      {{"--upload"}, Mode::Terminal},
      {{"--cli", "--help"}, Mode::Help},
      {{"-h", "--json"}, Mode::Help},
      {{"--CLI"}, Mode::Window},      // case-sensitive
      {{"--cli=1"}, Mode::Window},    // whole arguments only
      {{"extra", "--cli", "x"}, Mode::Terminal},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_command_line(c.args).mode, c.mode);
}

TEST(CommandLine, FlagsAndScreenshot) {
  CommandLine cl = parse_command_line({"--quiet", "--json", "--upload", "--present-fps"});
  EXPECT_TRUE(cl.json && cl.quiet && cl.upload && cl.present);

  EXPECT_EQ(parse_command_line({"--screenshot", "a.bmp", "--screenshot", "b.bmp"}).screenshot, "a.bmp");
  EXPECT_FALSE(parse_command_line({"--screenshot"}).screenshot.has_value());
  EXPECT_FALSE(parse_command_line({"--cli", "--screenshot", "a.bmp"}).screenshot.has_value());
}

TEST(CommandLine, HelpTextNamesHost) {
  const std::string text = help_text("results.example");
  EXPECT_TRUE(text.starts_with("Zembrik Benchmark - CPU, RAM, disk and GPU benchmark\n\n"));
  EXPECT_NE(text.find("\n  HV_UPLOAD_URL     override the upload endpoint (default: results.example)\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("folder of kept runs (default: the user's data folder)\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 18);
}

TEST(CommandLine, CompareTakesUpToTwoFilesAndWinsOverARun) {
  const struct {
    std::vector<std::string> args;
    Mode mode;
    std::vector<std::string> files;
  } cases[] = {
      {{"--compare", "a.json", "b.json"}, Mode::Compare, {"a.json", "b.json"}},
      {{"--json", "--compare", "a.json"}, Mode::Compare, {"a.json"}},
      {{"--compare", "a.json", "b.json", "c.json"}, Mode::Compare, {"a.json", "b.json"}},
      {{"--compare", "a.json", "--json", "b.json"}, Mode::Compare, {"a.json"}},
      {{"--compare", "--cli"}, Mode::Compare, {}},
      {{"--compare", "a.json", "--help"}, Mode::Help, {"a.json"}},
  };
  for (const auto& c : cases) {
    const CommandLine cl = parse_command_line(c.args);
    EXPECT_EQ(cl.mode, c.mode);
    EXPECT_EQ(cl.compare, c.files);
  }
}

}  // namespace
}  // namespace hv
