#pragma once
// One-line texts the reports print about the machine.

#include <cstdint>
#include <string>
#include <string_view>

#include "facts/machine_facts.h"

namespace hv {

// "ACME X570 PRO"; the model alone when it already begins with the maker.
std::string join_vendor_model(std::string_view maker, std::string_view model);

// "32 GB DDR5-6000 (2 sticks, dual channel), rated 4800 (+25% profile)".
std::string memory_summary(const MachineFacts& facts);

// "ACME X570 PRO, BIOS 1.2"; the board or "BIOS 1.2" alone; empty when
// neither is known.
std::string board_summary(const MachineFacts& facts);

// "4080 MHz at boot, 4000 MHz max"; empty when neither clock is known.
std::string clock_summary(uint32_t max_mhz, uint32_t boot_mhz);

// "Balanced, on mains, 3% busy at start".
std::string environment_summary(const MachineFacts& facts);

// "DDR5-6000", or "32 GB" without a memory type.
std::string memory_short(const MachineFacts& facts);

}  // namespace hv
