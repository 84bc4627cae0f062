// Any bytes as a signed upload body: the server's reader must end with a
// document or a refusal, never crash, and stay within the bounds of the
// member table. A document it takes has finite ranked figures, and the form
// it serves to anyone reads back as the same JSON without the machine's ties.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/json_reader.h"
#include "core/utf8.h"
#include "server/upload_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  auto doc = hv::server::read_upload_document(body);
  if (!doc) {
    if (doc.error().empty()) std::abort();
    return 0;
  }
  if (body.find('\0') != std::string::npos) std::abort();
  for (const auto& [name, value] : doc->summary.headline) {
    if (!std::isfinite(value) || value <= 0) std::abort();
  }
  const std::string served = hv::server::public_document_text(doc->document);
  if (!hv::is_valid_utf8(served)) std::abort();
  auto again = hv::parse_json(served);
  if (!again) std::abort();
  for (const char* kept_back : {"machineId", "seed", "nonce"}) {
    if (hv::server::member(*again, kept_back)) std::abort();
  }
  return 0;
}
