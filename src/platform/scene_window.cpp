// The parts of the scene window every window system shares.

#include "platform/scene_window.h"

namespace hv::platform {

WindowOrigin centred_window_origin(int screen_width, int screen_height, int window_width, int window_height) {
  WindowOrigin o{(screen_width - window_width) / 2, (screen_height - window_height) / 2};
  if (o.x < 1) o.x = 0;
  if (o.y < 1) o.y = 0;
  return o;
}

}  // namespace hv::platform
