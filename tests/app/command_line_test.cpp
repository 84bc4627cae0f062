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
      {{"--show"}, Mode::Show},
      {{"--cli", "--show", "a.json"}, Mode::Show},
      {{"--show", "a.json", "--compare", "b.json"}, Mode::Compare},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_command_line(c.args).mode, c.mode);
}

TEST(CommandLine, FlagsAndScreenshot) {
  CommandLine cl = parse_command_line({"--quiet", "--json", "--upload", "--present-fps"});
  // All four flags are recorded together although --json also selects terminal mode, so present is
  // not cleared by the mode.
  EXPECT_TRUE(cl.json && cl.quiet && cl.upload && cl.present);

  // The first path wins when the option is repeated. An option with no path after it leaves the
  // value absent, and terminal mode drops the path even when one was given.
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
  EXPECT_NE(text.find("\n  zembrik-holvane --only LIST  with --cli or --json, measure only these sections\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n  cpu, memory, disk, gpu, fps, llm, extended\n"), std::string::npos);
  EXPECT_NE(text.find("\n  zembrik-holvane --show       [RUN.json]: print every figure of a run document, or of "
                      "the\n"),
            std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 38);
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

TEST(CommandLine, StressTakesMinutesAndItsParts) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    int minutes;
    bool cpu, memory;
    std::string error;
  };
  const std::string range = "--stress takes the test's length in whole minutes, from 1 to 1440";
  const Case cases[] = {
      {{"--cli", "--stress", "10"}, Mode::Stress, 10, true, true, ""},
      {{"--stress", "1440", "--json"}, Mode::Stress, 1440, true, true, ""},
      {{"--cli", "--stress", "5", "--stress-sections", "memory"}, Mode::Stress, 5, false, true, ""},
      {{"--cli", "--stress", "5", "--stress-sections", "memory,cpu"}, Mode::Stress, 5, true, true, ""},
      {{"--cli", "--stress", "0"}, Mode::Refused, 0, true, true, range + " (not \"0\")"},
      {{"--cli", "--stress", "1441"}, Mode::Refused, 0, true, true, range + " (not \"1441\")"},
      {{"--cli", "--stress", "-3"}, Mode::Refused, 0, true, true, range + " (not \"-3\")"},
      {{"--cli", "--stress", "10m"}, Mode::Refused, 0, true, true, range + " (not \"10m\")"},
      {{"--cli", "--stress"}, Mode::Refused, 0, true, true, range},
      {{"--upload", "--stress", "5"}, Mode::Refused, 0, true, true, "--stress is never uploaded: leave out --upload"},
      {{"--stress", "5"}, Mode::Refused, 0, true, true,
       "--stress runs in a terminal: add --cli for a report or --json for a document (the window has a Stability "
       "test button)"},
      {{"--cli", "--stress", "5", "--stress-sections", "cpu,,memory"}, Mode::Refused, 0, true, false,
       "--stress-sections takes a list of cpu, memory and gpu, separated by commas (not \"\")"},
  };
  for (const Case& c : cases) {
    const CommandLine cl = parse_command_line(c.args);
    EXPECT_EQ(cl.mode, c.mode) << c.args[1];
    EXPECT_EQ(cl.error, c.error) << c.args[1];
    if (c.mode != Mode::Stress) continue;
    EXPECT_EQ(cl.stress_minutes, c.minutes);
    EXPECT_EQ(cl.stress_cpu, c.cpu);
    EXPECT_EQ(cl.stress_memory, c.memory);
  }
  EXPECT_TRUE(parse_command_line({"--cli", "--stress", "5", "--stop-on-error"}).stop_on_error);
  const CommandLine gpu_only = parse_command_line({"--cli", "--stress", "5", "--stress-sections", "gpu"});
  EXPECT_TRUE(gpu_only.stress_gpu);
  EXPECT_FALSE(gpu_only.stress_cpu || gpu_only.stress_memory);
  EXPECT_TRUE(parse_command_line({"--cli", "--stress", "5"}).stress_gpu);
}

TEST(CommandLine, OnlyAndSkip) {
  // Shared ending of the unknown-section messages. The message for a missing list words its ending
  // differently and is written out in its own row.
  const std::string names = "the sections are cpu, memory, disk, gpu, fps, llm, extended";
  // Starts from the empty set, because add can only widen a set.
  auto set_of = [](std::initializer_list<Section> sections) {
    SectionSet s = SectionSet::none();
    for (Section x : sections) s.add(x);
    return s;
  };
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    SectionSet sections;  // Terminal only
    std::string error;    // Refused only
  };
  // Skipping gpu, fps and llm from the seven sections leaves four. With --only cpu,disk and --skip
  // disk the set goes from two sections to cpu alone; skipping cpu from a set of just cpu leaves
  // nothing, which is refused.
  const Case cases[] = {
      {{"--cli"}, Mode::Terminal, SectionSet::all(), ""},
      {{"--cli", "--only", "cpu,memory"}, Mode::Terminal, set_of({Section::Cpu, Section::Memory}), ""},
      {{"--only", "disk", "--json"}, Mode::Terminal, set_of({Section::Disk}), ""},
      {{"--cli", "--skip", "gpu,fps,llm"},
       Mode::Terminal,
       set_of({Section::Cpu, Section::Memory, Section::Disk, Section::Extended}),
       ""},
      // Lists add up; --skip applies after --only.
      {{"--cli", "--only", "cpu", "--only", "disk"}, Mode::Terminal, set_of({Section::Cpu, Section::Disk}), ""},
      {{"--cli", "--only", "cpu,disk", "--skip", "disk"}, Mode::Terminal, set_of({Section::Cpu}), ""},
      {{"--cli", "--only", "cpu", "--skip", "cpu"}, Mode::Refused, {}, "--only and --skip leave no section to run"},
      {{"--cli", "--only", "cpus"}, Mode::Refused, {}, "--only: unknown section \"cpus\": " + names},
      {{"--cli", "--skip"}, Mode::Refused, {}, "--skip needs a list of sections: cpu, memory, disk, gpu, fps, llm, extended"},
      // Refused before anything else, window mode included; help still wins.
      {{"--only", "bogus"}, Mode::Refused, {}, "--only: unknown section \"bogus\": " + names},
      {{"--help", "--only", "bogus"}, Mode::Help, {}, ""},
      // Uploads need the whole suite.
      {{"--upload", "--only", "disk"},
       Mode::Refused,
       {},
       "--upload needs the whole suite: a run of chosen sections is never uploaded"},
      {{"--upload", "--skip", "extended"},
       Mode::Refused,
       {},
       "--upload needs the whole suite: a run of chosen sections is never uploaded"},
      // A valid list alone does not leave window mode.
      {{"--only", "cpu"}, Mode::Window, {}, ""},
  };
  for (const Case& c : cases) {
    const CommandLine cl = parse_command_line(c.args);
    EXPECT_EQ(cl.mode, c.mode) << c.args.size();
    // Rows of other modes leave their set at the default, so comparing it there would test nothing
    // meaningful.
    if (c.mode == Mode::Terminal) {
      EXPECT_EQ(cl.sections, c.sections) << cl.sections.names();
    }
    // Compared in every row, so an accepted command line must also leave the error empty.
    EXPECT_EQ(cl.error, c.error);
  }
}

TEST(CommandLine, RoundsFromTwoToNine) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    unsigned rounds;
    const char* error;
  };
  const Case cases[] = {
      {{"--cli", "--rounds", "3"}, Mode::Terminal, 3, ""},
      {{"--rounds", "9", "--json", "--only", "cpu,memory"}, Mode::Terminal, 9, ""},
      {{"--cli"}, Mode::Terminal, 1, ""},
      {{"--cli", "--rounds", "1"}, Mode::Refused, 1, "--rounds takes a number of rounds from 2 to 9, not \"1\""},
      {{"--cli", "--rounds", "10"}, Mode::Refused, 1, "--rounds takes a number of rounds from 2 to 9, not \"10\""},
      {{"--cli", "--rounds", "-3"}, Mode::Refused, 1, "--rounds takes a number of rounds from 2 to 9, not \"-3\""},
      {{"--cli", "--rounds", "3x"}, Mode::Refused, 1, "--rounds takes a number of rounds from 2 to 9, not \"3x\""},
      {{"--cli", "--rounds", "99999999999999999999"}, Mode::Refused, 1,
       "--rounds takes a number of rounds from 2 to 9, not \"99999999999999999999\""},
      {{"--cli", "--rounds"}, Mode::Refused, 1, "--rounds needs a number of rounds from 2 to 9"},
      {{"--upload", "--rounds", "3"}, Mode::Refused, 3, "--upload needs one run: a sitting of rounds is never uploaded"},
      // Refused before any mode is chosen, as a bad section list is.
      {{"--rounds", "0"}, Mode::Refused, 1, "--rounds takes a number of rounds from 2 to 9, not \"0\""},
  };
  for (const Case& c : cases) {
    const CommandLine cl = parse_command_line(c.args);
    EXPECT_EQ(cl.mode, c.mode) << c.args.back();
    EXPECT_EQ(cl.error, c.error);
    if (cl.mode == Mode::Terminal) {
      EXPECT_EQ(cl.rounds, c.rounds);
    }
  }
}

}  // namespace
// What the user typed, and the lines that say what of it does nothing. The
// values of options that take one are never read as arguments of their own.
TEST(CommandLine, ArgumentsThatDoNothingAreNamed) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {{"--cli", "--only", "cpu"}, {}},
      {{"--screenshot", "--odd.bmp"}, {}},
      {{"--compare", "a.json", "b.json", "--json"}, {}},
      {{"--cli", "--onyl", "cpu"}, {"ignoring --onyl (did you mean --only?)", "ignoring cpu (did you mean --only cpu?)"}},
      {{"--cli", "--jsno"}, {"ignoring --jsno (did you mean --json?)"}},
      {{"--CLI"}, {"ignoring --CLI (did you mean --cli?)"}},
      {{"-help"}, {"ignoring -help (did you mean --help?)"}},
      {{"--cli", "--fps"}, {"ignoring --fps (did you mean --only fps?)"}},
      {{"--cli", "--frobnicate", "x"}, {"ignoring --frobnicate", "ignoring x"}},
      {{"--cli", "--only=cpu"},
       {"ignoring --only=cpu (the list follows the option as the next argument: --only cpu)"}},
      {{"--cli=1"}, {"ignoring --cli=1 (--cli takes no value)"}},
      {{"--screenshot=a.bmp"}, {"ignoring --screenshot=a.bmp (the file follows the option as the next argument: "
                                "--screenshot a.bmp)"}},
      {{"--only", "cpu", "--skip", "disk"},
       {"ignoring --only: the window measures every section; --only and --skip work with --cli or --json",
        "ignoring --skip: the window measures every section; --only and --skip work with --cli or --json"}},
      {{"--only", "cpu", "--only", "gpu"},
       {"ignoring --only: the window measures every section; --only and --skip work with --cli or --json"}},
      {{"--quiet", "--present-fps"},
       {"ignoring --quiet: it works with --cli, --json or --upload",
        "ignoring --present-fps: the window always shows the FPS scenes"}},
      {{"--json", "--screenshot", "a.bmp"}, {"ignoring --screenshot: it works in the window only"}},
      {{"--compare", "a.json", "--upload"}, {"ignoring --upload: --compare measures nothing"}},
      {{"--cli", "--stress", "5", "--stress-sections", "cpu,gpu"}, {}},
      {{"--cli", "--rounds", "3"}, {}},
      {{"--rounds", "3"}, {"ignoring --rounds: the window measures one run; --rounds works with --cli or --json"}},
      {{"--cli", "--stop-on-error"}, {"ignoring --stop-on-error: it works with --stress"}},
      {{"--cli", "--stress", "5", "--only", "cpu"},
       {"ignoring --only: the stability test loads what --stress-sections names"}},
      // Help wins over everything; only what is not an option at all is named.
      {{"--help", "--only", "cpu", "--onyl"}, {"ignoring --onyl (did you mean --only?)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argument_warnings(c.args, parse_command_line(c.args)), c.lines) << testing::PrintToString(c.args);
  }
}

// A warning changes nothing of what the command line means.
TEST(CommandLine, AWarnedArgumentIsStillIgnored) {
  const CommandLine cl = parse_command_line({"--cli", "--only=cpu", "--onyl", "cpu"});
  EXPECT_EQ(cl.mode, Mode::Terminal);
  EXPECT_TRUE(cl.sections.is_all());
}

}  // namespace hv
