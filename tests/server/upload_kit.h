#pragma once
// Uploads as the program makes them, for the server's tests and its load
// check: a seed requested for a given machine, and the fixture run's payload
// tied to that seed with the hashes the server recomputes.

#include <cstdint>
#include <expected>
#include <string>

#include "core/run_report.h"
#include "upload/protocol.h"
#include "upload/upload_key.h"
#include "upload/upload_payload.h"

namespace hv::testing {

inline constexpr const char* kTestKey = "c0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffee";

// A machine identifier of the right form, different for every n.
std::string test_machine_id(uint64_t n);

// The seed request of the program, for `machine_id` instead of this machine.
std::expected<RunSeed, std::string> request_seed_for(const std::string& machine_id, const UploadSettings& settings);

// The fixture run (every section filled) as it would be uploaded after a run
// of `run_seconds` with `seed` on `machine_id`, with a fresh nonce.
UploadPayload payload_for(const RunSeed& seed, const std::string& machine_id, double run_seconds = 300);

// Settings with the test key and the server's two endpoints under `base`
// ("http://127.0.0.1:PORT").
UploadSettings settings_for(const std::string& base);

}  // namespace hv::testing
