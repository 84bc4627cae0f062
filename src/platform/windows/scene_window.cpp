// The scene window as a Win32 window of the thread that opens it: its
// messages are queued for that thread alone, so the thread running the suite
// pumps them itself and never shares a queue with the program's main window.

#include <windows.h>

#include "platform/scene_window.h"

// After windows.h and vulkan_core.h, which define the types it uses.
#include <vulkan/vulkan_win32.h>

#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

constexpr wchar_t kWindowClass[] = L"ZembrikHolvaneScene";
constexpr DWORD kStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION;

LRESULT CALLBACK scene_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      // The presented images are the window's content; nothing to draw.
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:
      // The user cannot close it; it goes away with its owner.
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

struct SceneWindow::State {
  HINSTANCE instance = nullptr;
  HWND window = nullptr;

  ~State() {
    if (window && IsWindow(window)) DestroyWindow(window);
  }
};

SceneWindow::SceneWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
SceneWindow::SceneWindow(SceneWindow&&) noexcept = default;
SceneWindow& SceneWindow::operator=(SceneWindow&&) noexcept = default;
SceneWindow::~SceneWindow() = default;

std::optional<SceneWindow> SceneWindow::open(std::string_view title, uint32_t width, uint32_t height) {
  auto state = std::make_unique<State>();
  state->instance = GetModuleHandleW(nullptr);

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = scene_window_proc;
  window_class.hInstance = state->instance;
  window_class.lpszClassName = kWindowClass;
  // Not checked: a later opening finds the class registered, and creation
  // still succeeds.
  RegisterClassW(&window_class);

  RECT frame{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  int outer_width = static_cast<int>(width);
  int outer_height = static_cast<int>(height);
  if (AdjustWindowRect(&frame, kStyle, FALSE)) {
    outer_width = frame.right - frame.left;
    outer_height = frame.bottom - frame.top;
  }
  const WindowOrigin origin = centred_window_origin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                                    outer_width, outer_height);
  state->window = CreateWindowExW(WS_EX_TOPMOST, kWindowClass, win32::widen(title).c_str(), kStyle, origin.x,
                                  origin.y, outer_width, outer_height, nullptr, nullptr, state->instance, nullptr);
  if (!state->window) return std::nullopt;
  ShowWindow(state->window, SW_SHOW);
  return SceneWindow(std::move(state));
}

std::span<const char* const> SceneWindow::surface_extensions() {
  static constexpr const char* kExtensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_WIN32_SURFACE_EXTENSION_NAME};
  return kExtensions;
}

void SceneWindow::set_title(std::string_view title) { SetWindowTextW(state_->window, win32::widen(title).c_str()); }

void SceneWindow::pump_messages() {
  // Every message of this thread, as the window belongs to it; WM_CLOSE is
  // taken and dropped by the window procedure.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool SceneWindow::closed() const { return !IsWindow(state_->window); }

VkResult SceneWindow::create_surface(VkInstance instance, PFN_vkGetInstanceProcAddr get_instance_proc_addr,
                                     VkSurfaceKHR* surface) const {
  const auto create =
      reinterpret_cast<PFN_vkCreateWin32SurfaceKHR>(get_instance_proc_addr(instance, "vkCreateWin32SurfaceKHR"));
  if (!create) return VK_ERROR_EXTENSION_NOT_PRESENT;
  VkWin32SurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR};
  info.hinstance = state_->instance;
  info.hwnd = state_->window;
  return create(instance, &info, nullptr, surface);
}

}  // namespace hv::platform
