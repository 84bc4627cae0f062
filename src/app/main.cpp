#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/terminal.h"
#include "core/product.h"
#include "platform/console.h"
#include "suite/suite_config.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = hv::platform::program_arguments(argc, argv);
  hv::platform::attach_console();
  const hv::CommandLine cl = hv::parse_command_line(args);
  switch (cl.mode) {
    case hv::Mode::Help: {
      const std::string text = hv::help_text(hv::results_host());
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    case hv::Mode::Terminal:
      return hv::run_terminal(cl, hv::SuiteConfig{}, {}, hv::build_upload_settings());
    case hv::Mode::Window:
      std::fputs("could not open the window: the window is not part of this build yet\n", stderr);
      std::fputs("This build needs a desktop session. Use --cli for a terminal report.\n", stderr);
      return 1;
  }
  return 0;
}
