#include "app/command_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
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
  // Stays empty until the option is seen, so the caller can tell an absent option from a list.
  std::optional<SectionSet> total;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != option) continue;
    if (i + 1 == args.size()) {
      return std::unexpected(fmt::format("{} needs a list of sections: {}", option, section_names_text()));
    }
    // The increment steps over the list, so this loop does not test it as an option: in `--only
    // --only` the second argument is handed to the parser as a list.
    std::expected<SectionSet, std::string> list = parse_section_list(args[++i]);
    if (!list) return std::unexpected(fmt::format("{}: {}", option, list.error()));
    if (!total) total = SectionSet::none();
    // Adds this list to the earlier ones as a union, so a section named twice counts once.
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
  // Without --only the start is every section. Removal comes second, so a section named by both
  // options is left out, and naming the same single section in both ends in the error below.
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
  if (auto it = std::find(args.begin(), args.end(), "--show"); it != args.end() && std::next(it) != args.end() &&
                                                                !std::next(it)->starts_with("--")) {
    cl.show = *std::next(it);
  }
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
  } else if (has("--show")) {
    cl.mode = Mode::Show;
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

namespace {

// What an option takes after it, as parse_command_line reads it.
enum class Takes { nothing, next, list, files, file };

struct KnownOption {
  std::string_view name;
  Takes takes;
};

constexpr std::array kKnownOptions{
    KnownOption{"-h", Takes::nothing},          KnownOption{"--help", Takes::nothing},
    KnownOption{"--cli", Takes::nothing},       KnownOption{"--json", Takes::nothing},
    KnownOption{"--quiet", Takes::nothing},     KnownOption{"--upload", Takes::nothing},
    KnownOption{"--present-fps", Takes::nothing}, KnownOption{"--screenshot", Takes::next},
    KnownOption{"--only", Takes::list},         KnownOption{"--skip", Takes::list},
    KnownOption{"--compare", Takes::files},     KnownOption{"--show", Takes::file},
    KnownOption{"--stress", Takes::next},       KnownOption{"--stress-sections", Takes::list},
    KnownOption{"--stop-on-error", Takes::nothing}, KnownOption{"--rounds", Takes::next},
};

const KnownOption* known_option(std::string_view arg) {
  for (const KnownOption& o : kKnownOptions) {
    if (o.name == arg) return &o;
  }
  return nullptr;
}

// Edits (insert, delete, replace, swap two neighbours) from a to b,
// case-insensitive: "--onyl" is one from "--only", "--CLI" none from "--cli".
size_t edit_distance(std::string_view a, std::string_view b) {
  auto same = [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); };
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

bool is_section_name(std::string_view word) {
  for (size_t s = 0; s < kSectionCount; ++s) {
    if (section_name(section_from_index(s)) == word) return true;
  }
  return false;
}

// The option an unknown argument most likely meant: two edits at most, and
// fewer than half its letters, so that a short word is not read as any option.
std::optional<std::string> meant_option(std::string_view arg) {
  std::string_view bare = arg;
  while (bare.starts_with('-')) bare.remove_prefix(1);
  if (is_section_name(bare)) return fmt::format("--only {}", bare);
  const KnownOption* best = nullptr;
  size_t best_distance = 3;
  for (const KnownOption& o : kKnownOptions) {
    const size_t d = edit_distance(arg, o.name);
    if (d < best_distance && 2 * d < o.name.size() - 1) {
      best = &o;
      best_distance = d;
    }
  }
  if (!best) return std::nullopt;
  return std::string(best->name);
}

std::string unknown_argument_warning(std::string_view arg) {
  if (const size_t eq = arg.find('='); eq != std::string_view::npos && arg.starts_with('-')) {
    if (const KnownOption* o = known_option(arg.substr(0, eq))) {
      const std::string_view value = arg.substr(eq + 1);
      switch (o->takes) {
        case Takes::nothing: return fmt::format("ignoring {} ({} takes no value)", arg, o->name);
        case Takes::list:
          return fmt::format("ignoring {} (the list follows the option as the next argument: {} {})", arg, o->name,
                             value);
        default:
          return fmt::format("ignoring {} (the file follows the option as the next argument: {} {})", arg, o->name,
                             value);
      }
    }
  }
  if (auto meant = meant_option(arg)) return fmt::format("ignoring {} (did you mean {}?)", arg, *meant);
  return fmt::format("ignoring {}", arg);
}

// Why the chosen mode has no use for a known option; empty when it has.
std::string unused_option_reason(std::string_view option, Mode mode) {
  const bool stress_only = option == "--stress-sections" || option == "--stop-on-error";
  const bool measures = option == "--only" || option == "--skip" || option == "--quiet" ||
                        option == "--present-fps" || option == "--upload" || option == "--cli" ||
                        option == "--stress" || option == "--rounds" || stress_only;
  if (mode == Mode::Compare && measures) return "--compare measures nothing";
  if (mode == Mode::Show && measures) return "--show measures nothing";
  if (mode != Mode::Stress && stress_only) return "it works with --stress";
  if (mode == Mode::Stress && (option == "--only" || option == "--skip")) {
    return "the stability test loads what --stress-sections names";
  }
  if (mode == Mode::Stress && option == "--present-fps") return "the stability test shows no scenes";
  if (mode == Mode::Window) {
    if (option == "--only" || option == "--skip") {
      return "the window measures every section; --only and --skip work with --cli or --json";
    }
    if (option == "--quiet") return "it works with --cli, --json or --upload";
    if (option == "--rounds") return "the window measures one run; --rounds works with --cli or --json";
    if (option == "--present-fps") return "the window always shows the FPS scenes";
  }
  if (mode != Mode::Window && option == "--screenshot") return "it works in the window only";
  if (mode == Mode::Compare && option == "--show") return "--compare wins over --show";
  return {};
}

}  // namespace

std::vector<std::string> argument_warnings(const std::vector<std::string>& args, const CommandLine& cl) {
  std::vector<std::string> lines;
  std::vector<std::string_view> said;
  for (size_t i = 0; i < args.size(); ++i) {
    const KnownOption* o = known_option(args[i]);
    if (!o) {
      lines.push_back(unknown_argument_warning(args[i]));
      continue;
    }
    if (o->takes == Takes::next || o->takes == Takes::list) {
      if (i + 1 < args.size()) ++i;
    } else if (o->takes == Takes::files || o->takes == Takes::file) {
      const int most = o->takes == Takes::files ? 2 : 1;
      for (int n = 0; n < most && i + 1 < args.size() && !args[i + 1].starts_with("--"); ++n) ++i;
    }
    if (cl.mode == Mode::Help || cl.mode == Mode::Refused) continue;
    if (std::find(said.begin(), said.end(), o->name) != said.end()) continue;
    const std::string reason = unused_option_reason(o->name, cl.mode);
    if (reason.empty()) continue;
    said.push_back(o->name);
    lines.push_back(fmt::format("ignoring {}: {}", o->name, reason));
  }
  return lines;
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
      "  zembrik-holvane --show       [RUN.json]: print every figure of a run document, or of the\n"
      "                                   newest kept run (--json for JSON)\n"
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
