#pragma once
// The main window: a GLFW window with an OpenGL context and the toolkit on
// top, on the main thread only. It draws the application object frame by
// frame and waits for input in between, or at most 100 ms while a run or an
// upload is active.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "suite/suite_config.h"
#include "ui/bench_app.h"
#include "ui/window_fit.h"
#include "upload/protocol.h"

struct GLFWwindow;

namespace hv {

class MainWindow {
 public:
  // Opens the window hidden, titled "Zembrik Benchmark", 880 x 840 points
  // and at least 640 x 600; the error is the window system's own text, or
  // the toolkit's step that could not start. When the window's OpenGL
  // context cannot be made, `offered_gl` (when given) receives the version
  // the driver offers without asking for one ("1.1"), when it can tell.
  static std::expected<std::unique_ptr<MainWindow>, std::string> open(std::string* offered_gl = nullptr);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the window and draws `app` until the window is closed;
  // `after_frame` is called once each frame has been shown.
  void run(BenchApp& app, const std::function<void()>& after_frame = {});

  // Inner size in points, cut to what the monitor holds; the window's
  // minimum still holds.
  void resize(int width_points, int height_points);
  // Ends `run` after the current frame.
  void close();
  // Takes a monitor's scale from the next frame on: fonts, theme and size,
  // the size in points kept and cut to the monitor's work area. The window
  // calls it itself when it is moved to a monitor of another scale.
  void set_scale(float scale) { pending_scale_ = scale; }

  // Ends the current wait for input; callable from any thread.
  static void wake();

 private:
  struct Resources;
  MainWindow();
  static void on_key(GLFWwindow* window, int key, int scancode, int action, int mods);
  static void on_content_scale(GLFWwindow* window, float x_scale, float y_scale);
  // The work area of the monitor the window is mostly on.
  PixelRect current_work_area() const;
  // Inner size in points at the current scale, cut to the monitor's work
  // area, with the minimum size to match; moved back into the work area.
  void fit(float width_points, float height_points);
  // Fonts, theme and size at a new scale, between two frames.
  void rescale(float scale);

  // Everything the window started, each with its own owner.
  std::unique_ptr<Resources> resources_;
  GLFWwindow* window_ = nullptr;  // borrowed from `resources_`
  float scale_ = 1;
  std::optional<float> pending_scale_;  // from the callback, for the next frame
  // Set by the callback; taken by the next frame.
  KeysPressed keys_;
};

// Window mode: opens the window, collects the machine facts, and runs until
// the window is closed. Returns the exit code: 0, or 1 when the window could
// not be opened (after printing why).
int run_window(const std::optional<std::filesystem::path>& screenshot_path, const SuiteConfig& config,
               const UploadSettings& upload);

}  // namespace hv
