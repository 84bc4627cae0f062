#include "server/run_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "core/fps_scenes.h"
#include "core/no_vulkan.h"
#include "core/run_report.h"
#include "core/palette.h"
#include "server/html.h"
#include "server/run_view.h"

namespace hv::server {
namespace {

// The window's palette, so that a run looks the same in both.
const std::string& page_style() {
  static const std::string style = fmt::format(
    "body{{margin:0;background:{panel};color:{text};font:15px/1.45 system-ui,-apple-system,'Segoe UI',sans-serif}}"
    "main{{max-width:1000px;margin:0 auto;padding:28px 24px 40px}}"
    "h1{{font-size:26px;margin:0 0 4px}}"
    "h2{{font-size:12.5px;letter-spacing:.06em;color:{accent};margin:26px 0 8px;padding-bottom:4px;"
    "border-bottom:1px solid {border}}}"
    "h3{{font-size:13.5px;color:{muted};font-weight:normal;margin:14px 0 6px}}"
    ".subtitle{{font-size:15.5px;margin:0 0 4px}}"
    ".note,.muted{{color:{muted};font-size:13.5px}}"
    ".card{{background:{card};border:1px solid {border};border-radius:10px;padding:12px 16px;margin:14px 0}}"
    "ul.compare{{margin:4px 0;padding-left:20px}}ul.compare a{{color:{accent}}}"
    ".facts{{display:grid;grid-template-columns:auto 1fr;gap:7px 22px;margin:0}}"
    ".facts dt{{color:{muted};font-size:13.5px}}.facts dd{{margin:0}}"
    ".row{{display:flex;gap:12px;align-items:baseline;margin:4px 0}}"
    ".row .label{{width:156px;flex:none;color:{muted};font-size:13.5px}}"
    ".row .value{{font-size:17px;font-weight:600}}"
    ".tiles{{display:flex;flex-wrap:wrap;gap:8px}}"
    ".tile{{background:{card};border:1px solid {border};border-radius:8px;padding:8px 13px;min-width:120px}}"
    ".tile .caption{{color:{muted};font-size:12.5px}}.tile .value{{font-size:17px;font-weight:600}}"
    ".rank{{color:{muted};font-size:12.5px;font-weight:normal}}"
    ".na{{color:{muted}}}.value .na{{font-size:14px;font-weight:normal}}.warn{{color:{warning}}}.good{{color:{good}}}"
    "table{{border-collapse:collapse;width:100%;font-size:13.5px;margin:4px 0}}"
    "th{{color:{muted};font-weight:normal;text-align:left}}"
    "th,td{{padding:4px 10px 4px 0;border-bottom:1px solid {border};vertical-align:top}}"
    "td.num,th.num{{text-align:right;font-variant-numeric:tabular-nums}}"
    ".chart{{width:100%;max-width:640px;background:{card};border:1px solid {border};border-radius:8px}}"
    ".chart .axis{{fill:none;stroke:{border};stroke-width:1}}"
    ".chart .line{{fill:none;stroke:{accent};stroke-width:2}}"
    ".chart circle{{fill:{accent}}}.chart text{{fill:{muted};font-size:11px}}"
    ".chart .grid{{fill:none;stroke:{border};stroke-width:1;stroke-dasharray:2 4}}"
    ".chart path.marker{{fill:none;stroke:{warning};stroke-width:1;stroke-dasharray:4 3}}"
    ".chart text.marker{{fill:{warning}}}"
    ".unverified{{color:{warning};font-weight:600}}",
      fmt::arg("panel", css(kPanelFill)), fmt::arg("text", css(colour(Role::Text))),
      fmt::arg("muted", css(colour(Role::Muted))), fmt::arg("accent", css(colour(Role::Accent))),
      fmt::arg("good", css(colour(Role::Good))), fmt::arg("warning", css(colour(Role::Warning))),
      fmt::arg("card", css(colour(Role::CardFill))), fmt::arg("border", css(colour(Role::Border))));
  return style;
}

// This is markup, not text: passing it through escape() would show the tag to the reader.
const char* const kNotMeasured = "<span class=\"na\">not measured</span>";

// The figure with `decimals` decimals and its unit; "not measured" when
// the document has no finite value. A measured figure with no whole digit
// at its usual decimals (a software Vulkan device renders less than one
// frame a second) keeps two significant digits: "0.82 fps", never "1" or "0".
std::string figure(std::optional<double> v, int decimals, std::string_view unit) {
  if (!v) return kNotMeasured;
  const bool spaced = !unit.empty() && unit != "%" && unit != "x";
  if (*v > 0 && *v < std::pow(10.0, -decimals)) {
    decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(*v))) + 1, decimals, 9);
  }
  return fmt::format("{:.{}f}{}{}", *v, decimals, spaced ? " " : "", unit);
}

// A section that did not run keeps its zero record in the document, and no
// rate or count that was measured is zero: such a figure is not shown as one.
std::optional<double> measured(std::optional<double> v) {
  // A NaN fails this comparison too, so it also counts as not measured.
  if (v && *v > 0) return v;
  return std::nullopt;
}
// For rates and counts. Values for which zero is a real result, such as a spread, go to figure()
// directly.
std::string amount(std::optional<double> v, int decimals, std::string_view unit) {
  return figure(measured(v), decimals, unit);
}

// Kernel medians are stored in each kernel's own base unit (bytes or
// operations per second for the CPU pack); the page shows them as its other
// rows show the same figure.
// Each kernel's label is the one the report and the window give its figure.
struct KernelUnit {
  std::string_view name;
  std::string_view label;
  // Multiplies the stored median to reach `unit`.
  double scale;
  int decimals;
  std::string_view unit;
};
constexpr KernelUnit kKernelUnits[] = {
    {"cpuSingle", "CPU single", 1, 1, "Mwork/s"},
    {"cpuMulti", "CPU all cores", 1, 0, "Mwork/s"},
    {"cpuMultiSustained", "CPU all cores, sustained", 1, 0, "Mwork/s"},
    {"memoryRead", "RAM read", 1, 1, "GB/s"},
    {"memoryWrite", "RAM write", 1, 1, "GB/s"},
    {"memoryCopy", "RAM copy", 1, 1, "GB/s"},
    {"cpuInteger", "Integer", 1e-6, 0, "Mops"},
    {"cpuCompression", "Compression", 1e-6, 0, "MB/s"},
    {"cpuAes", "AES-256-GCM", 1e-9, 2, "GB/s"},
    {"cpuSha", "SHA-256", 1e-6, 0, "MB/s"},
    {"inferenceInt8", "INT8 proxy", 1e-9, 1, "GOPS"},
    {"inferenceFp16", "FP16 proxy", 1e-9, 1, "GOPS"},
    {"diskRandom4k", "random 4K", 1, 0, "IOPS"},
    {"diskSequential", "Sustained write", 1, 0, "MB/s"},
    {"gpuFp32", "GPU FP32", 1, 0, "GFLOP/s"},
    {"gpuFp16", "GPU FP16", 1, 0, "GFLOP/s"},
    {"gpuMatmul", "GPU matmul", 1, 0, "GFLOP/s"},
    {"gpuCopy", "GPU copy", 1, 0, "GB/s"},
};

// "RT Reflections 1080p" for "fpsRT Reflections1080p"; a kernel this page
// does not know keeps its name.
std::string kernel_label(std::string_view name) {
  for (const KernelUnit& k : kKernelUnits) {
    if (k.name == name) return std::string(k.label);
  }
  if (name.starts_with("fps")) {
    const std::string_view rest = name.substr(3);
    for (const FpsResolutionName& r : kFpsResolutions) {
      if (rest.size() > r.label.size() && rest.ends_with(r.label)) {
        return fmt::format("{} {}", rest.substr(0, rest.size() - r.label.size()), r.label);
      }
    }
  }
  return std::string(name);
}

std::string kernel_median(std::string_view name, std::optional<double> median) {
  for (const KernelUnit& k : kKernelUnits) {
    // A missing median stays missing through the scaling, and a zero one is shown as not measured.
    if (k.name == name) return amount(median ? std::optional(*median * k.scale) : std::nullopt, k.decimals, k.unit);
  }
  if (name.starts_with("fps")) return amount(median, 0, "fps");  // one per scene and resolution
  // A kernel this page does not know: its number as stored, without a unit to guess.
  return median ? fmt::format("{:g}", *median) : kNotMeasured;
}

// An unavailable test under the name the page gives its figure elsewhere:
// "RT Shadows 1440p average" for "fpsRtShadows1440pAvg"; a name the page
// does not know stays as the upload gives it.
std::string test_label(std::string_view test) {
  if (test == "fp16") return "GPU FP16";
  if (test == "llmPrefillToks") return "Prefill 8B";
  if (test == "llmDecodeToks8B") return "Decode 8B Q4";
  for (const FpsSceneName& scene : kFpsScenes) {
    if (!test.starts_with(scene.payload_prefix)) continue;
    std::string_view rest = test.substr(scene.payload_prefix.size());
    std::string_view kind;
    if (rest.ends_with("Avg")) kind = "average";
    if (rest.ends_with("Low")) kind = "1% low";
    if (kind.empty()) continue;
    rest.remove_suffix(3);
    if (rest.empty()) return fmt::format("{} {} {}", scene.name, kHeadlineResolution.label, kind);
    for (const FpsResolutionName& r : kFpsResolutions) {
      if (rest == r.label) return fmt::format("{} {} {}", scene.name, r.label, kind);
    }
  }
  return std::string(test);
}

// "L1" for "l1": the tiers as the headings name them.
std::string tier_name(std::string_view tier) {
  std::string out(tier);
  // toupper takes an int that must be in the range of unsigned char, so a negative char has to be
  // cast first.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

class PageWriter {
 public:
  explicit PageWriter(const RunPage& page) : page_(page), run_(read_run_view(page.document)) {
    // emplace keeps the first standing if a name comes twice.
    for (const Standing& s : page.standings) standings_.emplace(s.name, s);
  }

  std::string write() {
    const std::string& chip = run_.chip;
    out_ += fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Zembrik Benchmark run {}</title><style>{}</style></head><body><main>\n",
        escape(page_.id), page_style());
    out_ += "<h1>Zembrik Benchmark</h1>\n";
    out_ += fmt::format("<p class=\"subtitle\">{} &nbsp; · &nbsp; {} {} &nbsp; · &nbsp; {}</p>\n", escape(chip),
                        escape(run_.os), escape(run_.osVersion), escape(run_.gpu));
    out_ += fmt::format("<p class=\"note\">Run {} · received {} · application {}, test set {}</p>\n",
                        escape(page_.id), escape(page_.received_at), escape(run_.appVersion),
                        escape(test_version()));
    // Said once here rather than beside every figure of a fresh server.
    const bool alone = std::any_of(page_.standings.begin(), page_.standings.end(),
                                   [](const Standing& s) { return s.total <= 1; });
    if (alone) {
      const bool all_alone = std::all_of(page_.standings.begin(), page_.standings.end(),
                                         [](const Standing& s) { return s.total <= 1; });
      out_ += fmt::format("<p class=\"note\">{}</p>\n",
                          all_alone
                              ? fmt::format("The only machine of test set {} so far: the figures are not ranked.",
                                            escape(test_version()))
                              : std::string("Figures without a ranking have no other machines yet to compare with."));
    }
    if (!page_.unverified_reason.empty()) {
      out_ += fmt::format("<p class=\"unverified\">Unverified: {}. This run is left out of every ranking and median "
                          "until the operator of this server approves it.</p>\n",
                          escape(page_.unverified_reason));
    }
    machine_facts();
    compare_links();
    model_links();
    cpu();
    memory_and_storage();
    gpu();
    fps();
    extended();
    unavailable_tests();
    out_ += fmt::format("<p class=\"note\">Finished in {}. {}</p>\n", figure(run_.runDurationSeconds, 1, "s"),
                        standings_note());
    out_ += "</main></body></html>\n";
    return std::move(out_);
  }

 private:
  const std::string& test_version() const { return run_.testVersion; }
  std::optional<double> score(std::string_view name) const { return run_.score(name); }

  // The standing of a headline score, as a small muted text; empty when the
  // score is not ranked (not measured).
  std::string rank(std::string_view score_name) const {
    auto it = standings_.find(std::string(score_name));
    if (it == standings_.end() || it->second.total <= 1) return "";
    return fmt::format(" <span class=\"rank\">{}</span>", escape(standing_text(it->second, test_version())));
  }

  std::string standings_note() const {
    return fmt::format("Rankings compare each headline figure with the other machines of test set {} that measured "
                       "it, each machine counted once by its most recent visible run.",
                       escape(test_version()));
  }

  // Links by run id only: the machine id that ties the runs together is
  // left out of everything public. The older run of a pair is the old side.
  void compare_links() {
    // Nothing to compare with gets no line of its own: the note on rankings
    // under the header already says when there are no other machines.
    if (page_.machine_runs.empty() && !page_.median_link) return;
    out_ += "<div class=\"card\"><p class=\"note\">Compare with…</p>\n<ul class=\"compare\">\n";
    const std::string id = escape(page_.id);
    for (const OtherRun& other : page_.machine_runs) {
      const std::string other_id = escape(other.id);
      out_ += fmt::format("<li><a href=\"/compare/{}/{}\">{} run of this machine</a>, received {}</li>\n",
                          other.older ? other_id : id, other.older ? id : other_id,
                          other.older ? "an earlier" : "a later", escape(other.received_at));
    }
    if (page_.median_link) {
      out_ += fmt::format(
          "<li><a href=\"/compare/median/{}\">the median of the other machines of test set {}</a></li>\n", id,
          escape(test_version()));
    }
    out_ += "</ul></div>\n";
  }

  // The other machines of the run's models, with this run marked.
  void model_links() {
    std::string links;
    for (const auto& [path, word, name] : {std::tuple{"cpu", "processor", page_.cpu_model},
                                           std::tuple{"gpu", "GPU", page_.gpu_model}}) {
      if (name.empty()) continue;
      links += fmt::format("<li><a href=\"/{}/{}?run={}\">all machines with this {}</a></li>\n", path,
                           url_component(name), url_component(page_.id), word);
    }
    if (links.empty()) return;
    out_ += "<div class=\"card\"><p class=\"note\">See…</p>\n<ul class=\"compare\">\n" + links + "</ul></div>\n";
  }

  void heading(std::string_view title) { out_ += fmt::format("<h2>{}</h2>\n", escape(title)); }
  // The label is escaped here but the value goes in as it is, so a caller with text from the
  // document must escape it first.
  void row(std::string_view label, std::string_view value_html) {
    out_ += fmt::format("<div class=\"row\"><span class=\"label\">{}</span><span class=\"value\">{}</span></div>\n",
                        escape(label), value_html);
  }
  // The same split as in row(): the caption is text, the value markup. A value_class of "warn"
  // gives the class "value warn", and an empty one leaves "value" alone. The tile is returned, not
  // appended, so that callers can gather several in one container.
  static std::string tile(std::string_view caption, std::string_view value_html, std::string_view value_class = "") {
    return fmt::format("<div class=\"tile\"><div class=\"caption\">{}</div><div class=\"value{}{}\">{}</div></div>",
                       escape(caption), value_class.empty() ? "" : " ", value_class, value_html);
  }

  void machine_facts() {
    out_ += "<dl class=\"card facts\">\n";
    // Unlike row(), this takes plain text and escapes it, so markup must not be passed in. An
    // empty value drops the whole line.
    auto fact = [&](std::string_view label, const std::string& value) {
      if (!value.empty()) out_ += fmt::format("<dt>{}</dt><dd>{}</dd>\n", escape(label), escape(value));
    };
    // A total of 32, modules "2 x 16 GB" and a speed of 6000 give "32 GB, 2 x 16 GB at 6000 MT/s".
    const std::string total = run_.ramGB ? fmt::format("{} GB", *run_.ramGB) : std::string();
    std::string memory = total;
    // Without module details the modules text is the total again.
    if (!run_.ramModules.empty() && run_.ramModules != total) {
      memory += (memory.empty() ? "" : ", ") + run_.ramModules;
    }
    if (run_.ramSpeed) memory += fmt::format(" at {:.0f} MT/s", *run_.ramSpeed);
    fact("Memory", memory);
    // The vendor stands in only when the model is unknown.
    fact("Board", run_.boardModel.empty() ? run_.boardVendor : run_.boardModel);
    fact("SSD", run_.ssdModel);
    fact("GPU memory", run_.gpuMemory.value_or(""));
    std::string system = fmt::format("{:.0f} threads", run_.cores.value_or(0));
    const double perf = run_.perfCores.value_or(0), eff = run_.effCores.value_or(0);
    // The split is left out when neither kind of core was counted; 16 threads with 8 and 4 cores
    // read "16 threads (8 performance, 4 efficiency cores)".
    if (perf > 0 || eff > 0) system += fmt::format(" ({:.0f} performance, {:.0f} efficiency cores)", perf, eff);
    system += fmt::format(", {:.0f} GB disk", run_.diskGB.value_or(0));
    fact("System", system);
    // Power, thermal state and background load are listed for every run; the conditions after them
    // appear only when they applied.
    std::vector<std::string> run;
    run.push_back(fmt::format("power {}", run_.preflight.powerSource));
    run.push_back(fmt::format("thermal state {}", run_.preflight.thermalState));
    run.push_back(fmt::format("background CPU {:.0f}%", run_.backgroundCpuPercent.value_or(0)));
    if (run_.preflight.vmDetected) run.push_back("virtual machine");
    if (run_.preflight.lowPowerMode) run.push_back("low-power mode");
    if (!run_.preflight.diskSpaceOk) run.push_back("little free disk space");
    std::string joined;
    for (const std::string& part : run) joined += (joined.empty() ? "" : ", ") + part;
    fact("Run", joined);
    out_ += "</dl>\n";
  }

  void cpu() {
    // The same name looks up the score and its standing, so the two must be stored under one key.
    // This section has no heading of its own and follows the facts card.
    row("CPU single", amount(score("cpuSingle"), 1, "Mwork/s") + rank("cpuSingle"));
    row("CPU all cores", amount(score("cpuMulti"), 0, "Mwork/s") + rank("cpuMulti"));
    row("CPU scaling", amount(score("cpuScale"), 2, "x") + rank("cpuScale"));
  }

  void memory_and_storage() {
    heading("MEMORY & STORAGE");
    std::string tiles;
    for (auto [caption, name] : {std::pair{"RAM read", "ramRead"}, {"RAM write", "ramWrite"}, {"RAM copy", "ramCopy"}}) {
      tiles += tile(caption, amount(score(name), 1, "GB/s") + rank(name));
    }
    if (run_.diskSection) {
      // The upload's write score is the sustained write (no burst write is
      // sent), so its caption says so beside the burst read.
      tiles += tile("Sustained write", amount(score("diskWrite"), 0, "MB/s") + rank("diskWrite"));
      tiles += tile("Disk read", amount(score("diskRead"), 0, "MB/s") + rank("diskRead"));
    } else {
      tiles += tile("Disk", "unavailable", "warn");
    }
    out_ += fmt::format("<div class=\"tiles\">{}</div>\n", tiles);
  }

  // No Vulkan device answered the run's probe: the cause is said once per
  // section in place of each test's own failure.
  bool no_driver() const { return !run_.gpuMemory && no_vulkan_device(run_.gpu); }

  std::string_view no_device_text() const {
    return no_driver() ? kNoVulkanDriverText : std::string_view("no Vulkan compute device found");
  }

  void gpu() {
    if (!run_.gpuMemory) {
      out_ += fmt::format("<p>GPU: {}.</p>\n", no_device_text());
      return;
    }
    heading("GPU (VULKAN)");
    row("VRAM", escape(*run_.gpuMemory));
    row("FP32", amount(score("fp32"), 0, "GFLOP/s") + rank("fp32"));
    const std::optional<double> fp32 = score("fp32"), fp16 = score("fp16");
    if (fp16 && *fp16 > 0) {
      row("FP16", fmt::format("{} ({:.1f}x FP32){}", figure(fp16, 0, "GFLOP/s"), *fp16 / std::max(fp32.value_or(0), 1e-9),
                              rank("fp16")));
    } else {
      row("FP16", "not supported by this device");
    }
    if (score("matmul").value_or(0) > 0) row("Matmul", amount(score("matmul"), 0, "GFLOP/s") + rank("matmul"));
    if (score("gpuCopy").value_or(0) > 0) row("Copy", amount(score("gpuCopy"), 0, "GB/s") + rank("gpuCopy"));

    heading("LOCAL MODEL ESTIMATES");
    auto estimate = [&](std::string_view caption, const std::optional<double>& v, int decimals,
                        const std::string& why) {
      if (v) return tile(caption, figure(v, decimals, "tok/s"));
      return tile(caption, fmt::format("N/A{}", why.empty() ? "" : fmt::format(" <span class=\"rank\">{}</span>",
                                                                                escape(why))),
                  "na");
    };
    // Both decode figures come from one bandwidth point: when there is
    // none, its reason is said once for both.
    const std::string decode =
        run_.llm.decodeToks8B || run_.llm.decodeToks70B
            ? estimate("Decode, 8B model", run_.llm.decodeToks8B, 1, run_.llm.decodeUnavailableReason) +
                  estimate("Decode, 70B model", run_.llm.decodeToks70B, 1, run_.llm.decodeUnavailableReason)
            : estimate("Decode, 8B and 70B models", std::nullopt, 1, run_.llm.decodeUnavailableReason);
    out_ += fmt::format("<div class=\"tiles\">{}{}</div>\n",
                        estimate("Prefill, 8B model", run_.llm.prefillToks, 0, run_.llm.prefillUnavailableReason),
                        decode);
    out_ += fmt::format("<p class=\"note\">{} ({})</p>\n", escape(run_.llm.model), escape(run_.llm.method));
  }

  // One row per scene, one column per resolution; a scene that could not run
  // at a resolution shows N/A with the reason it gave. A reason shared by a
  // whole row, or by every scene when none could run, is said once.
  void fps() {
    const std::vector<RunView::FpsScene>& scenes = run_.fpsScenes;
    std::map<std::string, std::string> unavailable;  // test key -> detail
    for (const RunView::UnavailableTest& u : run_.unavailableTests) unavailable.emplace(u.test, u.detail);

    // Each measured scene by name and size, read once: the first entry of a
    // name and size is the one shown.
    std::vector<std::string> names;
    for (const FpsSceneName& s : kFpsScenes) names.emplace_back(s.name);
    std::set<std::string> named(names.begin(), names.end());
    std::map<std::tuple<std::string, double, double>, const RunView::FpsScene*> measured;
    for (const RunView::FpsScene& s : scenes) {
      measured.emplace(std::tuple{s.name, s.width.value_or(NAN), s.height.value_or(NAN)}, &s);
      if (named.insert(s.name).second) names.push_back(s.name);
    }
    auto prefix_of = [](const std::string& name) -> std::string_view {
      for (const FpsSceneName& s : kFpsScenes) {
        if (s.name == name) return s.payload_prefix;
      }
      return {};
    };

    // Each cell: the measured scene, else the reason it could not run (null
    // when it has none: it was not run).
    struct Cell {
      const RunView::FpsScene* scene = nullptr;
      const std::string* reason = nullptr;
    };
    std::vector<std::pair<std::string, std::vector<Cell>>> rows;
    std::vector<std::string> reasons;  // distinct, in the order met
    bool any_measured = false;
    for (const std::string& name : names) {
      std::vector<Cell> cells;
      bool any = false;
      for (const FpsResolutionName& r : kFpsResolutions) {
        Cell cell;
        const auto entry = measured.find(std::tuple{name, double(r.width), double(r.height)});
        if (entry != measured.end()) {
          cell.scene = entry->second;
        } else if (const std::string_view prefix = prefix_of(name); !prefix.empty()) {
          const auto missing = unavailable.find(fmt::format("{}{}Avg", prefix, r.label));
          if (missing != unavailable.end()) {
            cell.reason = &missing->second;
            if (std::find(reasons.begin(), reasons.end(), missing->second) == reasons.end()) {
              reasons.push_back(missing->second);
            }
          }
        }
        any = any || cell.scene || cell.reason;
        any_measured = any_measured || cell.scene;
        cells.push_back(cell);
      }
      if (any) rows.emplace_back(name, std::move(cells));
    }

    heading("RENDERED FPS (1080p / 1440p / 4K)");
    if (!any_measured) {
      if (no_driver() && !reasons.empty()) {
        out_ += fmt::format("<p>FPS: {}.</p>\n", kNoVulkanDriverText);
        return;
      }
      if (reasons.empty()) {
        out_ += "<p class=\"note\">No frame rates were measured.</p>\n";
        return;
      }
      std::string joined;
      for (const std::string& r : reasons) joined += (joined.empty() ? "" : "; ") + escape(r);
      out_ += fmt::format("<p>FPS: {}.</p>\n", joined);
      return;
    }
    out_ += "<table><tr><th>Scene</th>";
    for (const FpsResolutionName& r : kFpsResolutions) {
      out_ += fmt::format("<th>{} &nbsp;{}x{}</th>", r.label, r.width, r.height);
    }
    out_ += "</tr>\n";
    for (const auto& [name, cells] : rows) {
      const bool one_reason = std::all_of(cells.begin(), cells.end(), [&](const Cell& c) {
        return !c.scene && c.reason && *c.reason == *cells.front().reason;
      });
      if (one_reason) {
        out_ += fmt::format("<tr><td>{}</td><td colspan=\"{}\" class=\"na\">N/A: {}</td></tr>\n", escape(name),
                            cells.size(), escape(*cells.front().reason));
        continue;
      }
      out_ += fmt::format("<tr><td>{}</td>", escape(name));
      for (const Cell& c : cells) {
        if (c.scene) {
          out_ += fmt::format("<td>{} · {} 1% low<br><span class=\"muted\">p99 {}</span></td>",
                              figure(c.scene->avg, 0, "fps"), figure(c.scene->low1, 0, ""),
                              figure(c.scene->p99FrameTimeMs, 2, "ms"));
        } else if (c.reason) {
          out_ += fmt::format("<td class=\"na\">N/A<br><span class=\"rank\">{}</span></td>", escape(*c.reason));
        } else {
          out_ += "<td class=\"na\">not run</td>";
        }
      }
      out_ += "</tr>\n";
    }
    out_ += "</table>\n";
  }

  void extended() {
    heading("SUSTAINED");
    // A stability belongs to its rate: without the rate there is nothing to hold.
    auto held = [](std::optional<double> rate, std::string_view unit, std::optional<double> stability) {
      if (!measured(rate)) return std::string(kNotMeasured);
      return fmt::format("{}, {} stable", figure(rate, 0, unit), figure(stability, 1, "%"));
    };
    row("CPU all cores", held(run_.sustainedCpuMulti, "Mwork/s", run_.sustainedCpuStabilityPercent));
    const std::string& scene = run_.sustainedFpsScene;
    row(scene.empty() ? std::string("FPS") : fmt::format("FPS, {}", scene),
        held(run_.sustainedFpsAvg, "fps", run_.sustainedFpsStabilityPercent));

    heading("CPU PACK & INFERENCE");
    row("Integer", amount(run_.integerMops, 0, "Mops"));
    row("Compression", amount(run_.compressionMBs, 0, "MB/s"));
    row("AES-256-GCM", amount(run_.aesGBs, 1, "GB/s"));
    row("SHA-256", amount(run_.shaMBs, 0, "MB/s"));
    row("INT8 proxy", amount(run_.int8Gops, 1, "GOPS"));
    row("FP16 proxy", amount(run_.fp16Gops, 1, "GOPS"));

    heading("MEMORY LATENCY & CACHES");
    out_ += "<table><tr><th>Block</th><th class=\"num\">Latency</th><th>Tier</th></tr>\n";
    for (const RunView::LadderPoint& p : run_.ladder) {
      out_ += fmt::format("<tr><td>{}</td><td class=\"num\">{}</td><td>{}</td></tr>\n",
                          binary_size(p.blockBytes.value_or(0)), figure(p.latencyNs, 2, "ns"), escape(p.tier));
    }
    // The test reads one fixed block size per tier; the sizes are the test's,
    // not this machine's caches.
    out_ += "</table>\n<table><caption>Bandwidth at the test's block size for each tier (fixed by the test, not "
            "this machine's cache sizes)</caption>\n<tr><th>Tier</th><th>Block size</th><th class=\"num\">Bandwidth</th>"
            "</tr>\n";
    for (const RunView::CacheTier& t : run_.cacheTiers) {
      out_ += fmt::format("<tr><td>{}</td><td>{}</td><td class=\"num\">{}</td></tr>\n", escape(t.tier),
                          binary_size(t.bytes.value_or(0)), figure(t.bandwidthGBs, 1, "GB/s"));
    }
    out_ += "</table>\n";
    // Latencies span two orders of magnitude from L1 to DRAM: on a linear
    // axis the cache tiers the sweep exists to show would lie flat.
    LineChart sweep{.title = "Cache latency sweep", .x_label = "block size", .y_label = "ns (log scale)",
                    .log2_x = true, .log10_y = true};
    for (const RunView::Point& p : run_.sweep) sweep.points.push_back({p.x.value_or(NAN), p.y.value_or(NAN)});
    sweep.markers = tier_boundaries();
    out_ += fmt::format("<h3>Cache latency sweep ({})</h3>\n{}\n", escape(run_.sweepMethod), svg_line_chart(sweep));

    heading("DISK, 4 KiB RANDOM & SUSTAINED");
    row("Random read, QD1", amount(run_.readQ1Iops, 0, "IOPS"));
    row("Random write, QD1", amount(run_.writeQ1Iops, 0, "IOPS"));
    row("Random read, QD32", amount(run_.readQ32Iops, 0, "IOPS"));
    row("Random write, QD32", amount(run_.writeQ32Iops, 0, "IOPS"));
    row("Mixed 70/30", amount(run_.mixed70Read30WriteMBs, 0, "MB/s"));
    const std::optional<double> sequential = measured(score("diskSequentialWriteMBs"));
    row("Sustained write", fmt::format("{}{}", figure(sequential, 0, "MB/s"),
                                       sequential && run_.unbuffered ? ", unbuffered" : ""));
    LineChart curve{.title = "Sustained write curve", .x_label = "second", .y_label = "MB/s"};
    for (const RunView::Point& p : run_.writeCurve) curve.points.push_back({p.x.value_or(NAN), p.y.value_or(NAN)});
    // Two or three points are a figure, not a curve: a fast disk writes the
    // whole file in a few seconds.
    if (curve.points.size() >= kMinCurvePoints) {
      out_ += fmt::format("<h3>Sustained write, second by second</h3>\n{}\n", svg_line_chart(curve));
    }

    heading("GPU TRANSFER");
    if (!run_.gpuMemory) {
      out_ += fmt::format("<p class=\"na\">Not measured: {}.</p>\n", no_device_text());
    } else {
      const std::optional<double> transfer = measured(run_.transferGBs);
      row("Host transfer", transfer ? fmt::format("{} <span class=\"rank\">{}</span>", figure(transfer, 1, "GB/s"),
                                                  escape(run_.transferLabel))
                                    : kNotMeasured);
      row("Texture fill", amount(run_.textureFillGPixs, 1, "GPix/s"));
      row("Unified memory", run_.unifiedMemory ? "yes" : "no");
    }

    heading("KERNEL STATISTICS");
    out_ += "<table><tr><th>Kernel</th><th class=\"num\">Median</th><th class=\"num\">Spread</th><th "
            "class=\"num\">Seconds</th><th></th></tr>\n";
    for (const RunView::KernelStat& k : run_.kernelStats) {
      out_ += fmt::format(
          "<tr><td>{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td><td>{}</td></tr>\n",
          escape(kernel_label(k.name)), kernel_median(k.name, k.median), figure(k.spreadPercent, 1, "%"),
          figure(k.seconds, 1, "s"),
          k.flagged ? "<span class=\"warn\">spread over 10%</span>" : "");
    }
    out_ += "</table>\n";
  }

  void unavailable_tests() {
    heading("UNAVAILABLE TESTS");
    const std::vector<RunView::UnavailableTest>& tests = run_.unavailableTests;
    if (tests.empty()) {
      out_ += "<p class=\"note\">Every test ran.</p>\n";
      return;
    }
    // Tests that could not run for the same reason share one row, in the
    // order the first of them came.
    struct Group {
      const RunView::UnavailableTest* first;
      std::string names;
      std::set<std::string> named;
      std::string_view section;
      std::string_view detail;
    };
    std::vector<Group> groups;
    std::map<std::tuple<std::string_view, std::string_view, std::string_view>, size_t> group_of;
    // Without a driver every test that needed a device failed for that one
    // cause, whatever each says of its own failure.
    const bool no_driver_cause = no_driver();
    for (const RunView::UnavailableTest& t : tests) {
      const bool needs_device = t.section == "gpu" || t.test.starts_with("fps");
      const std::string_view detail = no_driver_cause && needs_device ? kNoVulkanDriverText : std::string_view(t.detail);
      const std::string_view section = no_driver_cause && needs_device ? "gpu" : std::string_view(t.section);
      const auto [at, added] =
          group_of.emplace(std::tuple{section, std::string_view(t.reason), detail}, groups.size());
      const std::string name = escape(test_label(t.test));
      if (added) {
        groups.push_back({&t, name, {name}, section, detail});
      } else if (groups[at->second].named.insert(name).second) {
        // The headline's 1080p figures are listed with the other sizes too:
        // one name once.
        groups[at->second].names += ", " + name;
      }
    }
    out_ += "<table><tr><th>Tests</th><th>Section</th><th>Reason</th><th>Detail</th></tr>\n";
    for (const Group& g : groups) {
      out_ += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n", g.names, escape(g.section),
                          escape(g.first->reason), escape(g.detail));
    }
    out_ += "</table>\n";
  }

  // The largest ladder block of each tier but the last, where the next
  // tier begins.
  std::vector<ChartMarker> tier_boundaries() const {
    // Pointers are sorted, so the ladder table keeps the order of the document.
    std::vector<const RunView::LadderPoint*> ladder;
    for (const RunView::LadderPoint& p : run_.ladder) {
      // A point without a size cannot be placed, and one without a tier would look like a boundary
      // between its neighbours.
      if (p.blockBytes && !p.tier.empty()) ladder.push_back(&p);
    }
    // Stable, so blocks of equal size keep the order of the document.
    std::stable_sort(ladder.begin(), ladder.end(),
                     [](const auto* a, const auto* b) { return *a->blockBytes < *b->blockBytes; });
    std::vector<ChartMarker> out;
    // Written as i + 1 < size() because size() - 1 would wrap around on an empty ladder. Blocks of
    // 32 and 48 KiB in l1 followed by 64 KiB in l2 give one marker, at 48 KiB, labelled "L1".
    for (size_t i = 0; i + 1 < ladder.size(); ++i) {
      if (ladder[i]->tier != ladder[i + 1]->tier) out.push_back({*ladder[i]->blockBytes, tier_name(ladder[i]->tier)});
    }
    return out;
  }

  const RunPage& page_;
  // Const, since fps() and unavailable_tests() keep pointers and views into it while they work.
  const RunView run_;
  // By score name, as rank() looks them up.
  std::map<std::string, Standing> standings_;
  std::string out_;
};

}  // namespace

std::string standing_text(const Standing& s, std::string_view test_version) {
  if (s.total <= 1) return fmt::format("the only machine of test set {} so far", test_version);
  const uint64_t others = s.total - 1;
  // The run itself is one of the equal ones.
  const uint64_t level = s.equal > 0 ? s.equal - 1 : 0;
  const uint64_t below = std::min(s.below, others);
  if (others > kCountedStandings) {
    const double ahead = (static_cast<double>(below) + static_cast<double>(level) / 2) / others * 100;
    return fmt::format("ahead of {:.0f}% of {} other machines", ahead, others);
  }
  if (others == 1) {
    return below == 1   ? "ahead of the one other machine"
           : level == 1 ? "level with the one other machine"
                        : "behind the one other machine";
  }
  if (below == others) return fmt::format("ahead of all {} other machines", others);
  if (level == others) return fmt::format("level with all {} other machines", others);
  if (below == 0 && level == 0) return fmt::format("behind all {} other machines", others);
  if (level == 0) return fmt::format("ahead of {} of {} other machines", below, others);
  return fmt::format("ahead of {} and level with {} of {} other machines", below, level, others);
}

// The writer is a temporary, which suits its single use; `page` need only last for this call.
std::string render_run_page(const RunPage& page) { return PageWriter(page).write(); }

const std::string& results_page_style() { return page_style(); }

// For pages that carry only a message. Both arguments are plain text and are escaped here, so
// markup in them would show up literally. The style is passed as an argument, so its braces are
// not read as placeholders.
std::string render_message_page(std::string_view title, std::string_view text) {
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>{0}</title><style>{2}</style></head>"
      "<body><main><h1>{0}</h1><p class=\"note\">{1}</p></main></body></html>\n",
      escape(title), escape(text), page_style());
}

}  // namespace hv::server
