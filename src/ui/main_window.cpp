#include "ui/main_window.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/text.h"
#include "platform/window_start.h"
#include "session/session.h"
#include "ui/draw_content.h"
#include "ui/screenshot.h"
#include "ui/start_texts.h"
#include "ui/texts.h"
#include "ui/theme.h"
#include "ui/window_fit.h"
#include "upload/upload_key.h"

namespace hv {
namespace {

constexpr int kWidthPoints = 880;
constexpr int kHeightPoints = 840;
constexpr int kMinWidthPoints = 640;
constexpr int kMinHeightPoints = 600;

// GLFW keeps the last error of each thread itself; the text is valid until
// the next GLFW call on that thread, so it is copied at once.
std::string window_system_error() {
  const char* description = nullptr;
  glfwGetError(&description);
  // On Windows the text ends in the system's own message, blanks included.
  return description ? std::string(trim(description)) : std::string("unknown window system error");
}

// Undoes one start that succeeded, once; move-only. An owner made from a
// failed start undoes nothing.
template <auto Undo>
class Started {
 public:
  Started() = default;
  explicit Started(bool started) : started_(started) {}
  Started(Started&& other) noexcept : started_(std::exchange(other.started_, false)) {}
  Started& operator=(Started&& other) noexcept {
    if (this != &other) {
      reset();
      started_ = std::exchange(other.started_, false);
    }
    return *this;
  }
  ~Started() { reset(); }
  explicit operator bool() const { return started_; }

 private:
  void reset() {
    if (std::exchange(started_, false)) Undo();
  }
  bool started_ = false;
};

void destroy_toolkit_context() { ImGui::DestroyContext(); }

struct DestroyWindow {
  void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};

// The OpenGL version a context made without asking for one reports, as
// "major.minor"; empty when not even that context can be made.
std::string legacy_gl_version() {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* probe = glfwCreateWindow(64, 64, "", nullptr, nullptr);
  if (!probe) return {};
  glfwMakeContextCurrent(probe);
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  std::string version = gl_version_number(text ? text : "");
  glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(probe);
  return version;
}

float monitor_scale(GLFWmonitor* monitor) {
  float x = 1, y = 1;
  if (monitor) glfwGetMonitorContentScale(monitor, &x, &y);
  return x > 0 ? x : 1;
}

PixelRect work_area(GLFWmonitor* monitor) {
  PixelRect area;
  if (monitor) glfwGetMonitorWorkarea(monitor, &area.x, &area.y, &area.width, &area.height);
  return area;
}

// The back buffer just drawn, as rows from the top.
ScreenImage read_frame(GLFWwindow* window) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  ScreenImage image;
  image.width = static_cast<uint32_t>(std::max(width, 0));
  image.height = static_cast<uint32_t>(std::max(height, 0));
  std::vector<uint8_t> bottom_up(size_t(image.width) * image.height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  image.rgba.resize(bottom_up.size());
  const size_t row = size_t(image.width) * 4;
  for (uint32_t y = 0; y < image.height; ++y) {
    std::copy_n(bottom_up.data() + size_t(image.height - 1 - y) * row, row, image.rgba.data() + size_t(y) * row);
  }
  return image;
}

}  // namespace

// Members in creation order, so that they are released in reverse: both
// backends before the toolkit context, the context before the window and
// the window before GLFW itself.
struct MainWindow::Resources {
  Started<&glfwTerminate> window_system;
  std::unique_ptr<GLFWwindow, DestroyWindow> window;
  Started<&destroy_toolkit_context> toolkit;
  std::unique_ptr<WindowFonts> fonts;
  Started<&ImGui_ImplGlfw_Shutdown> input_backend;
  Started<&ImGui_ImplOpenGL3_Shutdown> render_backend;
};

MainWindow::MainWindow() : resources_(std::make_unique<Resources>()) {}

MainWindow::~MainWindow() = default;

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::open(std::string* offered_gl) {
  std::unique_ptr<MainWindow> w(new MainWindow());
  Resources& r = *w->resources_;
  r.window_system = Started<&glfwTerminate>(glfwInit() == GLFW_TRUE);
  if (!r.window_system) return std::unexpected(window_system_error());
  // Opened on the primary monitor, at its scale; moved to another, the
  // window takes that one's (on_content_scale).
  GLFWmonitor* primary = glfwGetPrimaryMonitor();
  w->scale_ = monitor_scale(primary);
  const WindowFit first = fit_window(kWidthPoints, kHeightPoints, kMinWidthPoints, kMinHeightPoints, w->scale_,
                                     work_area(primary), FrameMargins{});
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, kWindowGlMajor);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, kWindowGlMinor);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  const std::string title(kWindowTitle);
  // The desktop entry finds its window by this class (StartupWMClass).
  glfwWindowHintString(GLFW_X11_CLASS_NAME, "zembrik-holvane");
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "zembrik-holvane");
  r.window.reset(glfwCreateWindow(first.size.width, first.size.height, title.c_str(), nullptr, nullptr));
  if (!r.window) {
    std::string error = window_system_error();
    if (offered_gl) *offered_gl = legacy_gl_version();
    return std::unexpected(std::move(error));
  }
  w->window_ = r.window.get();
  // Now that the window has a frame, it is cut to what its monitor holds;
  // placed by the system on a monitor of another scale, it takes that one's
  // before its first frame.
  w->fit(kWidthPoints, kHeightPoints);
  float window_scale = 0, unused = 0;
  glfwGetWindowContentScale(w->window_, &window_scale, &unused);
  if (window_scale > 0 && window_scale != w->scale_) w->pending_scale_ = window_scale;
  glfwMakeContextCurrent(w->window_);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  r.toolkit = Started<&destroy_toolkit_context>(ImGui::CreateContext() != nullptr);
  ImGuiIO& io = ImGui::GetIO();
  // The program keeps nothing on disk between launches.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  apply_theme(w->scale_);
  r.fonts = std::make_unique<WindowFonts>(w->scale_);
  // Ours first: the toolkit's backend passes every key on to it.
  glfwSetWindowUserPointer(w->window_, w.get());
  glfwSetKeyCallback(w->window_, &MainWindow::on_key);
  glfwSetWindowContentScaleCallback(w->window_, &MainWindow::on_content_scale);
  r.input_backend = Started<&ImGui_ImplGlfw_Shutdown>(ImGui_ImplGlfw_InitForOpenGL(w->window_, true));
  if (!r.input_backend) return std::unexpected(std::string("the toolkit could not take the window's input"));
  r.render_backend = Started<&ImGui_ImplOpenGL3_Shutdown>(ImGui_ImplOpenGL3_Init("#version 130"));
  if (!r.render_backend) return std::unexpected(std::string("the toolkit could not start its OpenGL renderer"));
  return w;
}

void MainWindow::wake() { glfwPostEmptyEvent(); }

void MainWindow::on_key(GLFWwindow* window, int key, int, int action, int) {
  // The toolkit sees only whether a key is down at the start of a frame, so a
  // press and release that arrive together would be lost to it; and the
  // toolkit's own key query takes a different kind of key number from one
  // version of the toolkit to the next.
  if (action != GLFW_PRESS) return;
  KeysPressed& keys = static_cast<MainWindow*>(glfwGetWindowUserPointer(window))->keys_;
  if (key == GLFW_KEY_R) keys.r = true;
  if (key == GLFW_KEY_ESCAPE) keys.escape = true;
}

void MainWindow::on_content_scale(GLFWwindow* window, float x_scale, float) {
  // Taken between two frames: the fonts cannot change during one.
  if (x_scale > 0) static_cast<MainWindow*>(glfwGetWindowUserPointer(window))->pending_scale_ = x_scale;
}

PixelRect MainWindow::current_work_area() const {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  std::vector<PixelRect> areas;
  for (int i = 0; i < count; ++i) areas.push_back(work_area(monitors[i]));
  PixelRect window;
  glfwGetWindowPos(window_, &window.x, &window.y);
  glfwGetWindowSize(window_, &window.width, &window.height);
  return areas.empty() ? PixelRect{} : areas[area_holding(window, areas)];
}

void MainWindow::fit(float width_points, float height_points) {
  FrameMargins frame;
  glfwGetWindowFrameSize(window_, &frame.left, &frame.top, &frame.right, &frame.bottom);
  const PixelRect area = current_work_area();
  const WindowFit f = fit_window(width_points, height_points, kMinWidthPoints, kMinHeightPoints, scale_, area, frame);
  glfwSetWindowSizeLimits(window_, f.minimum.width, f.minimum.height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwSetWindowSize(window_, f.size.width, f.size.height);
  PixelRect inner{0, 0, f.size.width, f.size.height};
  glfwGetWindowPos(window_, &inner.x, &inner.y);
  const PixelRect placed = place_inside(inner, frame, area);
  if (placed.x != inner.x || placed.y != inner.y) glfwSetWindowPos(window_, placed.x, placed.y);
}

void MainWindow::rescale(float scale) {
  int width = 0, height = 0;
  glfwGetWindowSize(window_, &width, &height);
  const float width_points = width / scale_, height_points = height / scale_;
  scale_ = scale;
  // The fonts are drawn into the atlas at their pixel size: drawn again.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui::GetIO().Fonts->Clear();
  resources_->fonts = std::make_unique<WindowFonts>(scale_);
  apply_theme(scale_);
  ImGui_ImplOpenGL3_CreateFontsTexture();
  fit(width_points, height_points);
}

void MainWindow::resize(int width_points, int height_points) { fit(width_points, height_points); }

void MainWindow::close() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

void MainWindow::run(BenchApp& app, const std::function<void()>& after_frame) {
  glfwShowWindow(window_);
  bool redraw_soon = false;
  bool redraw_now = true;
  while (!glfwWindowShouldClose(window_)) {
    // A frame for each batch of input, and during a run or an upload at least
    // every 100 ms; nothing more, so that an idle window costs a run nothing.
    if (redraw_now) {
      glfwPollEvents();
    } else if (redraw_soon) {
      glfwWaitEventsTimeout(0.1);
    } else {
      glfwWaitEvents();
    }
    if (glfwWindowShouldClose(window_)) break;
    if (const std::optional<float> scale = std::exchange(pending_scale_, std::nullopt); scale && *scale != scale_) {
      rescale(*scale);
    }

    const Painter painter{*resources_->fonts, scale_};
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app.begin_frame(std::exchange(keys_, {}));
    draw_content(app, painter);
    ImGui::Render();

    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    const ImVec4 clear = to_imgui(kPanelFill);
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    const BenchApp::FrameEnd end = app.end_frame();
    if (end.capture) app.capture_screenshot(read_frame(window_));
    glfwSwapBuffers(window_);
    if (end.close) glfwSetWindowShouldClose(window_, GLFW_TRUE);
    if (after_frame) after_frame();
    redraw_soon = app.active();
    redraw_now = end.redraw_every_frame;
  }
}

int run_window(const std::optional<std::filesystem::path>& screenshot_path, const SuiteConfig& config,
               const UploadSettings& upload) {
  // An unattended screenshot run is never the user's second start.
  if (!screenshot_path && !platform::claim_single_window(kWindowTitle)) return 0;
  std::string offered_gl;
  auto window = MainWindow::open(&offered_gl);
  if (!window) {
    std::fputs(fmt::format("could not open the window: {}\n", window.error()).c_str(), stderr);
    std::fputs("This build needs a desktop session. Use --cli for a terminal report.\n", stderr);
    // Out before the box, which waits for the user; a later start need not
    // wait for the box.
    std::fflush(stderr);
    platform::release_single_window();
    platform::show_start_failure(kWindowTitle, window_failure_text(window.error(), offered_gl));
    return 1;
  }
  // The first frame waits for the facts the system gives at once; the
  // hardware capture goes on beside the window.
  StagedSessionFacts facts = collect_session_facts_staged(config.root);
  BenchApp::Setup setup;
  setup.facts = std::move(facts.now.facts);
  setup.gpu_runs_on_processor = facts.now.gpu_runs_on_processor;
  setup.finish_facts = std::move(facts.finish);
  setup.no_driver = no_vulkan_driver_text(facts.now);
  setup.key_present = upload_key_present(upload.key);
  setup.system_temp_dir = system_temp_dir();
  setup.screenshot_path = screenshot_path;
  setup.screenshot_timing = screenshot_timing_from_environment();
  setup.services = session_services(upload, config);
  setup.services.wake = &MainWindow::wake;
  BenchApp app(std::move(setup));
  (*window)->run(app);
  return 0;
}

}  // namespace hv
