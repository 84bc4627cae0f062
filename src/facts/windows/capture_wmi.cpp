#include <windows.h>

#include "facts/hardware_capture.h"
#include "platform/child_process.h"
#include "platform/windows/win32.h"

namespace hv {

WmiCapture capture_wmi(const std::filesystem::path&) {
  auto run = platform::run_child(platform::system_program("WindowsPowerShell\\v1.0\\powershell.exe"),
                                 capture_arguments(), kCaptureTimeLimit, kCaptureOutputLimit);
  // PowerShell's new console starts in the system's OEM code page; the
  // script asks for UTF-8, and output that is not UTF-8 is read as the OEM
  // text it then is.
  if (run) run->output = platform::win32::console_output_to_utf8(run->output, platform::win32::system_oem_code_page());
  return capture_from_powershell(run);
}

}  // namespace hv
