#pragma once
// The window the rendered scenes are shown in while they are timed. It
// belongs to the thread that opens it, which is the thread running the
// suite: it has a connection to the window system of its own, so it never
// touches the toolkit of the program's main window, and it handles its
// messages only when that thread asks (at the start of each presented
// frame). The user cannot close it; it goes away with its owner.

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace hv::platform {

struct WindowOrigin {
  int x = 0;
  int y = 0;
};
// Centred on the screen; a coordinate below 1 becomes 0, so a screen smaller
// than the window puts it at the top-left corner.
WindowOrigin centred_window_origin(int screen_width, int screen_height, int window_width, int window_height);

class SceneWindow {
 public:
  // A visible, fixed-size window with a client area of `width` x `height`
  // pixels, kept above other windows, placed by `centred_window_origin`.
  // None when there is no display to connect to or the window cannot be made.
  static std::optional<SceneWindow> open(std::string_view title, uint32_t width, uint32_t height);

  // The instance extensions `create_surface` needs ("VK_KHR_surface" and the
  // window system's own surface extension).
  static std::span<const char* const> surface_extensions();

  SceneWindow(SceneWindow&&) noexcept;
  SceneWindow& operator=(SceneWindow&&) noexcept;
  ~SceneWindow();

  // A UTF-8 title.
  void set_title(std::string_view title);

  // Handles every message waiting for the window, without blocking. A close
  // request from the user is taken and dropped.
  void pump_messages();

  // True once the window or its connection went away by other means than
  // its owner (the window system destroyed it, the connection broke). A
  // closed window cannot be presented to.
  bool closed() const;

  // A Vulkan surface for the window, made through the instance's own entry
  // point; the caller owns it and destroys it before the window goes away.
  VkResult create_surface(VkInstance instance, PFN_vkGetInstanceProcAddr get_instance_proc_addr,
                          VkSurfaceKHR* surface) const;

 private:
  struct State;
  explicit SceneWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace hv::platform
