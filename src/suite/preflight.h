#pragma once

#include <string>
#include <string_view>

#include "core/run_report.h"
#include "platform/firmware.h"
#include "suite/suite_config.h"

namespace hv {

// True when the firmware strings name a virtual machine.
bool firmware_names_vm(const platform::FirmwareStrings& f);

// Background load, VM check, free space on the system volume, power source.
Preflight run_preflight(const SuiteConfig& config);

// "{}% busy, {} GB free disk{}".
std::string preflight_detail(const Preflight& p);

}  // namespace hv
