/*
 * Plays the program's part towards a server under test, for a machine identifier of the caller's
 * choice. The settings carry the key and endpoints into the seed request, and the seed that comes
 * back goes into the payload, which should be given the same identifier.
 */
#include "upload_kit.h"

#include <fmt/format.h>

#include "app/report_fixture.h"
#include "core/hashes.h"
#include "core/inference_reference.h"

namespace hv::testing {

// Depends on n alone, so a test meets the same machines in every run.
std::string test_machine_id(uint64_t n) { return sha256_hex(fmt::format("test machine {}", n)).substr(0, 32); }

std::expected<RunSeed, std::string> request_seed_for(const std::string& machine_id, const UploadSettings& settings) {
  // Built once, because the signature must cover exactly the bytes that are sent.
  const std::string body = seed_request_body(machine_id);
  auto reply = platform::http_post(settings.seed_url,
                         {{"Content-Type", "application/json"}, {"X-HV-Signature", sign_body(settings.key, body)}},
                         body, settings.http);
  if (!reply) return std::unexpected(reply.error());
  // Read before the status is judged: a refusal carries its reason in the same JSON.
  auto seed = read_seed_response(reply->body);
  if (!seed) return std::unexpected(seed.error());
  if (reply->status != 201 || !seed->seedId || !seed->seed) {
    return std::unexpected(fmt::format("seed refused ({}): {}", reply->status, seed->error.value_or("")));
  }
  return RunSeed{.id = *seed->seedId, .seed = *seed->seed};
}

UploadPayload payload_for(const RunSeed& seed, const std::string& machine_id, double run_seconds) {
  PayloadIdentity identity = current_payload_identity();
  identity.machineId = machine_id;
  UploadPayload p = build_upload_payload(sample_facts(), full_report(), identity);
  p.seedId = seed.id;
  p.seed = seed.seed;
  p.runDurationSeconds = run_seconds;
  // Replaces the fixture's hashes with those that follow from this seed.
  const InferenceHashes inference = inference_hashes(seed_hash(seed.seed));
  p.outputHashes["seedChallenge"] = seed_challenge_hash(seed.seed);
  p.outputHashes["inferenceInt8"] = inference.int8_hash;
  p.outputHashes["inferenceFp16"] = inference.fp16_hash;
  return p;
}

UploadSettings settings_for(const std::string& base) {
  UploadSettings s;
  s.key = kTestKey;
  s.seed_url = base + "/api/v1/benchmarks/seed";
  s.upload_url = base + "/api/v1/benchmarks";
  return s;
}

}  // namespace hv::testing
