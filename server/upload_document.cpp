#include "server/upload_document.h"

#include <fmt/format.h>

#include <cmath>
#include <span>

namespace hv::server {
namespace {

enum class Kind { U32, U64, F64, Bool, String, Object, ObjectList, StringMap, ObjectMap, Scores };
enum class Use {
  Always,        // present; an f64 may still be null (a value that was not finite)
  MayBeLeftOut,  // the writer leaves it out when it carries nothing
  MayBeNull,     // present, null when absent
};

struct Member {
  std::string_view name;
  Kind kind;
  Use use = Use::Always;
  std::span<const Member> members = {};  // of an object, of each list element, of each map value
};

using K = Kind;
using U = Use;

constexpr Member kSectionStatus[] = {{"cpu", K::Bool}, {"gpu", K::Bool}, {"ram", K::Bool}, {"disk", K::Bool}};
constexpr Member kUnavailableTest[] = {
    {"test", K::String}, {"section", K::String}, {"reason", K::String}, {"detail", K::String}};
constexpr Member kPreflight[] = {{"vmDetected", K::Bool},     {"firmwareVirtualization", K::Bool},
                                 {"freeDiskGB", K::U64},      {"diskSpaceOk", K::Bool},
                                 {"powerSource", K::String},  {"thermalState", K::String},
                                 {"lowPowerMode", K::Bool}};
constexpr Member kSustained[] = {{"cpuMulti", K::F64},
                                 {"cpuStabilityPercent", K::F64},
                                 {"fpsScene", K::String},
                                 {"fpsAvg", K::F64},
                                 {"fpsStabilityPercent", K::F64}};
constexpr Member kKernelStat[] = {
    {"median", K::F64}, {"spreadPercent", K::F64}, {"seconds", K::F64}, {"flagged", K::Bool}};
constexpr Member kLadderPoint[] = {{"blockBytes", K::U64}, {"latencyNs", K::F64}, {"tier", K::String}};
constexpr Member kCacheTier[] = {{"tier", K::String}, {"bytes", K::U64}, {"bandwidthGBs", K::F64}};
constexpr Member kSweepPoint[] = {{"bytes", K::U64}, {"latencyNs", K::F64}};
constexpr Member kSweep[] = {{"method", K::String}, {"points", K::ObjectList, U::Always, kSweepPoint}};
constexpr Member kDecodePoint[] = {{"bytes", K::U64}, {"bandwidthGBs", K::F64}, {"method", K::String}};
constexpr Member kPrefillShape[] = {
    {"promptTokens", K::U64}, {"gemmGflops", K::F64}, {"prefillToks", K::F64}, {"method", K::String}};
constexpr Member kLlm[] = {{"llmPrefillToks", K::F64},
                           {"llmDecodeToks8B", K::F64},
                           {"llmDecodeToks70B", K::F64},
                           {"llmModel", K::String},
                           {"llmMethod", K::String},
                           {"llmFormula", K::String},
                           {"llmPrefillGflops", K::F64},
                           {"llmDecodeBandwidthGBs", K::F64},
                           {"llmDecodeBufferBytes", K::U64, U::MayBeNull},
                           {"llmDecodePoints", K::ObjectList, U::Always, kDecodePoint},
                           {"llmPrefillShapes", K::ObjectList, U::Always, kPrefillShape},
                           {"llmPrefillUnavailableReason", K::String, U::MayBeNull},
                           {"llmDecodeUnavailableReason", K::String, U::MayBeNull}};
constexpr Member kCpuPack[] = {{"integerMops", K::F64}, {"compressionMBs", K::F64}, {"aesGBs", K::F64},
                               {"shaMBs", K::F64},      {"outputsVerified", K::Bool}};
constexpr Member kInference[] = {{"int8Gops", K::F64},
                                 {"fp16Gops", K::F64},
                                 {"toleranceOk", K::Bool},
                                 {"int8Mae", K::F64},
                                 {"fp16Mae", K::F64}};
constexpr Member kFpsScene[] = {{"name", K::String},  {"width", K::U32},          {"height", K::U32},
                                {"resolution", K::String}, {"avg", K::F64},       {"low1", K::F64},
                                {"p99FrameTimeMs", K::F64}, {"clockMHz", K::F64}, {"thermalState", K::String}};
constexpr Member kGpuTransfer[] = {
    {"bandwidthGBs", K::F64}, {"textureFillGPixs", K::F64}, {"label", K::String}, {"unifiedMemory", K::Bool}};
constexpr Member kRandom4k[] = {{"readQ1Iops", K::F64},
                                {"writeQ1Iops", K::F64},
                                {"readQ32Iops", K::F64},
                                {"writeQ32Iops", K::F64},
                                {"mixed70Read30WriteMBs", K::F64}};
constexpr Member kCurvePoint[] = {{"second", K::U32}, {"MBs", K::F64}};
constexpr Member kSequentialWrite[] = {
    {"bytes", K::U64}, {"unbuffered", K::Bool}, {"curve", K::ObjectList, U::Always, kCurvePoint}};
constexpr Member kDiskExtended[] = {{"random4k", K::Object, U::Always, kRandom4k},
                                    {"sequentialWrite", K::Object, U::Always, kSequentialWrite}};

// The named scores; every further member of `scores` is a per-resolution
// FPS figure and must be a number too.
constexpr Member kScores[] = {{"cpuSingle", K::F64},
                              {"cpuMulti", K::F64},
                              {"cpuScale", K::F64},
                              {"fp32", K::F64},
                              {"fp16", K::F64, U::MayBeLeftOut},
                              {"matmul", K::F64},
                              {"gpuCopy", K::F64},
                              {"ramRead", K::F64},
                              {"ramWrite", K::F64},
                              {"ramCopy", K::F64},
                              {"diskWrite", K::F64},
                              {"diskRead", K::F64},
                              {"fpsInstancingAvg", K::F64, U::MayBeLeftOut},
                              {"fpsInstancingLow", K::F64, U::MayBeLeftOut},
                              {"fpsOverdrawAvg", K::F64, U::MayBeLeftOut},
                              {"fpsOverdrawLow", K::F64, U::MayBeLeftOut},
                              {"fpsLightingAvg", K::F64, U::MayBeLeftOut},
                              {"fpsLightingLow", K::F64, U::MayBeLeftOut},
                              {"fpsParticlesAvg", K::F64, U::MayBeLeftOut},
                              {"fpsParticlesLow", K::F64, U::MayBeLeftOut},
                              {"fpsRtReflectionsAvg", K::F64, U::MayBeLeftOut},
                              {"fpsRtReflectionsLow", K::F64, U::MayBeLeftOut},
                              {"fpsRtShadowsAvg", K::F64, U::MayBeLeftOut},
                              {"fpsRtShadowsLow", K::F64, U::MayBeLeftOut},
                              {"cpuMultiSustained", K::F64},
                              {"cpuSustainedStabilityPercent", K::F64},
                              {"fpsInstancingSustainedAvg", K::F64},
                              {"fpsInstancingSustainedStabilityPercent", K::F64},
                              {"cpuIntegerMops", K::F64},
                              {"cpuCompressionMBs", K::F64},
                              {"cpuAesGBs", K::F64},
                              {"cpuShaMBs", K::F64},
                              {"inferenceInt8Gops", K::F64},
                              {"inferenceFp16Gops", K::F64},
                              {"memoryLatencyL1Ns", K::F64},
                              {"memoryLatencyL2Ns", K::F64},
                              {"memoryLatencyL3Ns", K::F64},
                              {"memoryLatencyDramNs", K::F64},
                              {"cacheL1GBs", K::F64},
                              {"cacheL2GBs", K::F64},
                              {"cacheL3GBs", K::F64},
                              {"cacheDramGBs", K::F64},
                              {"gpuHostTransferGBs", K::F64},
                              {"gpuTextureFillGPixs", K::F64},
                              {"disk4kReadQ1Iops", K::F64},
                              {"disk4kWriteQ1Iops", K::F64},
                              {"disk4kReadQ32Iops", K::F64},
                              {"disk4kWriteQ32Iops", K::F64},
                              {"diskMixed70Read30WriteMBs", K::F64},
                              {"diskSequentialWriteMBs", K::F64},
                              {"fpsInstancingP99Ms", K::F64, U::MayBeLeftOut},
                              {"fpsOverdrawP99Ms", K::F64, U::MayBeLeftOut},
                              {"fpsLightingP99Ms", K::F64, U::MayBeLeftOut},
                              {"fpsParticlesP99Ms", K::F64, U::MayBeLeftOut}};

constexpr Member kPayload[] = {{"schema", K::U32},
                               {"appVersion", K::String},
                               {"testVersion", K::String},
                               {"machineId", K::String},
                               {"nonce", K::String},
                               {"issuedAt", K::U64},
                               {"runDurationSeconds", K::F64},
                               {"backgroundCpuPercent", K::U32},
                               {"sectionStatus", K::Object, U::Always, kSectionStatus},
                               {"unavailableTests", K::ObjectList, U::MayBeLeftOut, kUnavailableTest},
                               {"preflight", K::Object, U::Always, kPreflight},
                               {"chip", K::String},
                               {"cpuBrand", K::String},
                               {"gpu", K::String},
                               {"gpuCores", K::String},
                               {"os", K::String},
                               {"osVersion", K::String},
                               {"cores", K::U32},
                               {"perfCores", K::U32},
                               {"effCores", K::U32},
                               {"ramGB", K::U64},
                               {"diskGB", K::U64},
                               {"boardModel", K::String, U::MayBeLeftOut},
                               {"boardVendor", K::String, U::MayBeLeftOut},
                               {"ramModules", K::String, U::MayBeLeftOut},
                               {"ramSpeed", K::U32, U::MayBeLeftOut},
                               {"gpuMemory", K::String, U::MayBeLeftOut},
                               {"ssdModel", K::String, U::MayBeLeftOut},
                               {"seedId", K::String},
                               {"seed", K::String},
                               {"outputHashes", K::StringMap},
                               {"sustained", K::Object, U::Always, kSustained},
                               {"kernelStats", K::ObjectMap, U::Always, kKernelStat},
                               {"memoryLatencyLadder", K::ObjectList, U::Always, kLadderPoint},
                               {"cacheTierBandwidth", K::ObjectList, U::Always, kCacheTier},
                               {"cacheLatencySweep", K::Object, U::Always, kSweep},
                               {"llm", K::Object, U::Always, kLlm},
                               {"cpuPack", K::Object, U::Always, kCpuPack},
                               {"inference", K::Object, U::Always, kInference},
                               {"fpsScenes", K::ObjectList, U::Always, kFpsScene},
                               {"gpuTransfer", K::Object, U::Always, kGpuTransfer},
                               {"diskExtended", K::Object, U::Always, kDiskExtended},
                               {"scores", K::Scores, U::Always, kScores}};

std::string at(std::string_view path, std::string_view message) { return fmt::format("`{}`: {}", path, message); }

std::string join_path(std::string_view path, std::string_view name) {
  return path.empty() ? std::string(name) : fmt::format("{}.{}", path, name);
}

// The first member name given twice in any object of the tree.
std::optional<std::string> duplicate_name(const JsonNode& n) {
  if (n.kind == JsonNode::Kind::Object) {
    for (size_t i = 1; i < n.keys.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (n.keys[i] == n.keys[j]) return at_position(fmt::format("duplicate field `{}`", n.keys[i]), n.key_ends[i]);
      }
    }
  }
  for (const JsonNode& item : n.items) {
    if (auto d = duplicate_name(item)) return d;
  }
  return std::nullopt;
}

std::optional<std::string> check_object(const JsonNode& node, std::string_view name, std::span<const Member> members,
                                        std::string_view path);

// Checks the value of one member; `value` is not null unless the member may be.
std::optional<std::string> check_value(const JsonNode& value, const Member& m, std::string_view path) {
  switch (m.kind) {
    case K::ObjectList: {
      auto items = read_list(value);
      if (!items) return at(path, items.error());
      for (size_t i = 0; i < (*items)->size(); ++i) {
        const std::string p = fmt::format("{}[{}]", path, i);
        if (auto e = check_object((**items)[i], m.name, m.members, p)) return e;
      }
      return std::nullopt;
    }
    case K::StringMap:
    case K::ObjectMap: {
      if (value.kind != JsonNode::Kind::Object) return at(path, invalid_type(value, "a map"));
      for (size_t i = 0; i < value.items.size(); ++i) {
        const std::string p = join_path(path, value.keys[i]);
        if (m.kind == K::ObjectMap) {
          if (auto e = check_object(value.items[i], value.keys[i], m.members, p)) return e;
        } else if (value.items[i].kind != JsonNode::Kind::String) {
          return at(p, invalid_type(value.items[i], "a string"));
        }
      }
      return std::nullopt;
    }
    case K::Object: return check_object(value, m.name, m.members, path);
    case K::Scores: {
      if (auto e = check_object(value, m.name, m.members, path)) return e;
      for (size_t i = 0; i < value.items.size(); ++i) {
        const JsonNode& v = value.items[i];
        const bool number = v.kind == JsonNode::Kind::Float || v.kind == JsonNode::Kind::Unsigned ||
                            v.kind == JsonNode::Kind::Signed || v.kind == JsonNode::Kind::Null;
        if (!number) return at(join_path(path, value.keys[i]), invalid_type(v, "f64"));
      }
      return std::nullopt;
    }
    default: return std::nullopt;  // scalars are checked by the record reader
  }
}

std::optional<std::string> check_object(const JsonNode& node, std::string_view name, std::span<const Member> members,
                                        std::string_view path) {
  // The program always writes objects; the array form the reader also
  // knows would leave the page nothing to find by name.
  if (node.kind != JsonNode::Kind::Object) {
    return at(path.empty() ? "upload" : path, invalid_type(node, fmt::format("struct {}", name)));
  }
  std::vector<std::string_view> names;
  for (const Member& m : members) names.push_back(m.name);
  auto r = RecordReader::open(node, name, names);
  if (!r) return at(path.empty() ? "upload" : path, r.error());
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    const std::string p = join_path(path, m.name);
    const Presence presence = m.use == U::MayBeLeftOut ? Presence::Defaulted : Presence::Required;
    auto present = r->node(i, presence);
    if (!present) return at(path.empty() ? "upload" : path, present.error());
    if (!*present) continue;  // left out
    const bool may_be_null = m.kind == K::F64 || m.use == U::MayBeNull;
    if ((*present)->kind == JsonNode::Kind::Null && may_be_null) continue;
    std::optional<std::string> error;
    switch (m.kind) {
      case K::U32:
      case K::U64:
        if (auto v = r->unsigned_int(i, Presence::Required, m.kind == K::U32 ? 32 : 64); !v) error = v.error();
        break;
      case K::F64:
        if (auto v = r->number(i, Presence::Required); !v) error = v.error();
        break;
      case K::Bool:
        if (auto v = r->boolean(i, Presence::Required); !v) error = v.error();
        break;
      case K::String:
        if (auto v = r->string(i, Presence::Required); !v) error = v.error();
        break;
      default:
        if (auto e = check_value(**present, m, p)) return e;
        break;
    }
    if (error) return at(p, *error);
  }
  return std::nullopt;
}

}  // namespace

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
    n = member(*n, name);
    if (!n) return nullptr;
  }
  return n;
}

std::optional<double> number_of(const JsonNode* n) {
  if (!n) return std::nullopt;
  switch (n->kind) {
    case JsonNode::Kind::Float: return std::isfinite(n->float_value) ? std::optional(n->float_value) : std::nullopt;
    case JsonNode::Kind::Unsigned: return static_cast<double>(n->unsigned_value);
    case JsonNode::Kind::Signed: return static_cast<double>(n->signed_value);
    default: return std::nullopt;
  }
}

std::string text_of(const JsonNode* n) { return n && n->kind == JsonNode::Kind::String ? n->text : std::string(); }

std::optional<std::string> output_hash(const JsonNode& document, std::string_view kernel) {
  const JsonNode* n = member(document, {"outputHashes", kernel});
  if (!n || n->kind != JsonNode::Kind::String) return std::nullopt;
  return n->text;
}

std::expected<UploadDocument, std::string> read_upload_document(std::string_view body) {
  auto doc = parse_json(body);
  if (!doc) return std::unexpected(doc.error());
  if (auto d = duplicate_name(*doc)) return std::unexpected(*d);
  if (auto e = check_object(*doc, "UploadPayload", kPayload, "")) return std::unexpected(*e);

  UploadSummary s;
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
    if (v && *v > 0) s.headline.emplace_back(name, *v);
  }
  return UploadDocument{std::move(*doc), std::move(s)};
}

}  // namespace hv::server
