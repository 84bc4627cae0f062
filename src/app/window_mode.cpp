/*
 * Hands the screenshot option, a default SuiteConfig and freshly built upload settings to
 * run_window.
 */
#include "app/window_mode.h"

#include "suite/suite_config.h"
#include "ui/main_window.h"
#include "upload/protocol.h"

namespace hv {

int run_window_mode(const CommandLine& cl) {
  return run_window(cl.screenshot, SuiteConfig{}, build_upload_settings());
}

}  // namespace hv
