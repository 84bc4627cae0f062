#include "app/command_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "session/rounds.h"

namespace hv {
namespace {

// The number after --rounds; 1 without the option.
std::expected<unsigned, std::string> rounds_option(const std::vector<std::string>& args) {
  auto it = std::find(args.begin(), args.end(), "--rounds");
  if (it == args.end()) return 1u;
  const std::string range = fmt::format("a number of rounds from {} to {}", kMinRounds, kMaxRounds);
  if (std::next(it) == args.end()) return std::unexpected(fmt::format("--rounds needs {}", range));
  const std::string& text = *std::next(it);
  const bool digits = !text.empty() && text.size() <= 2 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const unsigned n = digits ? unsigned(std::stoul(text)) : 0;
  if (n < kMinRounds || n > kMaxRounds) {
    return std::unexpected(fmt::format("--rounds takes {}, not \"{}\"", range, text));
  }
  return n;
}

// The lists that follow every occurrence of `option`, added up; none when the
// option is absent.
std::expected<std::optional<SectionSet>, std::string> section_option(const std::vector<std::string>& args,
                                                                      std::string_view option) {
  std::optional<SectionSet> total;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != option) continue;
    if (i + 1 == args.size()) {
      return std::unexpected(fmt::format("{} needs a list of sections: {}", option, section_names_text()));
    }
    std::expected<SectionSet, std::string> list = parse_section_list(args[++i]);
    if (!list) return std::unexpected(fmt::format("{}: {}", option, list.error()));
    if (!total) total = SectionSet::none();
    for (size_t s = 0; s < kSectionCount; ++s) {
      if (list->contains(section_from_index(s))) total->add(section_from_index(s));
    }
  }
  return total;
}

// The selection of --only and --skip, or why it cannot run.
std::expected<SectionSet, std::string> selected_sections(const std::vector<std::string>& args) {
  auto only = section_option(args, "--only");
  if (!only) return std::unexpected(only.error());
  auto skip = section_option(args, "--skip");
  if (!skip) return std::unexpected(skip.error());
  SectionSet sections = only->value_or(SectionSet::all());
  if (*skip) {
    for (size_t s = 0; s < kSectionCount; ++s) {
      if ((*skip)->contains(section_from_index(s))) sections.remove(section_from_index(s));
    }
  }
  if (sections.empty()) return std::unexpected("--only and --skip leave no section to run");
  return sections;
}

constexpr std::string_view kStressRange = "--stress takes the test's length in whole minutes, from 1 to 1440";

// The minutes after --stress, or why they cannot be.
std::expected<int, std::string> stress_minutes(const std::vector<std::string>& args) {
  auto it = std::find(args.begin(), args.end(), "--stress");
  if (it == args.end() || std::next(it) == args.end()) return std::unexpected(std::string(kStressRange));
  const std::string& text = *std::next(it);
  int minutes = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  if (ec != std::errc() || end != text.data() + text.size() || minutes < 1 || minutes > 1440) {
    return std::unexpected(fmt::format("{} (not \"{}\")", kStressRange, text.substr(0, 20)));
  }
  return minutes;
}

// --stress-sections LIST: which of cpu, memory and gpu the test loads.
std::optional<std::string> stress_sections(const std::vector<std::string>& args, CommandLine& cl) {
  auto it = std::find(args.begin(), args.end(), "--stress-sections");
  if (it == args.end()) return std::nullopt;
  constexpr std::string_view kNames = "--stress-sections takes a list of cpu, memory and gpu, separated by commas";
  if (std::next(it) == args.end()) return std::string(kNames);
  cl.stress_cpu = cl.stress_memory = cl.stress_gpu = false;
  std::string_view list = *std::next(it);
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    if (name == "cpu") {
      cl.stress_cpu = true;
    } else if (name == "memory") {
      cl.stress_memory = true;
    } else if (name == "gpu") {
      cl.stress_gpu = true;
    } else {
      return fmt::format("{} (not \"{}\")", kNames, name.substr(0, 20));
    }
    if (comma == std::string_view::npos) return std::nullopt;
    list.remove_prefix(comma + 1);
  }
}

void parse_stress(const std::vector<std::string>& args, CommandLine& cl) {
  auto refuse = [&](std::string why) {
    cl.mode = Mode::Refused;
    cl.error = std::move(why);
  };
  const bool terminal = std::find(args.begin(), args.end(), "--cli") != args.end() || cl.json;
  std::expected<int, std::string> minutes = stress_minutes(args);
  if (!minutes) return refuse(minutes.error());
  if (cl.upload) return refuse("--stress is never uploaded: leave out --upload");
  if (!terminal) {
    return refuse(
        "--stress runs in a terminal: add --cli for a report or --json for a document (the window has a Stability "
        "test button)");
  }
  if (auto error = stress_sections(args, cl)) return refuse(*error);
  cl.mode = Mode::Stress;
  cl.stress_minutes = *minutes;
  cl.stop_on_error = std::find(args.begin(), args.end(), "--stop-on-error") != args.end();
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  auto has = [&](std::string_view option) { return std::find(args.begin(), args.end(), option) != args.end(); };
  CommandLine cl;
  cl.json = has("--json");
  cl.quiet = has("--quiet");
  cl.upload = has("--upload");
  cl.present = has("--present-fps");
  if (auto it = std::find(args.begin(), args.end(), "--compare"); it != args.end()) {
    for (++it; it != args.end() && cl.compare.size() < 2 && !it->starts_with("--"); ++it) cl.compare.push_back(*it);
  }
  std::expected<SectionSet, std::string> sections = selected_sections(args);
  std::expected<unsigned, std::string> rounds = rounds_option(args);
  if (has("-h") || has("--help")) {
    cl.mode = Mode::Help;
  } else if (!sections || !rounds) {
    cl.mode = Mode::Refused;
    cl.error = !sections ? sections.error() : rounds.error();
  } else if (has("--compare")) {
    cl.mode = Mode::Compare;
  } else if (has("--stress")) {
    parse_stress(args, cl);
  } else if (has("--cli") || cl.json || cl.upload) {
    cl.mode = Mode::Terminal;
    cl.sections = *sections;
    cl.rounds = *rounds;
    if (cl.upload && !cl.sections.is_all()) {
      cl.mode = Mode::Refused;
      cl.error = "--upload needs the whole suite: a run of chosen sections is never uploaded";
    } else if (cl.upload && cl.rounds > 1) {
      cl.mode = Mode::Refused;
      cl.error = "--upload needs one run: a sitting of rounds is never uploaded";
    }
  } else {
    cl.mode = Mode::Window;
    auto it = std::find(args.begin(), args.end(), "--screenshot");
    if (it != args.end() && std::next(it) != args.end()) cl.screenshot = *std::next(it);
  }
  return cl;
}

std::string help_text(std::string_view results_host) {
  return fmt::format(
      "Zembrik Benchmark - CPU, RAM, disk and GPU benchmark\n"
      "\n"
      "  zembrik-holvane              open the window (default)\n"
      "  zembrik-holvane --cli        measure and print a text report\n"
      "  zembrik-holvane --json       measure and print JSON\n"
      "  zembrik-holvane --quiet      report only, no progress lines\n"
      "  zembrik-holvane --upload     measure, print the report, then upload it\n"
      "  zembrik-holvane --compare    OLD.json [NEW.json]: compare two run documents, or OLD.json\n"
      "                                   with the newest kept run (--json for JSON)\n"
      "  zembrik-holvane --present-fps\n"
      "                                   with --cli, show the FPS scenes on screen while they are\n"
      "                                   timed (the window always does); testing aid\n"
      "  zembrik-holvane --only LIST  with --cli or --json, measure only these sections\n"
      "  zembrik-holvane --skip LIST  with --cli or --json, leave these sections out\n"
      "  zembrik-holvane --rounds N   with --cli or --json, measure N times (2 to 9) in one sitting:\n"
      "                                   each figure is the median, and a comparison's band is\n"
      "                                   the rounds' own spread (not with --upload)\n"
      "  zembrik-holvane --stress MINUTES\n"
      "                                   with --cli or --json, a stability test: load the CPU, RAM\n"
      "                                   and GPU for 1 to 1440 minutes and check every result\n"
      "  zembrik-holvane --stress-sections LIST\n"
      "                                   load only these: cpu, memory, gpu\n"
      "  zembrik-holvane --stop-on-error\n"
      "                                   end the stability test at its first wrong result\n"
      "\n"
      "Sections, for a LIST separated by commas (not with --upload: uploads need the whole suite):\n"
      "  {}\n"
      "\n"
      "Ctrl-C stops a terminal run at its next step and prints what was measured; a second\n"
      "Ctrl-C ends it at once.\n"
      "\n"
      "Environment:\n"
      "  HV_GPU_INDEX      pick a Vulkan device by index when several are present\n"
      "  HV_UPLOAD_URL     override the upload endpoint (default: {})\n"
      "  HV_SCRATCH_DIR    disk-test folder override (must hold the 8 GiB sustained file)\n"
      "  HV_RUNS_DIR       folder of kept runs (default: the user's data folder)\n",
      section_names_text(), results_host);
}

}  // namespace hv
