#include "facts/hardware_capture.h"
#include "platform/child_process.h"

namespace hv {

WmiCapture capture_wmi(const std::filesystem::path&) {
  return capture_from_powershell(platform::run_child(platform::system_program("WindowsPowerShell\\v1.0\\powershell.exe"),
                                                     capture_arguments(), kCaptureTimeLimit, kCaptureOutputLimit));
}

}  // namespace hv
