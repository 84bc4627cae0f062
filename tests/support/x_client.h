/*
 * Wraps one xcb connection and turns protocol round trips into plain values: properties, window
 * lists, geometry and pixels. Each query sends a request and blocks for its reply; a failed
 * request comes back as an empty result, and the reply is freed before returning. Calls that
 * change a window end in sync(), so the server has processed them on return, though the window's
 * owner may not have reacted yet. Check connected() first, since the window list and the pixels
 * are read from the root window.
 */
#pragma once
// A second X client for tests: looks at the scene window from outside, as a
// window manager or the screen would, over a connection of its own.

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::testing {

class XClient {
 public:
  XClient() : connection_(xcb_connect(nullptr, nullptr)) {
    // On a failed connection root_ stays XCB_NONE, which is what connected() tests. xcb_connect
    // returns an object even then, so the destructor disconnects in both cases.
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~XClient() { xcb_disconnect(connection_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return root_ != XCB_NONE; }

  // Interns with only_if_exists at 0, so an unknown name is created rather than reported as
  // missing; XCB_NONE means the request failed.
  xcb_atom_t atom(std::string_view name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
  }

  struct Property {
    xcb_atom_t type = XCB_NONE;
    std::string bytes;
  };
  // Empty both when the request fails, as for a destroyed window, and when the property is not
  // set. The length 4096 counts 32-bit units, so at most 16384 bytes are read.
  std::optional<Property> property(xcb_window_t window, xcb_atom_t name) {
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (!reply) return std::nullopt;
    std::optional<Property> out;
    if (reply->type != XCB_NONE) {
      const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
      out = Property{reply->type, std::string(data, xcb_get_property_value_length(reply))};
    }
    std::free(reply);
    return out;
  }
  std::vector<uint32_t> property_words(xcb_window_t window, xcb_atom_t name) {
    auto p = property(window, name);
    std::vector<uint32_t> words;
    if (p) {
      // Whole words only: 10 bytes give 2 words and the last 2 bytes are dropped.
      words.resize(p->bytes.size() / 4);
      std::memcpy(words.data(), p->bytes.data(), words.size() * 4);
    }
    return words;
  }

  // The top-level windows whose WM_CLASS names `window_class`.
  std::vector<xcb_window_t> windows_of_class(std::string_view window_class) {
    std::vector<xcb_window_t> out;
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      auto p = property(children[i], XCB_ATOM_WM_CLASS);
      // WM_CLASS holds two strings, each ended by a null byte. With that byte in the search, "App"
      // is found in "app\0App\0" but "Ap" is not.
      if (p && p->bytes.find(std::string(window_class) + '\0') != std::string::npos) out.push_back(children[i]);
    }
    std::free(tree);
    return out;
  }

  bool exists(xcb_window_t window) {
    auto* reply = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    std::free(reply);
    return reply != nullptr;
  }

  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Geometry> geometry(xcb_window_t window) {
    auto* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (!g) return std::nullopt;
    Geometry out{g->x, g->y, g->width, g->height};
    std::free(g);
    return out;
  }

  // What the screen shows, as 8-bit RGB per pixel, rows from the top.
  std::optional<std::vector<std::array<uint8_t, 3>>> screen_pixels(int x, int y, int width, int height) {
    // The server refuses a rectangle that is not wholly on the screen, which gives an empty
    // result.
    auto* image = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
        nullptr);
    if (!image) return std::nullopt;
    std::optional<std::vector<std::array<uint8_t, 3>>> out;
    // Depth 24 in 32-bit little-endian pixels: blue, green, red, unused.
    if (xcb_get_image_data_length(image) == width * height * 4) {
      const uint8_t* p = xcb_get_image_data(image);
      out.emplace();
      // The bytes 10, 20, 30, 0 become {30, 20, 10}.
      for (int i = 0; i < width * height; ++i) out->push_back({p[i * 4 + 2], p[i * 4 + 1], p[i * 4]});
    }
    std::free(image);
    return out;
  }

  // What a window manager sends when the user clicks the close button.
  void request_close(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    sync();
  }

  void resize(xcb_window_t window, uint32_t width, uint32_t height) {
    // The values must follow the order of the mask's bits: width, then height.
    const uint32_t values[] = {width, height};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
  }

  void destroy(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    sync();
  }

  // Waits until the server has handled every request sent so far.
  void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
};

}  // namespace hv::testing
