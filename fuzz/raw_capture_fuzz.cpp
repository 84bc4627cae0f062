// Any bytes as the inventory tool's output: the reader must end with a
// capture or a message, never crash, and keep its texts valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "facts/hardware_capture.h"
#include "core/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const hv::WmiCapture c = hv::capture_from_output(text);
  if (!c.error.empty() && c.available) std::abort();
  for (const std::string* s : {&c.board_manufacturer, &c.board_product, &c.disk_model, &c.error}) {
    if (!hv::is_valid_utf8(*s)) std::abort();
  }
  for (const hv::RawMemory& m : c.memory) {
    if (m.Capacity == 0) std::abort();
  }
  // The reader alone also sees text that is not valid UTF-8.
  (void)hv::read_raw_capture(text);
  return 0;
}
