#include "app/command_line.h"

#include <algorithm>
#include <fmt/format.h>

namespace hv {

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
  if (has("-h") || has("--help")) {
    cl.mode = Mode::Help;
  } else if (has("--compare")) {
    cl.mode = Mode::Compare;
  } else if (has("--cli") || cl.json || cl.upload) {
    cl.mode = Mode::Terminal;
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
      "\n"
      "Environment:\n"
      "  HV_GPU_INDEX      pick a Vulkan device by index when several are present\n"
      "  HV_UPLOAD_URL     override the upload endpoint (default: {})\n"
      "  HV_SCRATCH_DIR    disk-test folder override (must hold the 8 GiB sustained file)\n"
      "  HV_RUNS_DIR       folder of kept runs (default: the user's data folder)\n",
      results_host);
}

}  // namespace hv
