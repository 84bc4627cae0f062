#include "platform/desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/scoped_env.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;

// A folder holding a stand-in `xdg-open` that writes each argument on a line
// of its own to a file and exits with a chosen code; PATH points only there.
class RecordingOpener {
 public:
  explicit RecordingOpener(int exit_code) {
    dir_ = fs::temp_directory_path() / ("hv-opener-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const fs::path script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record().string()
                          << "'\nexit " << exit_code << "\n";
    ::chmod(script.c_str(), 0700);
  }
  ~RecordingOpener() { fs::remove_all(dir_); }

  const fs::path& dir() const { return dir_; }
  fs::path record() const { return dir_ / "arguments"; }
  std::string recorded() const {
    std::ifstream in(record());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  fs::path dir_;
};

// The failure code the opener reported, if any, once it has finished.
struct Outcome {
  std::mutex m;
  std::condition_variable cv;
  std::optional<int> code;

  DesktopFailure callback() {
    return [this](int c) {
      std::lock_guard lock(m);
      code = c;
      cv.notify_all();
    };
  }
  std::optional<int> wait(std::chrono::milliseconds at_most) {
    std::unique_lock lock(m);
    cv.wait_for(lock, at_most, [this] { return code.has_value(); });
    return code;
  }
};

// The opener has run when its record exists; give it time to be reaped too.
bool wait_for_file(const fs::path& p) {
  for (int i = 0; i < 2000 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return fs::exists(p);
}

TEST(Desktop, AddressIsOneArgumentAndNeverReachesAShell) {
  RecordingOpener opener(0);
  testing::ScopedEnv path("PATH", opener.dir().string());
  Outcome outcome;
  const std::string address = "https://results.example/runs/a b;$(touch x)|`y`&z";
  open_with_desktop(address, outcome.callback());
  ASSERT_TRUE(wait_for_file(opener.record()));
  EXPECT_EQ(outcome.wait(std::chrono::milliseconds(500)), std::nullopt);
  EXPECT_EQ(opener.recorded(), address + "\n");
  EXPECT_FALSE(fs::exists(opener.dir() / "x"));
}

TEST(Desktop, FailureCodeIsTheOpenersExitStatus) {
  for (int code : {1, 2, 3, 4}) {
    RecordingOpener opener(code);
    testing::ScopedEnv path("PATH", opener.dir().string());
    Outcome outcome;
    open_with_desktop("https://results.example/runs/r1", outcome.callback());
    EXPECT_EQ(outcome.wait(std::chrono::seconds(20)), code);
  }
}

TEST(Desktop, MissingOpenerIsAMissingTool) {
  const fs::path empty = fs::temp_directory_path() / ("hv-no-opener-" + std::to_string(::getpid()));
  fs::create_directories(empty);
  testing::ScopedEnv path("PATH", empty.string());
  Outcome outcome;
  open_with_desktop("https://results.example/runs/r1", outcome.callback());
  EXPECT_EQ(outcome.wait(std::chrono::seconds(20)), 3);
  fs::remove_all(empty);
}

}  // namespace
}  // namespace hv::platform
