#include "compare/run_figures.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <map>
#include <set>

#include "core/json_reader.h"
#include "core/no_vulkan.h"

namespace hv {
namespace {

// A member of the document and the path that names it in messages.
struct At {
  const JsonNode* node = nullptr;  // nullptr: absent or null where allowed
  std::string path;
};

// Walks the document and keeps the first problem; after a problem every
// read returns an empty value, and the caller checks `error` once at the end.
class DocumentReader {
 public:
  // Public because kernel_spreads checks its pairs by hand and reports through it.
  std::optional<std::string> error;

  At member(const At& parent, std::string_view name, JsonNode::Kind kind, bool nullable = false) {
    At out{nullptr, parent.path.empty() ? std::string(name) : parent.path + "." + std::string(name)};
    // A parent without a node was either reported already or is a section that may be null, so
    // there is nothing new to report. The path is filled in even so.
    if (error || !parent.node) return out;
    const JsonNode& p = *parent.node;
    const JsonNode* found = nullptr;
    // Keys and items run in parallel. Which copy of a repeated key wins does not matter, since
    // read_run_figures refuses such documents before the walk.
    for (size_t i = 0; i < p.keys.size(); ++i) {
      if (p.keys[i] == name) found = &p.items[i];
    }
    if (!found) {
      // `nullable` excuses a null value, not a missing name: the member has to be there in either
      // case. The position given is the end of the parent, as there is no member to point at.
      fail(fmt::format("missing `{}`", out.path), p.end);
      return out;
    }
    if (found->kind == JsonNode::Kind::Null && nullable) return out;
    if (!fits(*found, kind)) {
      fail(fmt::format("`{}` is {}", out.path, what(kind)), found->end);
      return out;
    }
    out.node = found;
    return out;
  }

  // A number member; null (a value that was not finite) reads as absent.
  std::optional<double> number(const At& parent, std::string_view name) {
    // Asking for Float admits whole numbers too, so 120 is as good as 120.0. The switch then reads
    // the field that belongs to the kind the parser chose.
    const At v = member(parent, name, JsonNode::Kind::Float, true);
    if (!v.node) return std::nullopt;
    switch (v.node->kind) {
      case JsonNode::Kind::Unsigned: return static_cast<double>(v.node->unsigned_value);
      case JsonNode::Kind::Signed: return static_cast<double>(v.node->signed_value);
      default: return v.node->float_value;
    }
  }

  std::string text(const At& parent, std::string_view name) {
    const At v = member(parent, name, JsonNode::Kind::String);
    return v.node ? v.node->text : std::string();
  }

  std::optional<std::string> text_or_null(const At& parent, std::string_view name) {
    const At v = member(parent, name, JsonNode::Kind::String, true);
    if (!v.node) return std::nullopt;
    return v.node->text;
  }

  unsigned long long integer(const At& parent, std::string_view name) {
    const At v = member(parent, name, JsonNode::Kind::Unsigned);
    // The zero is a filler after an error; it does not reach the caller of read_run_figures, which
    // drops the figures when `error` is set.
    return v.node ? v.node->unsigned_value : 0;
  }

  bool flag(const At& parent, std::string_view name) {
    const At v = member(parent, name, JsonNode::Kind::Bool);
    return v.node && v.node->boolean;
  }

  // The elements of an array member, each an object of the record `name`.
  std::vector<At> objects(const At& parent, std::string_view name) {
    const At list = member(parent, name, JsonNode::Kind::Array);
    std::vector<At> out;
    if (!list.node) return out;
    for (size_t i = 0; i < list.node->items.size() && !error; ++i) {
      const JsonNode& item = list.node->items[i];
      const std::string path = fmt::format("{}[{}]", list.path, i);
      if (item.kind != JsonNode::Kind::Object) {
        fail(fmt::format("`{}` is {}", path, what(JsonNode::Kind::Object)), item.end);
        break;
      }
      // Points into the parsed tree, so the list must not outlive it. The index goes into the
      // path, and a problem inside an element is reported as, say, `results.fps.scenes[2].avg`.
      out.push_back({&item, path});
    }
    return out;
  }

 private:
  static bool fits(const JsonNode& n, JsonNode::Kind kind) {
    using K = JsonNode::Kind;
    // Number kinds are interchangeable only when a float is wanted; where an unsigned integer is
    // wanted, a signed or fractional number is refused.
    if (kind == K::Float) return n.kind == K::Float || n.kind == K::Unsigned || n.kind == K::Signed;
    return n.kind == kind;
  }

  static std::string_view what(JsonNode::Kind kind) {
    using K = JsonNode::Kind;
    switch (kind) {
      case K::Bool: return "not a boolean";
      case K::Unsigned: return "not an unsigned integer";
      case K::Float: return "not a number";
      case K::String: return "not a string";
      case K::Array: return "not an array";
      case K::Object: return "not an object";
      default: return "of the wrong type";
    }
  }

  // Overwrites without looking. The first problem is kept because member() returns early once
  // `error` is set, so a new check must test `error` before calling this.
  void fail(const std::string& message, TextPosition where) { error = at_position(message, where); }
};

using K = JsonNode::Kind;

// Zero stands for "not measured" in the document (a section that did not
// run keeps its zero record); non-finite values arrive as null.
std::optional<double> measured(std::optional<double> v) {
  // Negative values are dropped together with zero, which leaves the finite, positive values that
  // compare_figure requires.
  if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
  return v;
}

// Collects the figures of all sections in call order and applies the same rules for absent values
// and odd spreads to each of them.
class FigureList {
 public:
  std::vector<Figure> figures;

  void add(std::string group, std::string key, std::string label, std::string unit, Better better,
           FigureKind kind, std::optional<double> value, double spread_percent,
           std::string_view unavailable_reason = "not measured") {
    // The initializers follow the order of Figure's fields, so a field added in the middle there
    // shifts them. A negative or non-finite spread becomes 0, which leaves the noise band to the
    // other run's spread and the floor of the kind.
    Figure f{std::move(group), std::move(key), std::move(label), std::move(unit), better, kind,
             measured(value), "", std::isfinite(spread_percent) ? std::max(spread_percent, 0.0) : 0.0};
    // The reason is stored only when there is no value; a measured figure keeps it empty even if
    // the caller passed one.
    if (!f.value) f.unavailable = std::string(unavailable_reason);
    figures.push_back(std::move(f));
  }
};

std::string size_label(unsigned long long bytes) {
  // Division drops the remainder: 32768 reads "32 KiB" and 1572864 reads "1 MiB". Two sizes can
  // therefore share a label, which is why the keys carry the byte count instead.
  if (bytes <= 1048575) return fmt::format("{} KiB", bytes / 1024);
  return fmt::format("{} MiB", bytes / 1048576);
}

void read_cpu(DocumentReader& r, const At& results, FigureList& out) {
  const At cpu = r.member(results, "cpu", K::Object);
  // These spreads are already in percent and go in as they are; a null one counts as 0.
  out.add("CPU", "cpu.single_rate", "CPU single", "Mwork/s", Better::higher, FigureKind::cpu,
          r.number(cpu, "single_rate"), r.number(cpu, "single_spread_percent").value_or(0));
  out.add("CPU", "cpu.multi_rate", "CPU all", "Mwork/s", Better::higher, FigureKind::cpu,
          r.number(cpu, "multi_rate"), r.number(cpu, "multi_spread_percent").value_or(0));
}

void read_memory(DocumentReader& r, const At& results, FigureList& out) {
  const At memory = r.member(results, "memory", K::Object);
  for (const char* name : {"read", "write", "copy"}) {
    const At b = r.member(memory, name, K::Object);
    // Here `spread` is a fraction, unlike the `spread_percent` members, hence the factor: 0.025
    // becomes 2.5 percent.
    out.add("Memory", fmt::format("memory.{}", name), fmt::format("RAM {}", name), "GB/s", Better::higher,
            FigureKind::memory, r.number(b, "sustained"), r.number(b, "spread").value_or(0) * 100);
  }
}

void read_cache_latency(DocumentReader& r, const At& expanded, FigureList& out) {
  const At cache = r.member(expanded, "cache_latency", K::Object);
  for (const At& p : r.objects(cache, "points")) {
    const unsigned long long bytes = r.integer(p, "bytes");
    // The points carry no spread that is read here, so the floor for latency alone sets the band.
    out.add("Cache latency", fmt::format("cache_latency.{}", bytes), "Cache " + size_label(bytes), "ns",
            Better::lower, FigureKind::latency, r.number(p, "latency_ns"), 0);
  }
}

void read_disk(DocumentReader& r, const At& results, const At& expanded, FigureList& out) {
  // The disk record may be null, but `disk_extended` has to be an object even then.
  const At disk = r.member(results, "disk", K::Object, true);
  const At extended = r.member(expanded, "disk_extended", K::Object);
  const std::string_view why = disk.node ? "not measured" : "disk unavailable";
  for (const char* name : {"write", "read"}) {
    // Without a disk record the figure is still added, with no value and the reason, so its key
    // can be matched with a run that has one.
    const At b = disk.node ? r.member(disk, name, K::Object) : At{};
    out.add("Disk", fmt::format("disk.{}", name), fmt::format("Disk {}", name), "MB/s", Better::higher,
            FigureKind::disk, disk.node ? r.number(b, "sustained") : std::nullopt,
            disk.node ? r.number(b, "spread").value_or(0) * 100 : 0, why);
  }
  // One spread serves the four random rows and the mixed one; the sustained write has its own.
  const double random_spread = r.number(r.member(extended, "random_stat", K::Object), "spread_percent").value_or(0);
  const double sequential_spread =
      r.number(r.member(extended, "sequential_stat", K::Object), "spread_percent").value_or(0);
  const struct {
    const char* member;
    const char* label;
    const char* unit;
    double spread;
  } rows[] = {
      {"read_q1_iops", "Random 4K read QD1", "IOPS", random_spread},
      {"write_q1_iops", "Random 4K write QD1", "IOPS", random_spread},
      {"read_q32_iops", "Random 4K read QD32", "IOPS", random_spread},
      {"write_q32_iops", "Random 4K write QD32", "IOPS", random_spread},
      {"mixed70_read30_write_mbs", "Mixed 70/30", "MB/s", random_spread},
      {"sequential_write_mbs", "Sustained write", "MB/s", sequential_spread},
  };
  for (const auto& row : rows) {
    // Read even when there is no disk, so a member that is missing or of the wrong type still
    // refuses the document; the value is then set aside in favour of the reason.
    const std::optional<double> v = r.number(extended, row.member);
    out.add("Disk", fmt::format("disk_extended.{}", row.member), row.label, row.unit, Better::higher,
            FigureKind::disk, disk.node ? v : std::nullopt, row.spread, why);
  }
}

void read_gpu(DocumentReader& r, const At& results, const At& expanded, FigureList& out) {
  const At gpu = r.member(results, "gpu", K::Object, true);
  const std::string_view why = gpu.node ? "not measured" : "GPU unavailable";
  const struct {
    const char* member;
    const char* label;
    const char* unit;
  } rows[] = {
      {"fp32", "GPU FP32", "GFLOP/s"},
      {"fp16", "GPU FP16", "GFLOP/s"},
      {"matmul", "GPU matmul", "GFLOP/s"},
      {"copy", "GPU copy", "GB/s"},
  };
  std::string f16_reason(why);
  if (gpu.node && !r.flag(gpu, "has_f16")) {
    f16_reason = r.text_or_null(gpu, "f16_unavailable_reason").value_or("FP16 unavailable");
  }
  for (const auto& row : rows) {
    const At b = gpu.node ? r.member(gpu, row.member, K::Object) : At{};
    const bool fp16 = std::string_view(row.member) == "fp16";
    out.add("GPU", fmt::format("gpu.{}", row.member), row.label, row.unit, Better::higher, FigureKind::gpu,
            gpu.node ? r.number(b, "sustained") : std::nullopt, gpu.node ? r.number(b, "spread").value_or(0) * 100 : 0,
            fp16 ? std::string_view(f16_reason) : why);
  }
  out.add("GPU", "gpu.texture_fill_gpixs", "GPU texture fill", "Gpix/s", Better::higher, FigureKind::gpu,
          gpu.node ? r.number(gpu, "texture_fill_gpixs") : std::nullopt, 0, why);
  // The GPU record's host transfer is listed once, as the extended results
  // carry it (the same figure), so that the server's list matches.
  const At transfer = r.member(expanded, "gpu_transfer", K::Object);
  out.add("GPU", "gpu_transfer.bandwidth_gbs", "GPU transfer", "GB/s", Better::higher, FigureKind::gpu,
          gpu.node ? r.number(transfer, "bandwidth_gbs") : std::nullopt, 0, why);
}

void read_llm(DocumentReader& r, const At& expanded, FigureList& out) {
  const At llm = r.member(expanded, "llm", K::Object);
  // An empty reason says no more than an absent one.
  auto reason = [&](std::string_view member, std::string_view otherwise) {
    const std::string why = r.text_or_null(llm, member).value_or("");
    return why.empty() ? std::string(otherwise) : why;
  };
  const std::string prefill_why = reason("llmPrefillUnavailableReason", "FP16 GEMM unavailable");
  const std::string decode_why = reason("llmDecodeUnavailableReason", "device read bandwidth unavailable");
  out.add("LLM", "llm.prefill_4096", "Prefill 8B, 4096-token prompt", "tok/s", Better::higher, FigureKind::model,
          r.number(llm, "llmPrefillToks"), 0, prefill_why);
  for (const At& shape : r.objects(llm, "llmPrefillShapes")) {
    const unsigned long long tokens = r.integer(shape, "promptTokens");
    if (tokens == 4096) continue;
    out.add("LLM", fmt::format("llm.prefill_{}", tokens), fmt::format("Prefill 8B, {}-token prompt", tokens),
            "tok/s", Better::higher, FigureKind::model, r.number(shape, "prefillToks"), 0, prefill_why);
  }
  out.add("LLM", "llm.decode_8b", "Decode 8B Q4", "tok/s", Better::higher, FigureKind::model,
          r.number(llm, "llmDecodeToks8B"), 0, decode_why);
  const std::optional<double> bandwidth = r.number(llm, "llmDecodeBandwidthGBs");
  out.add("LLM", "llm.decode_70b", "Decode 70B Q4", "tok/s", Better::higher, FigureKind::model,
          r.number(llm, "llmDecodeToks70B"), 0,
          bandwidth ? "42 GB weights do not fit this VRAM" : std::string_view(decode_why));
}

void read_fps(DocumentReader& r, const At& results, FigureList& out) {
  const At fps = r.member(results, "fps", K::Object, true);
  // The scene names exist only inside this record, so a null one adds no figures at all, unlike
  // the disk and GPU sections with their fixed names.
  if (!fps.node) return;
  for (const At& scene : r.objects(fps, "scenes")) {
    // Name and resolution together make both key and label, so the same scene at two resolutions
    // gives separate figures. The one spread of the scene serves its average, its 1% low and its
    // p99 frame time.
    const std::string name = r.text(scene, "name") + " " + r.text(scene, "resolution");
    const double spread = r.number(scene, "spread_percent").value_or(0);
    out.add("Rendered FPS", "fps." + name + ".avg", name + " avg", "fps", Better::higher, FigureKind::fps,
            r.number(scene, "avg"), spread);
    out.add("Rendered FPS", "fps." + name + ".low1", name + " 1% low", "fps", Better::higher, FigureKind::fps,
            r.number(scene, "low1"), spread);
    out.add("Rendered FPS", "fps." + name + ".p99", name + " p99 frame", "ms", Better::lower, FigureKind::fps,
            r.number(scene, "p99_frame_time_ms"), spread);
  }
  for (const At& scene : r.objects(fps, "unavailable_scenes")) {
    const std::string name = r.text(scene, "name") + " " + r.text(scene, "resolution");
    const std::string reason = r.text(scene, "reason");
    // One figure stands for the whole scene. It uses the `.avg` key, so it meets the average of a
    // run that did render the scene and brings the reason with it.
    out.add("Rendered FPS", "fps." + name + ".avg", name + " avg", "fps", Better::higher, FigureKind::fps,
            std::nullopt, 0, reason);
  }
}

// The spreads the suite recorded per kernel, by kernel name.
std::map<std::string, double> kernel_spreads(DocumentReader& r, const At& expanded) {
  std::map<std::string, double> out;
  const At list = r.member(expanded, "kernel_stats", K::Array);
  if (!list.node) return out;
  // The elements are two-item arrays, which objects() would refuse, so they are walked by hand.
  // Testing `r.error` on each round also stops the loop after a bad number inside the statistics.
  for (size_t i = 0; i < list.node->items.size() && !r.error; ++i) {
    const JsonNode& pair = list.node->items[i];
    if (pair.kind != K::Array || pair.items.size() != 2 || pair.items[0].kind != K::String) {
      r.error = at_position(fmt::format("`{}[{}]` is not a [name, statistics] pair", list.path, i), pair.end);
      break;
    }
    // The second item gets an At of its own, which lets the usual reader calls work below it and
    // name it as `[i][1]`.
    const At stat{&pair.items[1], fmt::format("{}[{}][1]", list.path, i)};
    if (pair.items[1].kind != K::Object) {
      r.error = at_position(fmt::format("`{}` is not an object", stat.path), pair.items[1].end);
      break;
    }
    // A kernel listed twice keeps its last spread; the check for repeated members looks at object
    // keys and does not see these pairs.
    out[pair.items[0].text] = r.number(stat, "spread_percent").value_or(0);
  }
  return out;
}

void read_extended(DocumentReader& r, const At& results, const At& expanded, FigureList& out) {
  const std::map<std::string, double> spreads = kernel_spreads(r, expanded);
  auto spread_of = [&](const char* kernel) {
    auto it = spreads.find(kernel);
    // A kernel that is not in the list counts as having no spread, not as an error.
    return it == spreads.end() ? 0.0 : it->second;
  };

  const At sustained = r.member(expanded, "sustained", K::Object);
  out.add("Sustained", "sustained.cpu_multi", "CPU all, sustained", "Mwork/s", Better::higher, FigureKind::cpu,
          r.number(sustained, "cpu_multi"), spread_of("cpuMultiSustained"));
  out.add("Sustained", "sustained.cpu_stability_percent", "CPU stability", "%", Better::higher, FigureKind::cpu,
          r.number(sustained, "cpu_stability_percent"), 0);
  // The scenes were read earlier; the record is looked up again only to choose the reason for the
  // two sustained FPS figures.
  const bool has_fps = r.member(results, "fps", K::Object, true).node != nullptr;
  const std::string_view fps_why = has_fps ? "not measured" : "rendered FPS unavailable";
  const std::string scene = r.text(sustained, "fps_scene");
  // An empty scene name falls back to a general label. The key is the same either way.
  out.add("Sustained", "sustained.fps_avg", scene.empty() ? "FPS, sustained" : scene + ", sustained", "fps",
          Better::higher, FigureKind::fps, r.number(sustained, "fps_avg"), 0, fps_why);
  out.add("Sustained", "sustained.fps_stability_percent", "FPS stability", "%", Better::higher, FigureKind::fps,
          r.number(sustained, "fps_stability_percent"), 0, fps_why);

  const At pack = r.member(expanded, "cpu_pack", K::Object);
  const At inference = r.member(expanded, "inference", K::Object);
  const struct {
    // References to `pack` and `inference` above, which must stay declared before the table and
    // outlive it.
    const At& record;
    const char* record_name;
    const char* group;
    const char* member;
    const char* stat;
    const char* label;
    const char* unit;
  } kernels[] = {
      {pack, "cpu_pack", "CPU pack", "integer_mops", "integer_stat", "Integer", "Mop/s"},
      {pack, "cpu_pack", "CPU pack", "compression_mbs", "compression_stat", "Compression", "MB/s"},
      {pack, "cpu_pack", "CPU pack", "aes_gbs", "aes_stat", "AES-256-GCM", "GB/s"},
      {pack, "cpu_pack", "CPU pack", "sha_mbs", "sha_stat", "SHA-256", "MB/s"},
      {inference, "inference", "Inference", "int8_gops", "int8_stat", "INT8 proxy", "GOP/s"},
      {inference, "inference", "Inference", "fp16_gops", "fp16_stat", "FP16 proxy", "GOP/s"},
  };
  for (const auto& k : kernels) {
    // Value and spread lie apart: the value is a member of the record itself, the spread is in the
    // statistics object beside it. For AES that is `aes_gbs` and `aes_stat`, giving the key
    // `cpu_pack.aes_gbs`.
    const At stat = r.member(k.record, k.stat, K::Object);
    out.add(k.group, fmt::format("{}.{}", k.record_name, k.member), k.label, k.unit, Better::higher,
            FigureKind::cpu, r.number(k.record, k.member), r.number(stat, "spread_percent").value_or(0));
  }

  const At detail = r.member(expanded, "memory", K::Object);
  for (const At& tier : r.objects(detail, "cache_tiers")) {
    const std::string name = r.text(tier, "tier");
    const unsigned long long bytes = r.integer(tier, "bytes");
    // The size is part of the key, so one tier measured at several sizes stays distinct: tier "L2"
    // at 1048576 bytes becomes `cache_tiers.L2.1048576`, shown as "L2 bandwidth, 1 MiB".
    out.add("Memory detail", fmt::format("cache_tiers.{}.{}", name, bytes),
            fmt::format("{} bandwidth, {}", name, size_label(bytes)), "GB/s", Better::higher, FigureKind::memory,
            r.number(tier, "bandwidth_gbs"), 0);
  }
  for (const At& point : r.objects(detail, "latency")) {
    const unsigned long long bytes = r.integer(point, "block_bytes");
    // The prefix `latency.` keeps these keys apart from the `cache_latency.` ones, which can have
    // the same byte counts.
    out.add("Memory detail", fmt::format("latency.{}", bytes), fmt::format("Latency, {} block", size_label(bytes)),
            "ns", Better::lower, FigureKind::latency, r.number(point, "latency_ns"), 0);
  }
}

MachineLabel read_machine(DocumentReader& r, const At& machine) {
  MachineLabel m;
  m.chip = r.text(machine, "chip");
  m.board = r.text(machine, "board");
  m.gpu_name = r.text(machine, "gpu_name");
  m.os = r.text(machine, "os");
  m.os_version = r.text(machine, "os_version");
  m.ram_gb = r.integer(machine, "ram_gb");
  m.total_cores = r.integer(machine, "total_cores");
  return m;
}

// The program never writes a member twice; a document that does is not one
// of its run documents, whichever copy a reader would take.
std::optional<std::string> duplicate_member(const JsonNode& n) {
  if (n.kind == K::Object) {
    // Holds views of the tree's own keys, which stay put during the check. An object's own keys
    // are checked before its children, so an outer repeat is reported ahead of one nested inside.
    std::set<std::string_view> seen;
    for (size_t i = 0; i < n.keys.size(); ++i) {
      if (!seen.insert(n.keys[i]).second) {
        return at_position(fmt::format("duplicate field `{}`", n.keys[i]), n.key_ends[i]);
      }
    }
  }
  // `items` holds the elements of an array and the values of an object alike, so this one loop
  // reaches the whole tree.
  for (const JsonNode& item : n.items) {
    if (auto d = duplicate_member(item)) return d;
  }
  return std::nullopt;
}

}  // namespace

std::string_view figure_section(const Figure& f) {
  static const std::map<std::string_view, std::string_view> sections = {
      {"CPU", "cpu"}, {"Memory", "memory"}, {"Disk", "disk"},
      {"GPU", "gpu"}, {"LLM", "llm"},       {"Rendered FPS", "fps"},
  };
  auto it = sections.find(f.group);
  return it == sections.end() ? "extended" : it->second;
}

const Figure* widest_round_spread(const std::vector<Figure>& figures) {
  const Figure* widest = nullptr;
  for (const Figure& f : figures) {
    if (f.round_spread_percent && (!widest || *f.round_spread_percent > *widest->round_spread_percent)) widest = &f;
  }
  return widest;
}

// The operating system and its version are left out, so runs from before and after a system update
// still count as one machine. The other fields must match exactly: a changed GPU or amount of
// memory makes it a different one.
bool MachineLabel::same_machine(const MachineLabel& o) const {
  return chip == o.chip && board == o.board && gpu_name == o.gpu_name && ram_gb == o.ram_gb &&
         total_cores == o.total_cores;
}

std::string MachineLabel::summary() const {
  return fmt::format("{} / {} {} / {} GB / {}", chip, os, os_version, ram_gb, gpu_name);
}

namespace {

// The names in a string array member of `results`, when it has one.
std::set<std::string, std::less<>> name_list(const JsonNode& results, std::string_view member) {
  std::set<std::string, std::less<>> out;
  for (size_t i = 0; i < results.keys.size(); ++i) {
    if (results.keys[i] != member || results.items[i].kind != K::Array) continue;
    for (const JsonNode& name : results.items[i].items) {
      if (name.kind == K::String) out.insert(name.text);
    }
  }
  return out;
}

// Figures of a section the run left out read "not run", not a reason the run
// never met (a skipped disk section is not an unavailable disk); those of a
// section its stop cut short read "stopped", unless they were measured.
void mark_not_run(const JsonNode& results, RunFigures& out) {
  const auto not_run = name_list(results, "not_run");
  const auto stopped = name_list(results, "stopped_sections");
  out.stopped_sections.assign(stopped.begin(), stopped.end());
  for (Figure& f : out.figures) {
    if (f.value) continue;
    if (not_run.contains(figure_section(f))) f.unavailable = "not run";
    if (stopped.contains(figure_section(f))) f.unavailable = "stopped";
  }
}

const JsonNode* find_member(const JsonNode& object, std::string_view name) {
  if (object.kind != K::Object) return nullptr;
  for (size_t i = 0; i < object.keys.size(); ++i) {
    if (object.keys[i] == name) return &object.items[i];
  }
  return nullptr;
}

// Without a Vulkan driver every figure that needed a device is missing for
// that one cause, whatever each test said of its own failure.
void mark_no_vulkan(RunFigures& run) {
  if (!no_vulkan_device(run.machine.gpu_name)) return;
  for (Figure& f : run.figures) {
    if (f.value || f.unavailable == "not run" || f.unavailable == "stopped") continue;
    const std::string_view section = figure_section(f);
    if (section == "gpu" || section == "fps" || section == "llm" || f.kind == FigureKind::fps) {
      f.unavailable = std::string(kNoVulkanDriverText);
    }
  }
}

// A run that other work shared lists the sections it shared in
// `shared_processor`; each of their figures carries the share.
void mark_shared(const JsonNode& results, std::vector<Figure>& figures) {
  std::map<std::string, double, std::less<>> shared;
  for (size_t i = 0; i < results.keys.size(); ++i) {
    if (results.keys[i] != "shared_processor" || results.items[i].kind != K::Array) continue;
    for (const JsonNode& reading : results.items[i].items) {
      const JsonNode* during = find_member(reading, "during");
      const JsonNode* percent = find_member(reading, "other_percent");
      if (!during || during->kind != K::String || !percent) continue;
      if (percent->kind == K::Float) shared[during->text] = percent->float_value;
      if (percent->kind == K::Unsigned) shared[during->text] = double(percent->unsigned_value);
    }
  }
  if (shared.empty()) return;
  for (Figure& f : figures) {
    auto it = shared.find(figure_section(f));
    // The LLM task is the extended part's last: a run with both watches them
    // as one, under the extended part's name.
    if (it == shared.end() && figure_section(f) == "llm") it = shared.find("extended");
    if (it != shared.end()) f.shared_percent = it->second;
  }
}

// Where the parser stopped, from the "at line L column C" its message ends with.
std::optional<TextPosition> position_in(std::string_view message) {
  const size_t at = message.rfind(" at line ");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = message.substr(at + 9);
  TextPosition p;
  auto [line_end, line_error] = std::from_chars(rest.data(), rest.data() + rest.size(), p.line);
  if (line_error != std::errc()) return std::nullopt;
  rest.remove_prefix(static_cast<size_t>(line_end - rest.data()));
  if (!rest.starts_with(" column ")) return std::nullopt;
  rest.remove_prefix(8);
  auto [column_end, column_error] = std::from_chars(rest.data(), rest.data() + rest.size(), p.column);
  if (column_error != std::errc() || column_end != rest.data() + rest.size()) return std::nullopt;
  return p;
}

}  // namespace

std::string syntax_sentence(std::string_view text, std::string_view parser_message) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "the file is empty";
  // Where the text ends, counted as the parser counts, and whether it ends
  // inside a string.
  TextPosition end;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (c == '\n') {
      ++end.line;
      end.column = 0;
    } else {
      ++end.column;
    }
    if (escaped) {
      escaped = false;
    } else if (in_string && c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_string = !in_string;
    }
  }
  const std::optional<TextPosition> p = position_in(parser_message);
  if (!p) return std::string(parser_message);
  const std::string where = fmt::format("at line {}, column {}", p->line, p->column);
  // The parser reads a word or a number whole before it complains, so a
  // position at the end alone does not tell a cut text from a wrong one.
  const bool at_end = parser_message.find("unexpected end of input") != std::string_view::npos ||
                      (in_string && p->line == end.line && p->column == end.column &&
                       parser_message.find("missing closing quote") != std::string_view::npos);
  if (at_end) {
    return in_string ? fmt::format("the file ends in the middle of a text {}", where)
                     : fmt::format("the file ends in the middle of the document {}", where);
  }
  const struct {
    std::string_view says;
    std::string_view sentence;
  } kinds[] = {
      {"expected end of input", "more follows the end of the document"},
      {"invalid literal", "a value that is not JSON"},
      {"invalid number", "a malformed number"},
      {"control character", "a control character inside a text"},
      {"NUL byte", "a NUL byte"},
      {"recursion limit", "the values are nested too deep"},
  };
  for (const auto& k : kinds) {
    if (parser_message.find(k.says) != std::string_view::npos) return fmt::format("{} {}", k.sentence, where);
  }
  // "unexpected number literal; expected ':'": the mark the text lacks.
  if (const size_t at = parser_message.find("; expected '"); at != std::string_view::npos) {
    const std::string_view rest = parser_message.substr(at + 12);
    if (const size_t close = rest.find('\''); close != std::string_view::npos && close > 0) {
      return fmt::format("something out of place where '{}' belongs {}", rest.substr(0, close), where);
    }
  }
  return fmt::format("the text is not JSON {}", where);
}

namespace {

// Every figure of one `results` object (the run's, or one of its rounds').
std::vector<Figure> read_results(DocumentReader& r, const At& results) {
  const At expanded = r.member(results, "expanded", K::Object);
  FigureList figures;
  read_cpu(r, results, figures);
  read_memory(r, results, figures);
  read_cache_latency(r, expanded, figures);
  read_disk(r, results, expanded, figures);
  read_gpu(r, results, expanded, figures);
  read_llm(r, expanded, figures);
  read_fps(r, results, figures);
  read_extended(r, results, expanded, figures);
  return std::move(figures.figures);
}

// A sitting of several rounds keeps each round's results in `rounds`: every
// figure that at least two rounds measured gets their run-to-run spread,
// (largest - smallest) / median x 100, the form of a pass spread.
void read_round_spreads(DocumentReader& r, const At& results, std::vector<Figure>& figures) {
  const JsonNode* rounds = find_member(*results.node, "rounds");
  if (!rounds) return;
  if (rounds->kind != K::Array) {
    r.error = at_position("`results.rounds` is not an array", rounds->end);
    return;
  }
  std::map<std::string, std::vector<double>, std::less<>> values;
  for (size_t i = 0; i < rounds->items.size() && !r.error; ++i) {
    const JsonNode& round = rounds->items[i];
    const std::string path = fmt::format("results.rounds[{}]", i);
    if (round.kind != K::Object) {
      r.error = at_position(fmt::format("`{}` is not an object", path), round.end);
      return;
    }
    for (const Figure& f : read_results(r, At{&round, path})) {
      if (f.value) values[f.key].push_back(*f.value);
    }
  }
  for (Figure& f : figures) {
    auto it = values.find(f.key);
    if (it == values.end() || it->second.size() < 2) continue;
    std::vector<double>& v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double mid = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    if (mid > 0) f.round_spread_percent = (v.back() - v.front()) / mid * 100;
  }
}

}  // namespace

std::expected<RunFigures, std::string> read_run_figures(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(syntax_sentence(text, parsed.error()));
  if (parsed->kind != K::Object) return std::unexpected("not a run document: the top level is not an object");
  if (auto d = duplicate_member(*parsed)) return std::unexpected("not a run document: " + *d);
  DocumentReader r;
  const At root{&*parsed, ""};
  const At machine = r.member(root, "machine", K::Object);
  const At results = r.member(root, "results", K::Object);
  RunFigures out;
  out.machine = read_machine(r, machine);
  out.figures = read_results(r, results);
  if (!r.error) read_round_spreads(r, results, out.figures);
  if (r.error) return std::unexpected("not a run document: " + *r.error);
  mark_not_run(*results.node, out);
  mark_shared(*results.node, out.figures);
  mark_no_vulkan(out);
  return out;
}

}  // namespace hv
