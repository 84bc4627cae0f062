#pragma once

#include <filesystem>
#include <string>

#include "facts/machine_facts.h"

namespace hv {

// Never fails: a source that cannot be read leaves its fields empty or zero
// and the context note says which source was missing.
MachineFacts collect_machine_facts(const std::string& gpu_name, const std::filesystem::path& root = "/");

}  // namespace hv
