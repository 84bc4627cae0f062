// Any bytes as the body of a seed reply: the reader must end with a seed or a
// message that is fit to show, and never crash. The seed's values are passed
// on as the server wrote them, but they are still valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "displayable.h"
#include "upload/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  if (auto r = hv::read_seed_response(body)) {
    if (r->error) hv::fuzz::check_displayable(*r->error);
  } else {
    hv::fuzz::check_displayable(r.error());
  }
  for (long status : {200L, 429L}) {
    auto seed = hv::seed_from_reply({status, body});
    if (!seed) {
      hv::fuzz::check_displayable(seed.error());
      continue;
    }
    if (status != 200) std::abort();
    for (const std::string* s : {&seed->id, &seed->seed, &seed->issued_at, &seed->expires_at}) {
      if (!hv::is_valid_utf8(*s)) std::abort();
    }
  }
  return 0;
}
