// The scene window as an X window on a connection of its own (libxcb), so
// the thread that presents the scenes never shares a connection, an event
// queue or a toolkit with the program's main window.

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "platform/scene_window.h"

// After xcb.h and vulkan_core.h, which define the types it uses.
#include <vulkan/vulkan_xcb.h>

namespace hv::platform {
namespace {

// Sends what is queued and waits until the server has carried it out: after
// a round trip, every client (a window manager, a screenshot tool, a test)
// sees the window and its title as they were set, not a moment later.
bool settle(xcb_connection_t* c) {
  xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const bool carried_out = reply != nullptr;
  std::free(reply);
  return carried_out;
}

// The atoms the window's properties and messages use, in `kAtomNames` order.
enum Atom { WmProtocols, WmDeleteWindow, NetWmName, Utf8String, NetWmState, NetWmStateAbove, kAtomCount };
constexpr std::array<std::string_view, kAtomCount> kAtomNames = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"};

// ICCCM WM_SIZE_HINTS flags.
constexpr uint32_t kUserPosition = 1;
constexpr uint32_t kProgramPosition = 4;
constexpr uint32_t kMinSize = 16;
constexpr uint32_t kMaxSize = 32;

// WM_CLASS: instance name, then class name, each ending in a zero byte.
constexpr char kWindowClass[] = "zembrik-holvane\0ZembrikHolvaneScene";

void set_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint8_t format,
                  uint32_t count, const void* data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format, count, data);
}

}  // namespace

struct SceneWindow::State {
  xcb_connection_t* connection = nullptr;
  xcb_window_t window = XCB_NONE;
  std::array<xcb_atom_t, kAtomCount> atoms{};
  bool destroyed = false;  // by someone else: a DestroyNotify arrived

  ~State() {
    if (!connection) return;
    if (window != XCB_NONE && !destroyed) {
      xcb_destroy_window(connection, window);
      // Closing the connection only sends the request; once the owner is gone
      // no other client may still find the window.
      settle(connection);
    }
    xcb_disconnect(connection);
  }
};

SceneWindow::SceneWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
SceneWindow::SceneWindow(SceneWindow&&) noexcept = default;
SceneWindow& SceneWindow::operator=(SceneWindow&&) noexcept = default;
SceneWindow::~SceneWindow() = default;

std::optional<SceneWindow> SceneWindow::open(std::string_view title, uint32_t width, uint32_t height) {
  auto state = std::make_unique<State>();
  int screen_index = 0;
  state->connection = xcb_connect(nullptr, &screen_index);
  xcb_connection_t* c = state->connection;
  if (xcb_connection_has_error(c)) return std::nullopt;

  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_index && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return std::nullopt;
  const xcb_screen_t* screen = screens.data;

  std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies;
  for (size_t i = 0; i < kAtomCount; ++i) {
    cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(kAtomNames[i].size()), kAtomNames[i].data());
  }
  for (size_t i = 0; i < kAtomCount; ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
    if (!reply) return std::nullopt;
    state->atoms[i] = reply->atom;
    std::free(reply);
  }

  const WindowOrigin origin = centred_window_origin(screen->width_in_pixels, screen->height_in_pixels,
                                                    static_cast<int>(width), static_cast<int>(height));
  // No background: the server never paints over the presented image.
  const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  const xcb_window_t window = xcb_generate_id(c);
  const xcb_void_cookie_t created = xcb_create_window_checked(
      c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(origin.x), static_cast<int16_t>(origin.y),
      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
      screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
  if (xcb_generic_error_t* error = xcb_request_check(c, created)) {
    std::free(error);
    return std::nullopt;
  }
  state->window = window;
  const auto& a = state->atoms;

  // The window manager asks before closing it; the request is then dropped.
  set_property(c, window, a[WmProtocols], XCB_ATOM_ATOM, 32, 1, &a[WmDeleteWindow]);
  // Where it was placed, and a fixed size.
  std::array<uint32_t, 18> hints{};
  hints[0] = kUserPosition | kProgramPosition | kMinSize | kMaxSize;
  hints[1] = static_cast<uint32_t>(origin.x);
  hints[2] = static_cast<uint32_t>(origin.y);
  hints[3] = width;
  hints[4] = height;
  hints[5] = hints[7] = width;
  hints[6] = hints[8] = height;
  set_property(c, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, hints.size(), hints.data());
  set_property(c, window, a[NetWmState], XCB_ATOM_ATOM, 32, 1, &a[NetWmStateAbove]);
  set_property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kWindowClass, kWindowClass);

  SceneWindow out(std::move(state));
  out.set_title(title);
  xcb_map_window(c, window);
  if (!settle(c)) return std::nullopt;
  return out;
}

std::span<const char* const> SceneWindow::surface_extensions() {
  static constexpr const char* kExtensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_XCB_SURFACE_EXTENSION_NAME};
  return kExtensions;
}

void SceneWindow::set_title(std::string_view title) {
  State& s = *state_;
  const auto size = static_cast<uint32_t>(title.size());
  set_property(s.connection, s.window, s.atoms[NetWmName], s.atoms[Utf8String], 8, size, title.data());
  // WM_NAME is Latin-1 text by convention; a title beyond ASCII is given as
  // UTF-8, which the window managers that read WM_NAME understand.
  const bool ascii = std::all_of(title.begin(), title.end(), [](char ch) { return (ch & 0x80) == 0; });
  set_property(s.connection, s.window, XCB_ATOM_WM_NAME, ascii ? xcb_atom_t{XCB_ATOM_STRING} : s.atoms[Utf8String], 8, size,
               title.data());
  settle(s.connection);
}

void SceneWindow::pump_messages() {
  State& s = *state_;
  while (xcb_generic_event_t* event = xcb_poll_for_event(s.connection)) {
    // Only the window's end matters; a close request (a WM_PROTOCOLS client
    // message) and every other event are taken and dropped.
    if ((event->response_type & 0x7F) == XCB_DESTROY_NOTIFY &&
        reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == s.window) {
      s.destroyed = true;
    }
    std::free(event);
  }
}

bool SceneWindow::closed() const { return state_->destroyed || xcb_connection_has_error(state_->connection) != 0; }

VkResult SceneWindow::create_surface(VkInstance instance, PFN_vkGetInstanceProcAddr get_instance_proc_addr,
                                     VkSurfaceKHR* surface) const {
  const auto create =
      reinterpret_cast<PFN_vkCreateXcbSurfaceKHR>(get_instance_proc_addr(instance, "vkCreateXcbSurfaceKHR"));
  if (!create) return VK_ERROR_EXTENSION_NOT_PRESENT;
  VkXcbSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR};
  info.connection = state_->connection;
  info.window = state_->window;
  return create(instance, &info, nullptr, surface);
}

}  // namespace hv::platform
