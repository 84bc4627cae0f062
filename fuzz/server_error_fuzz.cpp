// Any bytes as the body of a refused upload: the reader must end with the
// server's error or a message, both fit to show.
#include <cstdint>
#include <string_view>

#include "displayable.h"
#include "upload/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto r = hv::read_server_error(body)) {
    if (r->error) hv::fuzz::check_displayable(*r->error);
  } else {
    hv::fuzz::check_displayable(r.error());
  }
  return 0;
}
