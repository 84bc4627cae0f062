#include "session/stress_texts.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/progress.h"
#include "core/utf8.h"
#include "session/run_document.h"

namespace hv {
namespace {

std::string rate_text(double v, std::string_view unit) {
  return v >= 100 ? fmt::format("{:.0f} {}", v, unit) : fmt::format("{:.1f} {}", v, unit);
}

std::optional<double> hottest(const std::vector<platform::TemperatureSensor>& sensors) {
  std::optional<double> t;
  for (const auto& s : sensors) {
    if (!t || s.celsius > *t) t = s.celsius;
  }
  return t;
}

std::string part_line(const PartStability& p) {
  if (!p.fastest) return fmt::format("  {}: no complete minute measured\n", p.part);
  if (!p.percent) {
    return fmt::format("  {}: {}; one minute measured, too short to tell whether the rate holds\n", p.part,
                       rate_text(*p.fastest, p.unit));
  }
  return fmt::format("  {}: slowest minute {} of the fastest ({} to {}): {}\n", p.part,
                     fmt::format("{:.1f} %", *p.percent), rate_text(*p.slowest, p.unit), rate_text(*p.fastest, p.unit),
                     *p.percent >= kStableRatePercent ? "holds" : fmt::format("below {:.0f} %", kStableRatePercent));
}

std::string clock_line(const StressRun& run, const StressVerdict& v) {
  if (v.throttling) {
    const Throttling& t = *v.throttling;
    return fmt::format("  Clock: fell from {:.0f} to {:.0f} MHz from {} on, as the hottest sensor rose from {:.0f} to "
                       "{:.0f} °C: throttled\n",
                       t.clock_from_mhz, t.clock_to_mhz, elapsed_text(t.start_seconds), t.temperature_from,
                       t.temperature_to);
  }
  if (v.unexplained_clock_drop_percent) {
    return fmt::format("  Clock: fell by {:.0f} %, and no temperature sensor can tell whether heat did it\n",
                       *v.unexplained_clock_drop_percent);
  }
  for (const StressPoint& p : run.timeline) {
    if (p.clock_mhz) return fmt::format("  Clock: held (more than {:.0f} % below its start would be throttling)\n",
                                        kThrottleClockDropPercent);
  }
  return "  Clock: not offered by this machine\n";
}

std::string sensors_line(const StressVerdict& v) {
  if (v.highest_temperatures.empty()) return "  Temperatures: no temperature sensors on this machine\n";
  std::string line = "  Highest temperatures:";
  for (size_t i = 0; i < v.highest_temperatures.size(); ++i) {
    const auto& s = v.highest_temperatures[i];
    line += fmt::format("{} {} {:.0f} °C", i == 0 ? "" : ",", s.name, s.celsius);
  }
  return line + "\n";
}

std::string errors_line(const StressRun& run) {
  if (run.errors.empty()) return "  Errors: none; every result matched its reference\n";
  const StressError& e = run.errors.front();
  return fmt::format("  Errors: {} {} differed from {} reference; the first in round {}, {}, {}, at {}\n",
                     run.errors.size(), run.errors.size() == 1 ? "result" : "results",
                     run.errors.size() == 1 ? "its" : "their", e.round, e.kernel, stress_error_place(e),
                     elapsed_text(e.seconds));
}

}  // namespace

std::string stress_error_place(const StressError& e) {
  if (e.worker == kRamWorker) return "the RAM pass";
  if (e.worker == kGpuWorker) return "the GPU";
  return e.processor ? fmt::format("processor {}", *e.processor) : fmt::format("worker {}", e.worker + 1);
}

std::string clock_time_text(double seconds) {
  const auto s = static_cast<long long>(seconds > 0 ? seconds : 0);
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

std::string stress_point_text(const StressPoint& p, double total_seconds, std::optional<size_t> columns) {
  // In the order shown, each with its rank in what a narrow line keeps: the
  // hottest sensor first, as heat is what one watches a loaded machine for.
  struct Field {
    int rank;
    std::string text;
  };
  std::vector<Field> fields;
  if (p.cpu_mwork_s) fields.push_back({1, "  CPU " + rate_text(*p.cpu_mwork_s, "Mwork/s")});
  if (p.memory_gbs) fields.push_back({2, "  RAM " + rate_text(*p.memory_gbs, "GB/s")});
  if (p.gpu_gflops) fields.push_back({3, "  GPU " + rate_text(*p.gpu_gflops, "GFLOP/s")});
  if (p.raster_fps) fields.push_back({4, "  GPU raster " + rate_text(*p.raster_fps, "fps")});
  if (p.clock_mhz) fields.push_back({5, fmt::format("  {:.0f} MHz", *p.clock_mhz)});
  if (auto t = hottest(p.temperatures)) fields.push_back({0, fmt::format("  {:.0f} °C", *t)});
  if (p.package_watts) fields.push_back({6, fmt::format("  {:.0f} W", *p.package_watts)});
  const std::string time = fmt::format("{}/{}", clock_time_text(p.seconds), clock_time_text(total_seconds));
  const std::string errors = fmt::format("  {} {}", p.errors, p.errors == 1 ? "error" : "errors");
  auto width = [&] {
    size_t n = utf8_columns(time) + utf8_columns(errors);
    for (const Field& f : fields) n += utf8_columns(f.text);
    return n;
  };
  while (columns && !fields.empty() && width() > *columns) {
    fields.erase(std::max_element(fields.begin(), fields.end(),
                                  [](const Field& a, const Field& b) { return a.rank < b.rank; }));
  }
  std::string line = time;
  for (const Field& f : fields) line += f.text;
  return line + errors;
}

std::string stress_verdict_text(const StressRun& run, const StressVerdict& v) {
  std::string out = fmt::format("Stability test: {}\n", overall_text(v.overall));
  std::string how = fmt::format("{} rounds in {} on {} processors", run.rounds.size(), elapsed_text(run.seconds),
                                run.config.workers);
  if (run.stopped_on_error) {
    how += ", ended at the first error";
  } else if (run.stopped) {
    how += fmt::format(", stopped before the {} asked for", elapsed_text(run.config.seconds));
  }
  out += "  " + how + "\n";
  for (const PartStability& p : v.parts) out += part_line(p);
  if (v.shared_percent) {
    out += fmt::format(
        "  Other programs used {:.0f} % of the processor during the test: the rates may not hold for that reason, so "
        "their stability does not decide the verdict\n",
        *v.shared_percent);
  }
  out += clock_line(run, v);
  out += sensors_line(v);
  if (v.highest_package_watts) out += fmt::format("  Package power: up to {:.0f} W\n", *v.highest_package_watts);
  out += errors_line(run);
  for (const std::string& note : run.notes) out += "  " + note + "\n";
  return out;
}

namespace {

Json optional_number(std::optional<double> v) { return Json::number_or_null(v); }

Json sensors_json(const std::vector<platform::TemperatureSensor>& sensors) {
  Json out = Json::object();
  for (const auto& s : sensors) out.add(s.name, Json::number(s.celsius));
  return out;
}

Json point_json(const StressPoint& p) {
  Json j = Json::object().add("second", Json::number(p.seconds)).add("round", Json::integer(uint64_t(p.round)));
  if (p.cpu_mwork_s) j.add("cpu_mwork_s", Json::number(*p.cpu_mwork_s));
  if (p.memory_gbs) j.add("memory_gbs", Json::number(*p.memory_gbs));
  if (p.gpu_gflops) j.add("gpu_gflops", Json::number(*p.gpu_gflops));
  if (p.raster_fps) j.add("raster_fps", Json::number(*p.raster_fps));
  if (p.clock_mhz) j.add("clock_mhz", Json::number(*p.clock_mhz));
  if (p.clock_max_mhz) j.add("clock_max_mhz", Json::number(*p.clock_max_mhz));
  if (!p.temperatures.empty()) j.add("temperatures", sensors_json(p.temperatures));
  if (p.package_watts) j.add("package_watts", Json::number(*p.package_watts));
  return j.add("errors", Json::integer(p.errors));
}

Json raster_scene_json(const StressRun& run) {
  const FpsResolution& r = run.raster_resolution;
  return Json::object()
      .add("name", Json::string(run.raster_scene))
      .add("resolution", Json::string(r.label))
      .add("width", Json::integer(r.width))
      .add("height", Json::integer(r.height));
}

Json round_json(const StressRound& r) {
  Json kernels = Json::object();
  for (CheckedKernel k : kCheckedKernels) {
    if (r.kernel_rates[size_t(k)] > 0) kernels.add(checked_kernel_label(k), Json::number(r.kernel_rates[size_t(k)]));
  }
  Json j = Json::object()
               .add("round", Json::integer(uint64_t(r.round)))
               .add("start_second", Json::number(r.start_seconds))
               .add("end_second", Json::number(r.end_seconds));
  if (r.cpu_mwork_s) j.add("cpu_mwork_s", Json::number(*r.cpu_mwork_s));
  if (r.memory_gbs) j.add("memory_gbs", Json::number(*r.memory_gbs));
  if (r.gpu_gflops) j.add("gpu_gflops", Json::number(*r.gpu_gflops));
  if (r.raster_fps) j.add("raster_fps", Json::number(*r.raster_fps));
  if (r.others_percent) j.add("other_programs_percent", Json::number(*r.others_percent));
  if (kernels.size() > 0) j.add("kernel_rates", std::move(kernels));
  return j;
}

Json verdict_json(const StressVerdict& v) {
  Json parts = Json::array();
  for (const PartStability& p : v.parts) {
    parts.push(Json::object()
                   .add("part", Json::string(p.part))
                   .add("unit", Json::string(p.unit))
                   .add("minutes", Json::integer(p.minutes))
                   .add("slowest_minute", optional_number(p.slowest))
                   .add("fastest_minute", optional_number(p.fastest))
                   .add("stability_percent", optional_number(p.percent)));
  }
  Json j = Json::object()
               .add("overall", Json::string(overall_text(v.overall)))
               .add("stable_above_percent", Json::number(kStableRatePercent))
               .add("parts", std::move(parts))
               .add("errors", Json::integer(v.errors));
  if (v.throttling) {
    const Throttling& t = *v.throttling;
    j.add("throttling", Json::object()
                            .add("start_second", Json::number(t.start_seconds))
                            .add("clock_from_mhz", Json::number(t.clock_from_mhz))
                            .add("clock_to_mhz", Json::number(t.clock_to_mhz))
                            .add("temperature_from", Json::number(t.temperature_from))
                            .add("temperature_to", Json::number(t.temperature_to)));
  }
  if (v.unexplained_clock_drop_percent) {
    j.add("clock_drop_percent_without_sensors", Json::number(*v.unexplained_clock_drop_percent));
  }
  if (!v.highest_temperatures.empty()) j.add("highest_temperatures", sensors_json(v.highest_temperatures));
  if (v.highest_package_watts) j.add("highest_package_watts", Json::number(*v.highest_package_watts));
  if (v.shared_percent) j.add("other_programs_percent", Json::number(*v.shared_percent));
  return j;
}

}  // namespace

Json stress_document(const MachineFacts& facts, const StressRun& run, const StressVerdict& verdict, int minutes) {
  Json sections = Json::array();
  if (run.config.sections.cpu) sections.push(Json::string("cpu"));
  if (run.config.sections.memory) sections.push(Json::string("memory"));
  if (run.config.sections.gpu) sections.push(Json::string("gpu"));
  Json work = Json::object();
  if (run.config.sections.cpu) {
    for (CheckedKernel k : kCheckedKernels) work.add(checked_kernel_label(k), Json::integer(run.work.of(k)));
  }
  Json rounds = Json::array();
  for (const StressRound& r : run.rounds) rounds.push(round_json(r));
  Json timeline = Json::array();
  for (const StressPoint& p : run.timeline) timeline.push(point_json(p));
  Json errors = Json::array();
  for (const StressError& e : run.errors) {
    Json error = Json::object().add("round", Json::integer(uint64_t(e.round))).add("kernel", Json::string(e.kernel));
    if (e.worker != kRamWorker && e.worker != kGpuWorker) error.add("worker", Json::integer(uint64_t(e.worker) + 1));
    if (e.processor) error.add("processor", Json::integer(*e.processor));
    errors.push(error.add("where", Json::string(stress_error_place(e))).add("second", Json::number(e.seconds)));
  }
  Json notes = Json::array();
  for (const std::string& n : run.notes) notes.push(Json::string(n));
  return Json::object()
      .add("kind", Json::string("stability test"))
      .add("machine", machine_json(facts))
      .add("minutes_asked", Json::integer(uint64_t(minutes)))
      .add("seconds", Json::number(run.seconds))
      .add("stopped", Json::boolean(run.stopped))
      .add("stopped_on_error", Json::boolean(run.stopped_on_error))
      .add("sections", std::move(sections))
      .add("processors", Json::integer(run.config.workers))
      .add("gpu", run.gpu_name.empty() ? Json() : Json::string(run.gpu_name))
      .add("raster_scene", run.raster_scene.empty() ? Json() : raster_scene_json(run))
      .add("operations_per_round", std::move(work))
      .add("verdict", verdict_json(verdict))
      .add("errors", std::move(errors))
      .add("notes", std::move(notes))
      .add("rounds", std::move(rounds))
      .add("timeline", std::move(timeline));
}

}  // namespace hv
