// Any bytes as the body of an upload reply: an accepted run gives a receipt
// whose id fits a URL path and whose texts are fit to show, or a message that
// is; a refused one always gives a message fit to show.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "displayable.h"
#include "upload/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  if (auto r = hv::read_receipt(body)) {
    if (!hv::is_valid_utf8(r->id)) std::abort();
    if (r->receivedAt) hv::fuzz::check_displayable(*r->receivedAt);
    if (r->url) hv::fuzz::check_displayable(*r->url);
  } else {
    hv::fuzz::check_displayable(r.error());
  }
  for (long status : {201L, 500L}) {
    auto receipt = hv::receipt_from_reply({status, body});
    if (!receipt) {
      hv::fuzz::check_displayable(receipt.error());
      continue;
    }
    if (status != 201 || !hv::run_id_fits_url_path(receipt->id)) std::abort();
    hv::fuzz::check_displayable(receipt->id);
  }
  return 0;
}
