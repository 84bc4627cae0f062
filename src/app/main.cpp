#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/compare_mode.h"
#include "app/interrupt.h"
#include "app/show_mode.h"
#include "app/stress_mode.h"
#include "app/terminal.h"
#include "app/window_mode.h"
#include "core/product.h"
#include "platform/console.h"
#include "platform/kept_files.h"
#include "suite/suite_config.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = hv::platform::program_arguments(argc, argv);
  hv::platform::attach_console();
  const hv::CommandLine cl = hv::parse_command_line(args);
  for (const std::string& line : hv::argument_warnings(args, cl)) std::fprintf(stderr, "%s\n", line.c_str());
  switch (cl.mode) {
    case hv::Mode::Help: {
      const std::string text = hv::help_text(hv::results_host());
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    case hv::Mode::Compare:
      return hv::run_compare(cl, {}, hv::platform::kept_runs_folder());
    case hv::Mode::Show:
      return hv::run_show(cl, {}, hv::platform::kept_runs_folder());
    case hv::Mode::Stress: {
      hv::TerminalStreams io;
      io.err_is_terminal = hv::platform::is_terminal(stderr);
      io.err_columns = hv::platform::terminal_columns(stderr).value_or(io.err_columns);
      io.stop = &hv::stop_on_interrupt();
      return hv::run_stress_terminal(cl, hv::stress_config(cl), io, hv::platform::kept_runs_folder());
    }
    case hv::Mode::Refused:
    case hv::Mode::Terminal: {
      hv::TerminalStreams io;
      io.err_is_terminal = hv::platform::is_terminal(stderr);
      if (cl.mode == hv::Mode::Terminal) io.stop = &hv::stop_on_interrupt();
      return hv::run_terminal(cl, hv::SuiteConfig{}, io, hv::build_upload_settings(),
                              hv::platform::kept_runs_folder().value_or(std::filesystem::path()));
    }
    case hv::Mode::Window: {
      const int code = hv::run_window_mode(cl);
      // A run, an upload or a browser opener may still be working on a thread of
      // its own: the process ends now, without waiting for them and without
      // running static destructors under them.
      std::fflush(stdout);
      std::fflush(stderr);
      hv::platform::restore_console();
      std::_Exit(code);
    }
  }
  return 0;
}
