#pragma once
// A stand-in for the desktop's `xdg-open` in a folder of its own: it writes
// each argument on a line to a file and exits with a chosen code. Put the
// folder first on PATH (or alone) while the object lives.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace hv::testing {

class RecordingOpener {
 public:
  explicit RecordingOpener(int exit_code = 0) {
    dir_ = std::filesystem::temp_directory_path() / ("hv-opener-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::filesystem::path script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record().string()
                          << ".part' && /bin/mv '" << record().string() << ".part' '" << record().string() << "'\nexit "
                          << exit_code << "\n";
    ::chmod(script.c_str(), 0700);
  }
  ~RecordingOpener() { std::filesystem::remove_all(dir_); }
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path record() const { return dir_ / "arguments"; }

  // The arguments of the first call, one per line; empty when there was
  // none within 10 seconds.
  std::string wait_for_arguments() const {
    for (int i = 0; i < 2000 && !std::filesystem::exists(record()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(record());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace hv::testing
