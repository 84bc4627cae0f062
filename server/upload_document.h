#pragma once
// The upload body read strictly: one JSON object in the form the program
// writes, every member checked against the one member table (type, bounds,
// no name given twice, no name the table lacks). What the checks and the
// store need is taken out; the page is drawn from the document itself.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_reader.h"

namespace hv::server {

struct UploadSummary {
  uint64_t schema = 0;
  std::string appVersion;
  std::string testVersion;
  std::string machineId;
  std::string nonce;
  std::string seedId;
  std::string seed;
  std::optional<double> runDurationSeconds;  // absent when sent as null
  // The burst scores that were measured (finite and above zero).
  std::vector<std::pair<std::string, double>> headline;
};

struct UploadDocument {
  JsonNode document;
  UploadSummary summary;
};

// The twelve burst scores, in the order of the scores object.
extern const std::string_view kHeadlineScores[12];

// A malformed body gives "`path`: reader message", for example
// "`scores.cpuSingle`: invalid type: string \"x\", expected f64 at line 1 column 40".
std::expected<UploadDocument, std::string> read_upload_document(std::string_view body);

// The first member of that name, or nullptr (also for a node that is not an
// object).
const JsonNode* member(const JsonNode& object, std::string_view name);
// Looks through nested objects: member(member(root, a), b)...
const JsonNode* member(const JsonNode& root, std::initializer_list<std::string_view> path);

// A number's value; nothing when the node is missing, null, not a number
// or not finite.
std::optional<double> number_of(const JsonNode* n);
// A string's text; empty when the node is missing or not a string.
std::string text_of(const JsonNode* n);

// The document in compact form without what ties it to one machine and one
// upload (machine id, seed text and nonce): the form anyone may fetch.
std::string public_document_text(const JsonNode& document);

// The output hash of that kernel name, when the document carries one.
std::optional<std::string> output_hash(const JsonNode& document, std::string_view kernel);

}  // namespace hv::server
