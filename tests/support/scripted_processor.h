#pragma once
// A processor whose other work is scripted: the n-th sample adds shares[n-1]
// per cent of other programs' time since the sample before it (0 once the
// script runs out), so a test says how busy each part of a run was.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/cpu_usage.h"

namespace hv::testing {

inline std::function<std::optional<platform::ProcessorSample>()> scripted_processor(std::vector<double> shares) {
  struct State {
    std::vector<double> shares;
    size_t calls = 0;
    platform::ProcessorSample sample;
  };
  auto state = std::make_shared<State>(State{std::move(shares), 0, {}});
  return [state]() -> std::optional<platform::ProcessorSample> {
    constexpr uint64_t kTicks = 10000;
    const double share = state->calls < state->shares.size() ? state->shares[state->calls] : 0.0;
    ++state->calls;
    state->sample.system.total += kTicks;
    state->sample.system.programs += uint64_t(share / 100.0 * kTicks);
    state->sample.system.busy = state->sample.system.programs;
    return state->sample;
  };
}

}  // namespace hv::testing
