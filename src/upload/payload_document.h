#pragma once
// The upload body: the payload as compact JSON in declaration order, with the
// three name-keyed parts in byte order and the members that carry nothing
// left out.

#include <string>

#include "core/json.h"
#include "upload/upload_payload.h"

namespace hv {

Json upload_payload_json(const UploadPayload& p);

// UTF-8 JSON without white space outside strings and without a final newline.
std::string encode_upload_payload(const UploadPayload& p);

}  // namespace hv
