/*
 * Checks how an address is handed to the desktop's opener program and how a failure comes back.
 * Each test points PATH at a directory of its own, calls open_with_desktop and then waits on an
 * Outcome, which the callback fills in. Success makes no callback, so it shows as a wait that runs
 * out.
 */
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "support/recording_opener.h"
#include "support/scoped_env.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;
using testing::RecordingOpener;

// The failure code the opener reported, if any, once it has finished.
struct Outcome {
  std::mutex m;
  std::condition_variable cv;
  std::optional<int> code;

  DesktopFailure callback() {
    // The lambda keeps a pointer to this Outcome, so the object must stay alive until the opener
    // has finished.
    return [this](int c) {
      std::lock_guard lock(m);
      code = c;
      cv.notify_all();
    };
  }
  std::optional<int> wait(std::chrono::milliseconds at_most) {
    std::unique_lock lock(m);
    // The predicate is checked before sleeping, so a code that arrived before the wait began is
    // not missed.
    cv.wait_for(lock, at_most, [this] { return code.has_value(); });
    return code;
  }
};

TEST(Desktop, AddressIsOneArgumentAndNeverReachesAShell) {
  RecordingOpener opener(0);
  testing::ScopedEnv path("PATH", opener.dir().string());
  Outcome outcome;
  const std::string address = "https://results.example/runs/a b;$(touch x)|`y`&z";
  open_with_desktop(address, outcome.callback());
  EXPECT_EQ(opener.wait_for_arguments(), address + "\n");
  EXPECT_EQ(outcome.wait(std::chrono::milliseconds(500)), std::nullopt);
  EXPECT_FALSE(fs::exists(opener.dir() / "x"));
}

TEST(Desktop, FailureCodeIsTheOpenersExitStatus) {
  for (int code : {1, 2, 3, 4}) {
    RecordingOpener opener(code);
    testing::ScopedEnv path("PATH", opener.dir().string());
    Outcome outcome;
    open_with_desktop("https://results.example/runs/r1", outcome.callback());
    // The 20 seconds are an upper limit; the wait ends as soon as a code arrives.
    EXPECT_EQ(outcome.wait(std::chrono::seconds(20)), code);
  }
}

TEST(Desktop, MissingOpenerIsAMissingTool) {
  // The process id keeps test runs at the same time out of each other's directory.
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
