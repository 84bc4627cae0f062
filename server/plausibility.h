#pragma once
// Whether an upload's figures can be believed. A signature proves only that
// the sender has the program, and the hashes the server checks depend on
// the seed alone, so neither says the figures were measured. Two checks do
// what they can:
//
// - consistency: figures that the program derives from one another agree
//   as the program derives them. Every honest run passes; a run that fails
//   is refused, with the figure that disagrees named.
// - peers: each figure of a processor or GPU model that has enough ranked
//   machines is held against their 99th percentile. A run far above it is
//   kept but held back from every ranking until an operator approves it;
//   a new model, or one with few machines, has nothing to be held against.

#include <optional>
#include <string>
#include <vector>

#include "server/browse_figures.h"
#include "server/browse_store.h"
#include "server/run_view.h"

namespace hv::server {

// The first disagreement, in words; nothing for a consistent run.
std::optional<std::string> inconsistency(const RunView& run);

// A model's distribution says something from this many machines on.
inline constexpr uint64_t kPeerMachines = 5;
// How far above the model's 99th percentile a figure may be. Machines of
// one model differ by their cooling, memory and power limits by tens of per
// cent, which stays well inside this above the 99th percentile; a figure
// made up to lead a ranking lies far beyond it.
inline constexpr double kPeerFactor = 1.5;

// Why the run is held back, in words; nothing when no figure stands out.
// `peers` are the distributions of the run's processor and GPU models.
std::optional<std::string> peer_outlier(const RunSummary& run, ModelKind kind,
                                        const std::vector<browse::PeerFigure>& peers);

}  // namespace hv::server
