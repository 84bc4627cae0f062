#include "server/browse_figures.h"

#include <algorithm>
#include <cmath>

#include "server/model_names.h"
#include "server/upload_document.h"

namespace hv::server {
namespace {

constexpr ModelFigure kModelFigures[] = {
    {"cpuSingle", ModelKind::Cpu, "CPU single", "Mwork/s"},
    {"cpuMulti", ModelKind::Cpu, "CPU all", "Mwork/s"},
    {"ramRead", ModelKind::Cpu, "RAM read", "GB/s"},
    {"ramWrite", ModelKind::Cpu, "RAM write", "GB/s"},
    {"ramCopy", ModelKind::Cpu, "RAM copy", "GB/s"},
    {"fp32", ModelKind::Gpu, "GPU FP32", "GFLOP/s"},
    {"fp16", ModelKind::Gpu, "GPU FP16", "GFLOP/s"},
    {"matmul", ModelKind::Gpu, "GPU matrix multiply", "GFLOP/s"},
    {"gpuCopy", ModelKind::Gpu, "GPU device copy", "GB/s"},
    {"fpsInstancingAvg", ModelKind::Gpu, "Instancing 1080p", "fps"},
    {"fpsOverdrawAvg", ModelKind::Gpu, "Overdraw 1080p", "fps"},
    {"fpsLightingAvg", ModelKind::Gpu, "Lighting 1080p", "fps"},
    {"fpsParticlesAvg", ModelKind::Gpu, "Particles 1080p", "fps"},
    {"fpsRtReflectionsAvg", ModelKind::Gpu, "RT Reflections 1080p", "fps"},
    {"fpsRtShadowsAvg", ModelKind::Gpu, "RT Shadows 1080p", "fps"},
};

}  // namespace

std::span<const ModelFigure> model_figures() { return kModelFigures; }

const ModelFigure* find_model_figure(std::string_view score) {
  for (const ModelFigure& f : kModelFigures) {
    if (f.score == score) return &f;
  }
  return nullptr;
}

std::string_view kind_path(ModelKind kind) { return kind == ModelKind::Cpu ? "cpu" : "gpu"; }

std::optional<ModelKind> kind_of_path(std::string_view path) {
  if (path == "cpu") return ModelKind::Cpu;
  if (path == "gpu") return ModelKind::Gpu;
  return std::nullopt;
}

std::string_view kind_word(ModelKind kind) { return kind == ModelKind::Cpu ? "processor" : "GPU"; }

std::optional<double> RunSummary::score(std::string_view name) const {
  for (const auto& [n, v] : scores) {
    if (n == name) return v;
  }
  return std::nullopt;
}

RunSummary summarise_run(const JsonNode& document) {
  RunSummary s;
  std::string cpu = text_of(member(document, "cpuBrand"));
  if (normalise_model_name(cpu).empty()) cpu = text_of(member(document, "chip"));
  s.cpu_model = normalise_model_name(cpu);
  // The upload says "no Vulkan compute device" by leaving out the GPU's memory.
  if (member(document, "gpuMemory") != nullptr) s.gpu_model = normalise_model_name(text_of(member(document, "gpu")));
  s.os = normalise_model_name(text_of(member(document, "os")) + " " + text_of(member(document, "osVersion")));
  const JsonNode* scores = member(document, "scores");
  auto add = [&](std::string_view name) {
    if (std::any_of(s.scores.begin(), s.scores.end(), [&](const auto& p) { return p.first == name; })) return;
    const std::optional<double> v = scores ? number_of(member(*scores, name)) : std::nullopt;
    if (v && *v > 0) s.scores.emplace_back(name, *v);
  };
  for (std::string_view name : kHeadlineScores) add(name);
  for (const ModelFigure& f : kModelFigures) add(f.score);
  return s;
}

}  // namespace hv::server
