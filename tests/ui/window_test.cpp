// The real program in window mode, under a private X server.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "support/scoped_env.h"
#include "support/x_client.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;

using hv::testing::read_whole_file;
using hv::testing::run_binary;
using Result = hv::testing::BinaryResult;

uint32_t u32_at(const std::string& b, size_t at) {
  auto u = [&](size_t i) { return uint32_t(static_cast<unsigned char>(b[at + i])); };
  return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

TEST(Window, IdleScreenshotIsWrittenAndTheWindowClosesItself) {
  hv::testing::XvfbServer x;
  ASSERT_TRUE(x.running());
  const fs::path shot = fs::temp_directory_path() / ("hv-idle-window-" + std::to_string(::getpid()) + ".bmp");
  const Result r = run_binary("--screenshot '" + shot.string() + "'", "HV_SCREENSHOT_IDLE=1");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("screenshot written to " + shot.string() + "\n"), std::string::npos) << r.err;
  const std::string bmp = read_whole_file(shot);
  fs::remove(shot);
  ASSERT_GE(bmp.size(), 54u);
  // 880 x 840 points at the content scale of 1 that Xvfb reports.
  EXPECT_EQ(u32_at(bmp, 18), 880u);
  EXPECT_EQ(u32_at(bmp, 22), 840u);
  EXPECT_EQ(bmp.size(), 54u + 840u * 2640u);
  // The bottom-left corner is the panel's background: (15, 17, 22) as blue, green, red.
  EXPECT_EQ(bmp.substr(54, 3), std::string("\x16\x11\x0f", 3));
}

TEST(Window, ScreenshotThatCannotBeWrittenStillEndsTheRun) {
  hv::testing::XvfbServer x;
  ASSERT_TRUE(x.running());
  const Result r = run_binary("--screenshot /nonexistent-folder-of-hv/shot.bmp", "HV_SCREENSHOT_IDLE=yes");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("screenshot failed: No such file or directory\n"), std::string::npos) << r.err;
}

// A window-mode process started in the background, its output in files.
class BackgroundWindow {
 public:
  BackgroundWindow(const std::vector<std::string>& args, const fs::path& output_stem)
      : out_(output_stem.string() + ".out"), err_(output_stem.string() + ".err") {
    std::vector<std::string> argv_text{HV_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, HV_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~BackgroundWindow() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove(out_);
    fs::remove(err_);
  }
  BackgroundWindow(const BackgroundWindow&) = delete;
  BackgroundWindow& operator=(const BackgroundWindow&) = delete;

  pid_t pid() const { return pid_; }
  std::string err() const { return read_whole_file(err_); }

  // Whether one of the process's descriptors is a file under `folder`; an
  // unnamed scratch file shows there as "<folder>/#<inode> (deleted)".
  bool holds_file_under(const fs::path& folder) const {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
      std::error_code link_error;
      const std::string target = fs::read_symlink(fd.path(), link_error).string();
      if (!link_error && target.starts_with(folder.string() + "/")) return true;
    }
    return false;
  }

  // The exit code, or nothing when the process is still there at `deadline`.
  std::optional<int> wait_until(std::chrono::steady_clock::time_point deadline) {
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (done < 0 || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
};

// Closing the window in the middle of the disk tests ends the process at
// once, without waiting for the run, and no scratch file keeps a name.
TEST(Window, ClosingDuringTheDiskTestsEndsTheProcessAndLeavesNoScratchFile) {
  hv::testing::XvfbServer x;
  ASSERT_TRUE(x.running());
  const fs::path scratch = fs::temp_directory_path() / ("hv-close-scratch-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  // A documentation run whose picture never comes: it starts the run and
  // leaves closing to us.
  hv::testing::ScopedEnv progress("HV_SCREENSHOT_PROGRESS", "4000000000");
  hv::testing::ScopedEnv scratch_dir("HV_SCRATCH_DIR", scratch.string());
  BackgroundWindow window({"--screenshot", scratch.string() + ".bmp"}, scratch);
  ASSERT_GT(window.pid(), 0);

  // The CPU and memory steps of a standard run come first.
  const auto disk_deadline = std::chrono::steady_clock::now() + std::chrono::minutes(15);
  bool in_disk_tests = false;
  while (!in_disk_tests && std::chrono::steady_clock::now() < disk_deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    in_disk_tests = window.holds_file_under(scratch);
  }
  ASSERT_TRUE(in_disk_tests) << window.err();

  hv::testing::XClient client;
  ASSERT_TRUE(client.connected());
  const std::vector<xcb_window_t> ours = client.windows_of_class("zembrik-holvane");
  ASSERT_EQ(ours.size(), 1u);
  client.request_close(ours.front());
  const std::optional<int> code = window.wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  ASSERT_TRUE(code) << "the process waited for the run";
  EXPECT_EQ(*code, 0) << window.err();
  EXPECT_TRUE(fs::is_empty(scratch));
  fs::remove_all(scratch);
  fs::remove(scratch.string() + ".bmp");
}

}  // namespace
