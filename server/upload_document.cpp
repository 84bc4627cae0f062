/*
 * Turns the text of an upload into a checked JSON tree with a small summary beside it, and writes
 * such a tree back as compact text for publication. Reading goes in a fixed order: parse under
 * size limits, check the members, and only then look them up, because some lookups are
 * dereferenced without a test. The lookups return pointers into the tree, so they hold only while
 * the tree lives unchanged. A missing member travels as nullptr, which the value readers turn into
 * nothing or an empty string.
 */
#include "server/upload_document.h"

#include <fmt/format.h>

#include <cmath>

#include "core/json.h"
#include "core/upload_members.h"

namespace hv::server {

const std::string_view kHeadlineScores[12] = {"cpuSingle", "cpuMulti", "cpuScale", "fp32",     "fp16",      "matmul",
                                              "gpuCopy",   "ramRead",  "ramWrite", "ramCopy", "diskWrite", "diskRead"};

const JsonNode* member(const JsonNode& object, std::string_view name) {
  if (object.kind != JsonNode::Kind::Object) return nullptr;
  for (size_t i = 0; i < object.keys.size(); ++i) {
    if (object.keys[i] == name) return &object.items[i];
  }
  return nullptr;
}

const JsonNode* member(const JsonNode& root, std::initializer_list<std::string_view> path) {
  const JsonNode* n = &root;
  for (std::string_view name : path) {
    // A step through a node that is not an object also gives nullptr, so a path never reads past a
    // number or string. An empty path gives the root itself.
    n = member(*n, name);
    if (!n) return nullptr;
  }
  return n;
}

std::optional<double> number_of(const JsonNode* n) {
  if (!n) return std::nullopt;
  switch (n->kind) {
    case JsonNode::Kind::Float: return std::isfinite(n->float_value) ? std::optional(n->float_value) : std::nullopt;
    // Integers beyond 2^53 may be rounded by this conversion.
    case JsonNode::Kind::Unsigned: return static_cast<double>(n->unsigned_value);
    case JsonNode::Kind::Signed: return static_cast<double>(n->signed_value);
    default: return std::nullopt;
  }
}

std::string text_of(const JsonNode* n) { return n && n->kind == JsonNode::Kind::String ? n->text : std::string(); }

std::optional<std::string> output_hash(const JsonNode& document, std::string_view kernel) {
  const JsonNode* n = member(document, {"outputHashes", kernel});
  // A missing hash stays distinct from one sent as an empty string, which text_of could not tell
  // apart.
  if (!n || n->kind != JsonNode::Kind::String) return std::nullopt;
  return n->text;
}

namespace {

void write_compact(std::string& out, const JsonNode& n, bool top) {
  switch (n.kind) {
    case JsonNode::Kind::Null: out += "null"; return;
    case JsonNode::Kind::Bool: out += n.boolean ? "true" : "false"; return;
    case JsonNode::Kind::Unsigned:
    case JsonNode::Kind::Signed:
    case JsonNode::Kind::Float: out += n.text; return;  // as written, so figures keep their digits
    case JsonNode::Kind::String: append_quoted(out, n.text); return;
    case JsonNode::Kind::Array:
      out += '[';
      for (size_t i = 0; i < n.items.size(); ++i) {
        if (i) out += ',';
        write_compact(out, n.items[i], false);
      }
      out += ']';
      return;
    case JsonNode::Kind::Object: {
      out += '{';
      bool first = true;
      for (size_t i = 0; i < n.items.size(); ++i) {
        // The names are dropped at the top level only, since every recursive call passes false for
        // `top`. The comparison is on the whole name, so `seedId` stays.
        if (top && (n.keys[i] == "machineId" || n.keys[i] == "seed" || n.keys[i] == "nonce")) continue;
        // The index cannot decide the comma, because leading members may have been skipped:
        // {"seed":"x","schema":4} must give {"schema":4}, with no comma before it.
        if (!first) out += ',';
        first = false;
        append_quoted(out, n.keys[i]);
        out += ':';
        write_compact(out, n.items[i], false);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string public_document_text(const JsonNode& document) {
  std::string out;
  write_compact(out, document, true);
  return out;
}

std::expected<UploadDocument, std::string> read_upload_document(std::string_view body) {
  // The tree stops growing at the largest legal document, so a body of
  // many small values costs no more than that to refuse.
  auto doc = parse_json(body, upload_depth_limit(), upload_value_limit());
  if (!doc) return std::unexpected(doc.error());
  if (auto e = check_upload_members(*doc)) return std::unexpected(*e);

  UploadSummary s;
  // This dereference, and the one of `scores` below, rely on check_upload_members having refused a
  // document that lacks the member.
  s.schema = member(*doc, "schema")->unsigned_value;
  s.appVersion = text_of(member(*doc, "appVersion"));
  s.testVersion = text_of(member(*doc, "testVersion"));
  s.machineId = text_of(member(*doc, "machineId"));
  s.nonce = text_of(member(*doc, "nonce"));
  s.seedId = text_of(member(*doc, "seedId"));
  s.seed = text_of(member(*doc, "seed"));
  s.runDurationSeconds = number_of(member(*doc, "runDurationSeconds"));
  const JsonNode& scores = *member(*doc, "scores");
  for (std::string_view name : kHeadlineScores) {
    const std::optional<double> v = number_of(member(scores, name));
    // Null and zero scores are left out, so the list may be shorter than kHeadlineScores but keeps
    // its order.
    if (v && *v > 0) s.headline.emplace_back(name, *v);
  }
  // The tree is moved last, since `scores` refers into it. The summary holds its own strings and
  // is unaffected.
  return UploadDocument{std::move(*doc), std::move(s)};
}

}  // namespace hv::server
