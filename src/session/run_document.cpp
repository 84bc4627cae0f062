#include "session/run_document.h"

#include "core/record_json.h"

namespace hv {
namespace {

// Members are added in any order and sorted once at the end.
Json num(double v) { return Json::number(v); }
// Counts of narrower unsigned types widen to 64 bits here without loss, so one helper serves them
// all.
Json uint(uint64_t v) { return Json::integer(v); }
Json str(const std::string& v) { return Json::string(v); }
Json flag(bool v) { return Json::boolean(v); }

// The order of the list is the order of the samples; sorting concerns the names of members, not
// the elements of an array.
Json numbers(const std::vector<double>& v) { return json_list(v, num); }

Json to_json(const Bandwidth& b) {
  return Json::object().add("sustained", num(b.sustained)).add("peak", num(b.peak)).add("spread", num(b.spread));
}

// Carries the individual rates behind the median, which the `KernelStat` form leaves out in favour
// of a flag.
Json to_json(const SampleStat& s) {
  return Json::object()
      .add("median", num(s.median))
      .add("spread_percent", num(s.spread_percent))
      .add("seconds", num(s.seconds))
      .add("rates", numbers(s.rates));
}

Json to_json(const KernelStat& s) {
  return Json::object()
      .add("median", num(s.median))
      .add("spread_percent", num(s.spread_percent))
      .add("seconds", num(s.seconds))
      .add("flagged", flag(s.flagged));
}

// One point of a disk's sequential curve. The second is a member of its own, so a reader need not
// infer it from the position in the array.
Json to_json(const CurvePoint& p) { return Json::object().add("second", uint(p.second)).add("mbs", num(p.mbs)); }

// The speed-up and both spreads are written next to the samples, so a reader gets the run's own
// figures and need not derive them again.
Json to_json(const CpuResult& c) {
  return Json::object()
      .add("work_units", uint(c.work_units))
      .add("blocks", uint(c.blocks))
      .add("single_best", num(c.single_best))
      .add("single_rate", num(c.single_rate))
      .add("workers", uint(c.workers))
      .add("multi_elapsed", num(c.multi_elapsed))
      .add("multi_rate", num(c.multi_rate))
      .add("speedup", num(c.speedup))
      .add("single_samples", numbers(c.single_samples))
      .add("multi_samples", numbers(c.multi_samples))
      .add("single_spread_percent", num(c.single_spread_percent))
      .add("multi_spread_percent", num(c.multi_spread_percent));
}

// Read, write and copy are each a whole `Bandwidth` object here, whereas `MemoryDetail` writes the
// same three names as single numbers.
Json to_json(const MemoryResult& m) {
  return Json::object()
      .add("bytes", uint(m.bytes))
      .add("read", to_json(m.read))
      .add("write", to_json(m.write))
      .add("copy", to_json(m.copy))
      .add("checksum", uint(m.checksum));
}

// The members a disk section and its extended summary share; their two
// statistics differ in shape (full sample statistics in the section).
template <typename Disk>
Json disk_figures(const Disk& d) {
  // The two `to_json` calls on the statistics pick their overload by the type of `Disk`, which is
  // how one body yields two shapes. Both disk types must have every member named here; renaming
  // one in a single struct stops the build.
  return Json::object()
      .add("read_q1_iops", num(d.read_q1_iops))
      .add("write_q1_iops", num(d.write_q1_iops))
      .add("read_q32_iops", num(d.read_q32_iops))
      .add("write_q32_iops", num(d.write_q32_iops))
      .add("mixed70_read30_write_mbs", num(d.mixed70_read30_write_mbs))
      .add("sequential_write_mbs", num(d.sequential_write_mbs))
      .add("sequential_curve", json_list(d.sequential_curve, [](const CurvePoint& p) { return to_json(p); }))
      .add("unbuffered", flag(d.unbuffered))
      .add("random_stat", to_json(d.random_stat))
      .add("sequential_stat", to_json(d.sequential_stat))
      .add("random_hash", str(d.random_hash))
      .add("sequential_hash", str(d.sequential_hash));
}

Json to_json(const DiskResult& d) {
  // `add` changes the object in place, so the section's own members join the shared ones in `o`
  // and its return value can be ignored.
  Json o = disk_figures(d);
  o.add("file_mb", uint(d.file_mb)).add("write", to_json(d.write)).add("read", to_json(d.read)).add("dir", str(d.dir));
  return o;
}

Json to_json(const GpuResult& g) {
  Json o = Json::object();
  o.add("device", str(g.device))
      .add("backend", str(g.backend))
      .add("vram_gb", uint(g.vram_gb))
      .add("fp32", to_json(g.fp32))
      .add("fp16", to_json(g.fp16))
      .add("matmul", to_json(g.matmul))
      .add("copy", to_json(g.copy))
      .add("host_transfer", to_json(g.host_transfer))
      .add("texture_fill_gpixs", num(g.texture_fill_gpixs))
      .add("has_f16", flag(g.has_f16))
      .add("f16_unavailable_reason", Json::string_or_null(g.f16_unavailable_reason));
  // Only in a run whose device ended: every other document keeps its members.
  if (g.device_failure_reason) o.add("device_failure_reason", str(*g.device_failure_reason));
  return o;
}

// Serves both the entries of `scenes` and the single `sustained` scene, so a new member shows up
// in both places.
Json to_json(const FpsScene& s) {
  return Json::object()
      .add("name", str(s.name))
      .add("avg", num(s.avg))
      .add("low1", num(s.low1))
      .add("frames", uint(s.frames))
      .add("width", uint(s.width))
      .add("height", uint(s.height))
      .add("resolution", str(s.resolution))
      .add("p99_frame_time_ms", num(s.p99_frame_time_ms))
      .add("clock_mhz", num(s.clock_mhz))
      .add("thermal_state", str(s.thermal_state))
      .add("spread_percent", num(s.spread_percent));
}

// Has the name and size of a scene but no rates: a scene that could not run is told by its reason,
// not by a frame rate of 0.
Json to_json(const UnavailableScene& s) {
  return Json::object()
      .add("name", str(s.name))
      .add("width", uint(s.width))
      .add("height", uint(s.height))
      .add("resolution", str(s.resolution))
      .add("reason", str(s.reason));
}

// `sustained` stays in the document without a scene, holding an empty `Json` value, and its
// stability figure is written either way. Both scene lists are written even when they have no
// entries.
Json to_json(const FpsResult& f) {
  return Json::object()
      .add("device", str(f.device))
      .add("scenes", json_list(f.scenes, [](const FpsScene& s) { return to_json(s); }))
      .add("sustained", f.sustained ? to_json(*f.sustained) : Json())
      .add("sustained_stability_percent", num(f.sustained_stability_percent))
      .add("unavailable_scenes", json_list(f.unavailable_scenes, [](const UnavailableScene& s) { return to_json(s); }));
}

Json to_json(const Preflight& p) {
  return Json::object()
      .add("background_cpu_percent", uint(p.background_cpu_percent))
      .add("vm_detected", flag(p.vm_detected))
      .add("firmware_virtualization", flag(p.firmware_virtualization))
      .add("free_disk_gb", uint(p.free_disk_gb))
      .add("disk_space_ok", flag(p.disk_space_ok))
      .add("power_source", str(p.power_source))
      .add("thermal_state", str(p.thermal_state))
      .add("low_power_mode", flag(p.low_power_mode));
}

// Names its scene and gives the average as plain members, unlike the full scene object under
// `fps`.
Json to_json(const SustainedSummary& s) {
  return Json::object()
      .add("cpu_multi", num(s.cpu_multi))
      .add("cpu_stability_percent", num(s.cpu_stability_percent))
      .add("fps_scene", str(s.fps_scene))
      .add("fps_avg", num(s.fps_avg))
      .add("fps_stability_percent", num(s.fps_stability_percent));
}

// The latency points and cache tiers are turned into objects by lambdas on the spot, as no other
// section uses those two types.
Json to_json(const MemoryDetail& m) {
  return Json::object()
      .add("read", num(m.read))
      .add("write", num(m.write))
      .add("copy", num(m.copy))
      .add("latency", json_list(m.latency,
                                [](const LatencyPoint& p) {
                                  return Json::object()
                                      .add("block_bytes", uint(p.block_bytes))
                                      .add("latency_ns", num(p.latency_ns))
                                      .add("tier", str(p.tier));
                                }))
      .add("cache_tiers", json_list(m.cache_tiers,
                                    [](const CacheTier& t) {
                                      return Json::object()
                                          .add("tier", str(t.tier))
                                          .add("bytes", uint(t.bytes))
                                          .add("bandwidth_gbs", num(t.bandwidth_gbs));
                                    }))
      .add("output_hash", str(m.output_hash));
}

// The method is stored with the points because they share it; each point needs only its block size
// and latency.
Json to_json(const CacheLatency& c) {
  return Json::object()
      .add("method", str(c.method))
      .add("points", json_list(c.points,
                               [](const CachePoint& p) {
                                 return Json::object().add("bytes", uint(p.bytes)).add("latency_ns", num(p.latency_ns));
                               }))
      .add("output_hash", str(c.output_hash));
}

// Four kernels, each with a rate, a statistic and an output hash, and one `outputs_verified` for
// the whole pack. A further kernel would need all three members to match the others.
Json to_json(const CpuPack& p) {
  return Json::object()
      .add("integer_mops", num(p.integer_mops))
      .add("compression_mbs", num(p.compression_mbs))
      .add("aes_gbs", num(p.aes_gbs))
      .add("sha_mbs", num(p.sha_mbs))
      .add("outputs_verified", flag(p.outputs_verified))
      .add("integer_stat", to_json(p.integer_stat))
      .add("compression_stat", to_json(p.compression_stat))
      .add("aes_stat", to_json(p.aes_stat))
      .add("sha_stat", to_json(p.sha_stat))
      .add("integer_hash", str(p.integer_hash))
      .add("compression_hash", str(p.compression_hash))
      .add("aes_hash", str(p.aes_hash))
      .add("sha_hash", str(p.sha_hash));
}

// INT8 and FP16 appear as matching pairs of rate, error, statistic and hash, while `tolerance_ok`
// is one verdict for both.
Json to_json(const InferenceProxies& i) {
  return Json::object()
      .add("int8_gops", num(i.int8_gops))
      .add("fp16_gops", num(i.fp16_gops))
      .add("int8_mae", num(i.int8_mae))
      .add("fp16_mae", num(i.fp16_mae))
      .add("tolerance_ok", flag(i.tolerance_ok))
      .add("int8_stat", to_json(i.int8_stat))
      .add("fp16_stat", to_json(i.fp16_stat))
      .add("int8_hash", str(i.int8_hash))
      .add("fp16_hash", str(i.fp16_hash));
}

Json to_json(const GpuTransfer& g) {
  return Json::object()
      .add("bandwidth_gbs", num(g.bandwidth_gbs))
      .add("texture_fill_gpixs", num(g.texture_fill_gpixs))
      .add("label", str(g.label))
      .add("unified_memory", flag(g.unified_memory))
      .add("copy_hash", str(g.copy_hash));
}

// Only the shared figures: file size, plain read and write bandwidths and folder belong to the
// `disk` section alone.
Json to_json(const DiskExtended& d) { return disk_figures(d); }

// Kernel statistics and output hashes become two-element arrays, such as ["name", "hash"], not
// members of an object. Their order thus survives the sorting of members, and a name that occurs
// twice keeps both entries.
Json to_json(const ExpandedResults& x) {
  return Json::object()
      .add("sustained", to_json(x.sustained))
      .add("kernel_stats",
           json_list(x.kernel_stats,
                     [](const NamedKernelStat& k) { return Json::array().push(str(k.first)).push(to_json(k.second)); }))
      .add("memory", to_json(x.memory))
      .add("cache_latency", to_json(x.cache_latency))
      .add("llm", to_json(x.llm))
      .add("cpu_pack", to_json(x.cpu_pack))
      .add("inference", to_json(x.inference))
      .add("gpu_transfer", to_json(x.gpu_transfer))
      .add("disk_extended", to_json(x.disk_extended))
      .add("output_hashes",
           json_list(x.output_hashes,
                     [](const NamedHash& h) { return Json::array().push(str(h.first)).push(str(h.second)); }))
      .add("spread_flags", json_list(x.spread_flags, str));
}

Json to_json(const RunSeed& s) {
  return Json::object()
      .add("id", str(s.id))
      .add("seed", str(s.seed))
      .add("issued_at", str(s.issued_at))
      .add("expires_at", str(s.expires_at))
      .add("min_elapsed_seconds", uint(s.min_elapsed_seconds));
}

// An empty optional gives a default `Json`, so the member keeps its place in the document instead
// of disappearing.
template <typename T>
Json optional_json(const std::optional<T>& v) {
  return v ? to_json(*v) : Json();
}

Json to_json(const RunReport& r) {
  Json doc = Json::object()
                 .add("cpu", to_json(r.cpu))
                 .add("memory", to_json(r.memory))
                 .add("disk", optional_json(r.disk))
                 .add("gpu", optional_json(r.gpu))
                 .add("fps", optional_json(r.fps))
                 .add("seconds", num(r.seconds))
                 .add("preflight", to_json(r.preflight))
                 .add("expanded", to_json(r.expanded))
                 .add("seed", to_json(r.seed));
  // Only in runs that were narrowed or stopped: a standard run's document
  // keeps its members. `not_run` holds the sections left out; a stopped run
  // names the sections its stop cut short and the tasks it kept from
  // finishing (the finished tasks keep their figures).
  auto section_list = [&](auto&& wanted) {
    Json list = Json::array();
    bool any = false;
    for (size_t i = 0; i < kSectionCount; ++i) {
      if (!wanted(section_from_index(i))) continue;
      list.push(str(std::string(section_name(section_from_index(i)))));
      any = true;
    }
    return any ? std::optional<Json>(std::move(list)) : std::nullopt;
  };
  if (auto list = section_list([&](Section s) { return !r.sections.contains(s); })) doc.add("not_run", std::move(*list));
  if (r.stopped) {
    doc.add("stopped", flag(true));
    auto cut = section_list([&](Section s) { return r.sections.contains(s) && !r.measured.contains(s); });
    if (cut) doc.add("stopped_sections", std::move(*cut));
    doc.add("stopped_tasks", json_list(r.stopped_tasks, [](TaskId t) { return str(std::string(task_label(t))); }));
  }
  // Only for a sitting of several rounds: every round's own results, whose
  // medians the document's figures are.
  if (r.rounds.size() > 1) doc.add("rounds", json_list(r.rounds, [](const RunReport& round) { return to_json(round); }));
  // Only when other work shared the processor: a quiet run's document keeps its members.
  if (!r.shared_processor.empty()) {
    doc.add("shared_processor", json_list(r.shared_processor, [](const SharedProcessor& s) {
              return Json::object().add("during", str(s.during)).add("other_percent", num(s.other_percent));
            }));
  }
  return doc;
}

// Each fact is written whatever its value, so the set of members is the same on every machine.
Json to_json(const MachineFacts& f) {
  return Json::object()
      .add("chip", str(f.chip))
      .add("os", str(f.os))
      .add("os_version", str(f.os_version))
      .add("total_cores", uint(f.total_cores))
      .add("perf_cores", uint(f.perf_cores))
      .add("eff_cores", uint(f.eff_cores))
      .add("board", str(f.board))
      .add("board_vendor", str(f.board_vendor))
      .add("board_model", str(f.board_model))
      .add("bios", str(f.bios))
      .add("cpu_max_mhz", uint(f.cpu_max_mhz))
      .add("cpu_boot_mhz", uint(f.cpu_boot_mhz))
      .add("ram_gb", uint(f.ram_gb))
      .add("ram_type", str(f.ram_type))
      .add("ram_speed_mtps", uint(f.ram_speed_mtps))
      .add("ram_configured_mtps", uint(f.ram_configured_mtps))
      .add("ram_sticks", uint(f.ram_sticks))
      .add("ram_channels", uint(f.ram_channels))
      .add("power_plan", str(f.power_plan))
      .add("power_source", str(f.power_source))
      .add("load_percent", uint(f.load_percent))
      .add("ssd_model", str(f.ssd_model))
      .add("disk_gb", uint(f.disk_gb))
      .add("gpu_name", str(f.gpu_name))
      .add("context_note", str(f.context_note))
      .add("wmi_capture_available", flag(f.wmi_capture_available));
}

}  // namespace

Json machine_json(const MachineFacts& facts) { return to_json(facts); }

// The single place where members are sorted. The overloads above return them in the order they
// were added, so output meant to be compared has to come through here.
Json run_document(const MachineFacts& facts, const RunReport& report) {
  Json doc = Json::object().add("machine", to_json(facts)).add("results", to_json(report));
  sort_members(doc);
  return doc;
}

// Prints the sorted document, so the same facts and report give their members in the same order
// each time.
std::string run_document_text(const MachineFacts& facts, const RunReport& report) {
  return to_pretty_json(run_document(facts, report));
}

}  // namespace hv
