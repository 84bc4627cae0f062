#pragma once
// The figures the results site groups by model: what a processor page and a
// GPU page show, what their leaderboards rank, what a new run is held
// against. One table, read by the store, the peer check and the pages.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_reader.h"

namespace hv::server {

enum class ModelKind { Cpu, Gpu };

struct ModelFigure {
  std::string_view score;  // the member of the upload's scores
  ModelKind kind;          // whose model it is grouped by
  std::string_view label;
  std::string_view unit;
};

// Higher is better for every one of them.
std::span<const ModelFigure> model_figures();
const ModelFigure* find_model_figure(std::string_view score);

// "cpu" and "gpu", as the addresses /cpu/NAME and /gpu/NAME spell them.
std::string_view kind_path(ModelKind kind);
std::optional<ModelKind> kind_of_path(std::string_view path);
// "processor" and "GPU", as the pages say them.
std::string_view kind_word(ModelKind kind);

// What the store keeps of a run for the lists and the model tables, read
// once from its document.
struct RunSummary {
  std::string cpu_model;  // normalised; empty when the run names none
  std::string gpu_model;  // empty without a Vulkan compute device
  std::string os;         // "Windows 10.0.22631"
  // The burst scores and the model figures that were measured (finite and
  // above zero), by score name.
  std::vector<std::pair<std::string, double>> scores;

  std::optional<double> score(std::string_view name) const;
  const std::string& model(ModelKind kind) const { return kind == ModelKind::Cpu ? cpu_model : gpu_model; }
};

RunSummary summarise_run(const JsonNode& document);

}  // namespace hv::server
