/*
 * Describes the upload document as constant tables and checks a parsed JSON tree against them.
 * check_upload_members starts check_object on kPayload; check_object matches keys to table rows
 * and hands each value to check_value, which goes back to check_object for nested objects. The
 * first problem found ends the walk and travels up as a message with its path; an empty optional
 * means none was found. shape_of derives the depth and value limits from the same tables, so
 * editing a table changes the check and the limits together.
 */
#include "core/upload_members.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/fps_scenes.h"

namespace hv {
namespace {

using K = UploadKind;
using U = UploadUse;

// Every figure is a rate, a time, a share or a size, so none is negative. The
// upper bounds are far above the fastest hardware of any kind, and far below
// what would turn a ranking into a contest of who sends the largest number.
constexpr FigureRange kFrameRate{0, 1e6, "a frame takes at least a microsecond to draw and present"};
// In milliseconds: 600e3 is 600 seconds. Table rows keep only the address of a range, so these
// constants have to stay at namespace scope, where they live as long as the tables.
constexpr FigureRange kFrameTimeMs{0, 600e3, "a scene runs for seconds; one frame cannot outlast ten minutes"};
constexpr FigureRange kLatencyNs{0, 1e7, "a memory access slower than 10 ms is paging, not memory"};
constexpr FigureRange kGBs{0, 1e5, "100 TB/s is beyond any memory bus or link of one machine"};
// 1e8 MB/s equals the 1e5 GB/s of kGBs. A figure that changes its unit needs the other range too,
// or its bound is off by a factor of 1000.
constexpr FigureRange kMBs{0, 1e8, "the same 100 TB/s, in MB/s"};
constexpr FigureRange kIops{0, 1e9, "a thousand times the fastest drive"};
constexpr FigureRange kGops{0, 1e8, "100 peta-operations a second, beyond any single device"};
constexpr FigureRange kScore{0, 1e9, "no score of one machine reaches a billion in its unit"};
// 1e4 percent is a factor of one hundred.
constexpr FigureRange kPercent{0, 1e4, "a spread can pass 100 %, not a hundredfold"};
constexpr FigureRange kSeconds{0, 86400, "a run ends within its seed's lifetime, hours at most"};
constexpr FigureRange kClockMHz{0, 1e5, "100 GHz is beyond any clock"};
constexpr FigureRange kTokens{0, 1e9, "a billion tokens a second is beyond any device"};
constexpr FigureRange kMeanError{0, 1e6, "an error this large is no result"};
// A kernel's median is in the kernel's own unit, which may be bytes or
// operations a second.
constexpr FigureRange kKernelMedian{0, 1e15, "a peta-operation or petabyte a second is beyond one machine"};

// Text bounds in bytes: a name read from the machine, a sentence of reasons.
constexpr size_t kId = 64;
constexpr size_t kName = 256;
constexpr size_t kSentence = 2048;
// Kernel names, the keys of the hash and statistics maps, and their count.
constexpr size_t kKernelName = 64;
// Counts entries, while kKernelName counts bytes. kKernelName bounds the keys of both map kinds in
// check_value and also shortens an unknown field name before check_object quotes it.
constexpr size_t kKernels = 64;

// One entry per scene and resolution; six scenes at three resolutions would make 18. It bounds the
// fpsScenes list and, doubled, the per-resolution scores.
constexpr size_t kSceneEntries = kFpsScenes.size() * kFpsResolutions.size();

// A figure marked Always must be present by name, yet its value may be null, because check_object
// lets null pass for F64 whatever the use says. The address of r is stored, so the argument must
// not be a temporary.
constexpr UploadMember f64(std::string_view name, const FigureRange& r, U use = U::Always) {
  return {name, K::F64, use, {}, 0, &r};
}
// The limit is in bytes and is enforced by check_text.
constexpr UploadMember text(std::string_view name, size_t most, U use = U::Always) {
  return {name, K::String, use, {}, most, nullptr};
}
// The fields left at their defaults are ones check_value does not read for booleans and unsigned
// integers. A text declared this way would carry no length of its own, so text is the helper for
// those.
constexpr UploadMember plain(std::string_view name, K kind, U use = U::Always) { return {name, kind, use}; }
// For lists and maps, most is the largest number of entries. A plain object leaves it at 0, since
// its members are fixed by the table and check_value does no count for it.
constexpr UploadMember nested(std::string_view name, K kind, std::span<const UploadMember> members, size_t most = 0,
                              U use = U::Always) {
  return {name, kind, use, members, most, nullptr};
}

// The inner tables come first because each is named by address in a later one, up to kPayload.
constexpr UploadMember kSectionStatus[] = {plain("cpu", K::Bool), plain("gpu", K::Bool), plain("ram", K::Bool),
                                           plain("disk", K::Bool)};
constexpr UploadMember kUnavailableTest[] = {text("test", kName), text("section", kName), text("reason", kName),
                                             text("detail", kSentence)};
constexpr UploadMember kPreflight[] = {plain("vmDetected", K::Bool),    plain("firmwareVirtualization", K::Bool),
                                       plain("freeDiskGB", K::U64),     plain("diskSpaceOk", K::Bool),
                                       text("powerSource", kName),      text("thermalState", kName),
                                       plain("lowPowerMode", K::Bool)};
// When no sustained figure exists the numbers can be null, but fpsScene is a text marked Always
// and must still be a string.
constexpr UploadMember kSustained[] = {f64("cpuMulti", kScore), f64("cpuStabilityPercent", kPercent),
                                       text("fpsScene", kName), f64("fpsAvg", kFrameRate),
                                       f64("fpsStabilityPercent", kPercent)};
constexpr UploadMember kKernelStat[] = {f64("median", kKernelMedian), f64("spreadPercent", kPercent),
                                        f64("seconds", kSeconds), plain("flagged", K::Bool)};
constexpr UploadMember kLadderPoint[] = {plain("blockBytes", K::U64), f64("latencyNs", kLatencyNs),
                                         text("tier", kName)};
constexpr UploadMember kCacheTier[] = {text("tier", kName), plain("bytes", K::U64), f64("bandwidthGBs", kGBs)};
constexpr UploadMember kSweepPoint[] = {plain("bytes", K::U64), f64("latencyNs", kLatencyNs)};
// A point per size step from a few KB to a few GB: a few hundred at most.
constexpr UploadMember kSweep[] = {text("method", kSentence), nested("points", K::ObjectList, kSweepPoint, 512)};
constexpr UploadMember kDecodePoint[] = {plain("bytes", K::U64), f64("bandwidthGBs", kGBs), text("method", kSentence)};
constexpr UploadMember kPrefillShape[] = {plain("promptTokens", K::U64), f64("gemmGflops", kGops),
                                          f64("prefillToks", kTokens), text("method", kSentence)};
// The three rows marked MayBeNull need the mark because they are not F64: without it a null buffer
// size or reason would be refused as the wrong type. The mark does not make the key optional, so
// all the names here have to appear in the document.
constexpr UploadMember kLlm[] = {f64("llmPrefillToks", kTokens),
                                 f64("llmDecodeToks8B", kTokens),
                                 f64("llmDecodeToks70B", kTokens),
                                 text("llmModel", kSentence),
                                 text("llmMethod", kSentence),
                                 text("llmFormula", kSentence),
                                 f64("llmPrefillGflops", kGops),
                                 f64("llmDecodeBandwidthGBs", kGBs),
                                 plain("llmDecodeBufferBytes", K::U64, U::MayBeNull),
                                 nested("llmDecodePoints", K::ObjectList, kDecodePoint, 64),
                                 nested("llmPrefillShapes", K::ObjectList, kPrefillShape, 64),
                                 text("llmPrefillUnavailableReason", kSentence, U::MayBeNull),
                                 text("llmDecodeUnavailableReason", kSentence, U::MayBeNull)};
constexpr UploadMember kCpuPack[] = {f64("integerMops", kScore), f64("compressionMBs", kMBs), f64("aesGBs", kGBs),
                                     f64("shaMBs", kMBs), plain("outputsVerified", K::Bool)};
constexpr UploadMember kInference[] = {f64("int8Gops", kGops), f64("fp16Gops", kGops), plain("toleranceOk", K::Bool),
                                       f64("int8Mae", kMeanError), f64("fp16Mae", kMeanError)};
// check_object recognises this very table by its address and then also checks the scene and
// resolution names. A copy of the table with equal contents would not trigger that step.
constexpr UploadMember kFpsScene[] = {text("name", kName),        plain("width", K::U32),
                                      plain("height", K::U32),    text("resolution", kName),
                                      f64("avg", kFrameRate),     f64("low1", kFrameRate),
                                      f64("p99FrameTimeMs", kFrameTimeMs), f64("clockMHz", kClockMHz),
                                      text("thermalState", kName)};
constexpr UploadMember kGpuTransfer[] = {f64("bandwidthGBs", kGBs), f64("textureFillGPixs", kGops),
                                         text("label", kSentence), plain("unifiedMemory", K::Bool)};
constexpr UploadMember kRandom4k[] = {f64("readQ1Iops", kIops), f64("writeQ1Iops", kIops), f64("readQ32Iops", kIops),
                                      f64("writeQ32Iops", kIops), f64("mixed70Read30WriteMBs", kMBs)};
constexpr UploadMember kCurvePoint[] = {plain("second", K::U32), f64("MBs", kMBs)};
// A point a second; the write stops long before an hour.
constexpr UploadMember kSequentialWrite[] = {plain("bytes", K::U64), plain("unbuffered", K::Bool),
                                             nested("curve", K::ObjectList, kCurvePoint, 3600)};
constexpr UploadMember kDiskExtended[] = {nested("random4k", K::Object, kRandom4k),
                                          nested("sequentialWrite", K::Object, kSequentialWrite)};

// The named scores; the per-resolution FPS figures follow them (see
// is_per_resolution_score).
constexpr UploadMember kScores[] = {f64("cpuSingle", kScore),
                                    f64("cpuMulti", kScore),
                                    f64("cpuScale", kScore),
                                    f64("fp32", kGops),
                                    f64("fp16", kGops, U::MayBeLeftOut),
                                    f64("matmul", kGops),
                                    f64("gpuCopy", kGBs),
                                    f64("ramRead", kGBs),
                                    f64("ramWrite", kGBs),
                                    f64("ramCopy", kGBs),
                                    f64("diskWrite", kMBs),
                                    f64("diskRead", kMBs),
                                    f64("fpsInstancingAvg", kFrameRate, U::MayBeLeftOut),
                                    f64("fpsInstancingLow", kFrameRate, U::MayBeLeftOut),
                                    f64("fpsOverdrawAvg", kFrameRate, U::MayBeLeftOut),
                                    f64("fpsOverdrawLow", kFrameRate, U::MayBeLeftOut),
                                    f64("fpsLightingAvg", kFrameRate, U::MayBeLeftOut),
                                    f64("fpsLightingLow", kFrameRate, U::MayBeLeftOut),
                                    f64("fpsParticlesAvg", kFrameRate, U::MayBeLeftOut),
                                    f64("fpsParticlesLow", kFrameRate, U::MayBeLeftOut),
                                    f64("fpsRtReflectionsAvg", kFrameRate, U::MayBeLeftOut),
                                    f64("fpsRtReflectionsLow", kFrameRate, U::MayBeLeftOut),
                                    f64("fpsRtShadowsAvg", kFrameRate, U::MayBeLeftOut),
                                    f64("fpsRtShadowsLow", kFrameRate, U::MayBeLeftOut),
                                    f64("cpuMultiSustained", kScore),
                                    f64("cpuSustainedStabilityPercent", kPercent),
                                    f64("fpsInstancingSustainedAvg", kFrameRate),
                                    f64("fpsInstancingSustainedStabilityPercent", kPercent),
                                    f64("cpuIntegerMops", kScore),
                                    f64("cpuCompressionMBs", kMBs),
                                    f64("cpuAesGBs", kGBs),
                                    f64("cpuShaMBs", kMBs),
                                    f64("inferenceInt8Gops", kGops),
                                    f64("inferenceFp16Gops", kGops),
                                    f64("memoryLatencyL1Ns", kLatencyNs),
                                    f64("memoryLatencyL2Ns", kLatencyNs),
                                    f64("memoryLatencyL3Ns", kLatencyNs),
                                    f64("memoryLatencyDramNs", kLatencyNs),
                                    f64("cacheL1GBs", kGBs),
                                    f64("cacheL2GBs", kGBs),
                                    f64("cacheL3GBs", kGBs),
                                    f64("cacheDramGBs", kGBs),
                                    f64("gpuHostTransferGBs", kGBs),
                                    f64("gpuTextureFillGPixs", kGops),
                                    f64("disk4kReadQ1Iops", kIops),
                                    f64("disk4kWriteQ1Iops", kIops),
                                    f64("disk4kReadQ32Iops", kIops),
                                    f64("disk4kWriteQ32Iops", kIops),
                                    f64("diskMixed70Read30WriteMBs", kMBs),
                                    f64("diskSequentialWriteMBs", kMBs),
                                    f64("fpsInstancingP99Ms", kFrameTimeMs, U::MayBeLeftOut),
                                    f64("fpsOverdrawP99Ms", kFrameTimeMs, U::MayBeLeftOut),
                                    f64("fpsLightingP99Ms", kFrameTimeMs, U::MayBeLeftOut),
                                    f64("fpsParticlesP99Ms", kFrameTimeMs, U::MayBeLeftOut)};
// Two per-resolution figures (average and 1% low) per scene and resolution.
constexpr size_t kPerResolutionScores = 2 * kSceneEntries;

// The root table. Its order decides which missing or wrong member is reported first. outputHashes
// is spelled out because none of the helpers above builds a string map; the length of its texts is
// not in the row but fixed in check_value. A new nested table must be reachable from here to be
// checked or counted in the limits.
constexpr UploadMember kPayload[] = {plain("schema", K::U32),
                                     text("appVersion", kId),
                                     text("testVersion", kId),
                                     text("machineId", kId),
                                     text("nonce", kId),
                                     plain("issuedAt", K::U64),
                                     f64("runDurationSeconds", kSeconds),
                                     plain("backgroundCpuPercent", K::U32),
                                     nested("sectionStatus", K::Object, kSectionStatus),
                                     nested("unavailableTests", K::ObjectList, kUnavailableTest, 128, U::MayBeLeftOut),
                                     nested("preflight", K::Object, kPreflight),
                                     text("chip", kName),
                                     text("cpuBrand", kName),
                                     text("gpu", kName),
                                     text("gpuCores", kName),
                                     text("os", kName),
                                     text("osVersion", kName),
                                     plain("cores", K::U32),
                                     plain("perfCores", K::U32),
                                     plain("effCores", K::U32),
                                     plain("ramGB", K::U64),
                                     plain("diskGB", K::U64),
                                     text("boardModel", kName, U::MayBeLeftOut),
                                     text("boardVendor", kName, U::MayBeLeftOut),
                                     text("ramModules", kName, U::MayBeLeftOut),
                                     plain("ramSpeed", K::U32, U::MayBeLeftOut),
                                     text("gpuMemory", kName, U::MayBeLeftOut),
                                     text("ssdModel", kName, U::MayBeLeftOut),
                                     text("seedId", kId),
                                     text("seed", kId),
                                     {"outputHashes", K::StringMap, U::Always, {}, kKernels, nullptr},
                                     nested("sustained", K::Object, kSustained),
                                     nested("kernelStats", K::ObjectMap, kKernelStat, kKernels),
                                     nested("memoryLatencyLadder", K::ObjectList, kLadderPoint, 128),
                                     nested("cacheTierBandwidth", K::ObjectList, kCacheTier, 16),
                                     nested("cacheLatencySweep", K::Object, kSweep),
                                     nested("llm", K::Object, kLlm),
                                     nested("cpuPack", K::Object, kCpuPack),
                                     nested("inference", K::Object, kInference),
                                     nested("fpsScenes", K::ObjectList, kFpsScene, kSceneEntries),
                                     nested("gpuTransfer", K::Object, kGpuTransfer),
                                     nested("diskExtended", K::Object, kDiskExtended),
                                     nested("scores", K::Scores, kScores)};

// Takes a key apart as prefix, resolution label and figure. With the prefix "fpsRtShadows" and the
// label "4K", the key "fpsRtShadows4KLow" leaves "4KLow" and then "Low", which is accepted.
// "fpsRtShadowsLow" has no label and fails here; it is a named row of kScores instead. A prefix or
// label that matches without a valid rest does not end the search, so the remaining combinations
// still get their turn.
bool is_per_resolution_score(std::string_view key) {
  for (const FpsSceneName& s : kFpsScenes) {
    if (!key.starts_with(s.payload_prefix)) continue;
    const std::string_view rest = key.substr(s.payload_prefix.size());
    for (const FpsResolutionName& r : kFpsResolutions) {
      if (rest.starts_with(r.label)) {
        const std::string_view figure = rest.substr(r.label.size());
        if (figure == "Avg" || figure == "Low") return true;
      }
    }
  }
  return false;
}

template <typename Names>
bool known(const Names& names, std::string_view value) {
  return std::any_of(names.begin(), names.end(), [&](const auto& n) { return n == value; });
}

// The shape bounds of one member's value: values below it and depth.
struct Shape {
  // Counts what lies below a member, not the member itself, which the span overload adds. Numbers,
  // texts and booleans thus keep 0 in both fields.
  size_t values = 0;
  size_t depth = 0;
};

// Declared ahead because the two overloads call each other.
Shape shape_of(std::span<const UploadMember> members);

Shape shape_of(const UploadMember& m) {
  switch (m.kind) {
    case K::Object: {
      const Shape s = shape_of(m.members);
      return {s.values, s.depth + 1};
    }
    case K::ObjectList:
    case K::ObjectMap: {
      const Shape s = shape_of(m.members);
      // Assumes a full list: every entry counts once for itself and once for each value inside it.
      // The curve list allows 3600 points of two members, so 3600 * (1 + 2) = 10800 values. The
      // two levels are the list or map and the object in each entry.
      return {m.most * (1 + s.values), s.depth + 2};
    }
    case K::StringMap: return {m.most, 1};
    // The per-resolution figures have no rows in kScores, so they are added by count; leaving them
    // out would make the limit too small for a full set of scores.
    case K::Scores: return {std::size(kScores) + kPerResolutionScores, 1};
    default: return {};
  }
}

Shape shape_of(std::span<const UploadMember> members) {
  Shape total;
  for (const UploadMember& m : members) {
    const Shape s = shape_of(m);
    // Values add up because all members can be present at once, the optional ones included. Depth
    // takes the maximum because siblings do not nest in each other.
    total.values += 1 + s.values;
    total.depth = std::max(total.depth, s.depth);
  }
  return total;
}

// The path is empty just for the document itself, which is then called "upload" in the message.
std::string at(std::string_view path, std::string_view message) {
  return fmt::format("`{}`: {}", path.empty() ? "upload" : path, message);
}

std::string join_path(std::string_view path, std::string_view name) {
  return path.empty() ? std::string(name) : fmt::format("{}.{}", path, name);
}

// Declared ahead because check_value and check_object call each other. The default argument
// belongs here alone; the definition below may not repeat it.
std::optional<std::string> check_object(const JsonNode& node, std::string_view name,
                                        std::span<const UploadMember> members, std::string_view path,
                                        bool per_resolution_scores = false);

// Integer nodes are accepted as well as floats, so a rate written as 60 passes like 60.0. The
// converted value serves only for the tests; messages quote the text from the document.
std::optional<std::string> check_number(const JsonNode& n, const UploadMember& m, std::string_view path) {
  double v = 0;
  switch (n.kind) {
    case JsonNode::Kind::Float: v = n.float_value; break;
    case JsonNode::Kind::Unsigned: v = static_cast<double>(n.unsigned_value); break;
    case JsonNode::Kind::Signed: v = static_cast<double>(n.signed_value); break;
    default: return at(path, invalid_type(n, "f64"));
  }
  // Must come before the range test: NaN compares false with both bounds and would otherwise pass
  // as in range.
  if (!std::isfinite(v)) return at(path, at_position(fmt::format("`{}` is not a finite number", n.text), n.end));
  // Both bounds are inclusive, so a frame rate of exactly 0 or 1e6 is accepted. The range's reason
  // goes into the message.
  if (m.range && (v < m.range->low || v > m.range->high)) {
    return at(path, at_position(fmt::format("{} is outside {} to {} ({})", n.text, m.range->low, m.range->high,
                                            m.range->reason),
                                n.end));
  }
  return std::nullopt;
}

std::optional<std::string> check_text(const JsonNode& n, size_t most, std::string_view path) {
  if (n.kind != JsonNode::Kind::String) return at(path, invalid_type(n, "a string"));
  // Measured in bytes, so a character outside ASCII uses up more than one. A seed of 64
  // hexadecimal digits, as make_local_seed builds it, exactly fills kId.
  if (n.text.size() > most) {
    return at(path, at_position(fmt::format("a text of {} bytes, longer than the {} allowed", n.text.size(), most),
                                n.end));
  }
  return std::nullopt;
}

std::optional<std::string> check_count(const JsonNode& n, size_t most, std::string_view path) {
  // Callers run this before walking the entries, so an oversized list or map is refused without
  // looking at its contents. Exactly most entries are still allowed.
  if (n.items.size() > most) {
    return at(path, at_position(fmt::format("{} entries, more than the {} allowed", n.items.size(), most), n.end));
  }
  return std::nullopt;
}

// Checks the value of one member; `value` is not null unless the member may be.
std::optional<std::string> check_value(const JsonNode& value, const UploadMember& m, std::string_view path) {
  switch (m.kind) {
    case K::U32:
    case K::U64: {
      const std::string expected = m.kind == K::U32 ? "u32" : "u64";
      // A Signed node is an integer of the wrong form and gets an "invalid value" message; a
      // float, text or other kind gets the type message below.
      if (value.kind == JsonNode::Kind::Signed) {
        return at(path, at_position(fmt::format("invalid value: integer `{}`, expected {}", value.text, expected),
                                    value.end));
      }
      if (value.kind != JsonNode::Kind::Unsigned) return at(path, invalid_type(value, expected));
      // Any bit above the low 32 makes the number too large: 4294967295 passes and 4294967296 is
      // refused.
      if (m.kind == K::U32 && value.unsigned_value >> 32 != 0) {
        return at(path, at_position(fmt::format("invalid value: integer `{}`, expected {}", value.text, expected),
                                    value.end));
      }
      return std::nullopt;
    }
    case K::F64: return check_number(value, m, path);
    case K::Bool:
      if (value.kind != JsonNode::Kind::Bool) return at(path, invalid_type(value, "a boolean"));
      return std::nullopt;
    case K::String: return check_text(value, m.most, path);
    case K::ObjectList: {
      // items holds either an error text or a handle to the list, which is why the entries are
      // reached through two dereferences.
      auto items = read_list(value);
      if (!items) return at(path, items.error());
      if (auto e = check_count(value, m.most, path)) return e;
      for (size_t i = 0; i < (*items)->size(); ++i) {
        // The index becomes part of the path, so the third scene is reported as "fpsScenes[2]".
        const std::string p = fmt::format("{}[{}]", path, i);
        if (auto e = check_object((**items)[i], m.name, m.members, p)) return e;
      }
      return std::nullopt;
    }
    case K::StringMap:
    case K::ObjectMap: {
      if (value.kind != JsonNode::Kind::Object) return at(path, invalid_type(value, "a map"));
      if (auto e = check_count(value, m.most, path)) return e;
      // Holds views of the keys in value, which outlives the set, so no key is copied.
      std::unordered_set<std::string_view> seen;
      for (size_t i = 0; i < value.items.size(); ++i) {
        // keys, items and key_ends run in parallel: the same index gives a name, its value and the
        // position where the name ends.
        const std::string& key = value.keys[i];
        if (key.size() > kKernelName) {
          return at(path, at_position(fmt::format("a name of {} bytes, longer than the {} allowed", key.size(),
                                                  kKernelName),
                                      value.key_ends[i]));
        }
        if (!seen.insert(key).second) {
          return at(path, at_position(fmt::format("duplicate field `{}`", key), value.key_ends[i]));
        }
        const std::string p = join_path(path, key);
        // Map keys are free names, so unlike object members they are not looked up in a table;
        // only their length, count and uniqueness are checked. In an object map each value must
        // fit the row's member table, while in a string map each must be a text of at most
        // kSentence bytes.
        if (m.kind == K::ObjectMap) {
          if (auto e = check_object(value.items[i], key, m.members, p)) return e;
        } else if (auto e = check_text(value.items[i], kSentence, p)) {
          return e;
        }
      }
      return std::nullopt;
    }
    case K::Object: return check_object(value, m.name, m.members, path);
    // The only kind that turns on the extra per-resolution keys. The same key in another object is
    // an unknown field.
    case K::Scores: return check_object(value, m.name, m.members, path, true);
  }
  return std::nullopt;
}

// The scene list names only scenes and resolutions the program renders.
std::optional<std::string> check_scene_names(const JsonNode& scene, std::string_view path) {
  // check_object calls this after its member checks, so both values are known to be present and to
  // be strings by then. The comparison is exact, including letter case.
  const JsonNode* name = nullptr;
  const JsonNode* resolution = nullptr;
  for (size_t i = 0; i < scene.keys.size(); ++i) {
    if (scene.keys[i] == "name") name = &scene.items[i];
    if (scene.keys[i] == "resolution") resolution = &scene.items[i];
  }
  std::vector<std::string_view> scenes;
  for (const FpsSceneName& s : kFpsScenes) scenes.push_back(s.name);
  std::vector<std::string_view> labels;
  for (const FpsResolutionName& r : kFpsResolutions) labels.push_back(r.label);
  if (name && !known(scenes, name->text)) {
    return at(join_path(path, "name"), at_position(fmt::format("no scene is called \"{}\"", name->text), name->end));
  }
  if (resolution && !known(labels, resolution->text)) {
    return at(join_path(path, "resolution"),
              at_position(fmt::format("no resolution is called \"{}\"", resolution->text), resolution->end));
  }
  return std::nullopt;
}

std::optional<std::string> check_object(const JsonNode& node, std::string_view name,
                                        std::span<const UploadMember> members, std::string_view path,
                                        bool per_resolution_scores) {
  // The program always writes objects; the array form the reader also
  // knows would leave the page nothing to find by name.
  if (node.kind != JsonNode::Kind::Object) return at(path, invalid_type(node, fmt::format("struct {}", name)));

  // One pass over the members with a set: a name given twice, a name the
  // table does not have, and where each known member is.
  std::vector<const JsonNode*> found(members.size(), nullptr);
  // Views into node.keys, which stays unchanged during the check.
  std::unordered_set<std::string_view> seen;
  seen.reserve(node.keys.size());
  for (size_t k = 0; k < node.keys.size(); ++k) {
    const std::string& key = node.keys[k];
    if (!seen.insert(key).second) {
      return at(path, at_position(fmt::format("duplicate field `{}`", key), node.key_ends[k]));
    }
    const auto m = std::find_if(members.begin(), members.end(), [&](const UploadMember& x) { return x.name == key; });
    if (m != members.end()) {
      // Only remembered here and checked in the second loop. A slot has the same index as its
      // table row and stays null when the document lacks the member.
      found[static_cast<size_t>(m - members.begin())] = &node.items[k];
    } else if (per_resolution_scores && is_per_resolution_score(key)) {
      // A row made up on the spot gives these keys the same frame-rate range as the named FPS
      // figures. Its name and the range pointer need to last only for this call, and null passes
      // as it does for other figures.
      const UploadMember figure = f64(key, kFrameRate);
      const JsonNode& v = node.items[k];
      if (v.kind == JsonNode::Kind::Null) continue;
      if (auto e = check_number(v, figure, join_path(path, key))) return e;
    } else {
      // Stored members are only those this table knows; anything else would
      // be kept and served without a check.
      return at(path, at_position(fmt::format("unknown field `{}`", key.size() > kKernelName
                                                                         ? key.substr(0, kKernelName) + "..."
                                                                         : key),
                                  node.key_ends[k]));
    }
  }
  // The second pass follows the table, not the document. A duplicate or unknown name has therefore
  // already been reported before any missing member or bad table value is.
  for (size_t i = 0; i < members.size(); ++i) {
    const UploadMember& m = members[i];
    const JsonNode* v = found[i];
    if (!v) {
      // Leaving a member out and sending null are separate permissions. boardModel may be absent,
      // but as a text without MayBeNull it is refused when given as null.
      if (m.use == U::MayBeLeftOut) continue;
      // A missing member has no position of its own, so the message points to the end of the
      // object that should hold it.
      return at(path, at_position(fmt::format("missing field `{}`", m.name), node.end));
    }
    const std::string p = join_path(path, m.name);
    const bool may_be_null = m.kind == K::F64 || m.use == U::MayBeNull;
    if (v->kind == JsonNode::Kind::Null && may_be_null) continue;
    if (auto e = check_value(*v, m, p)) return e;
  }
  // Compares addresses, not contents, so it holds just for entries of the scene list. It runs last
  // because the name check relies on the members having passed.
  if (members.data() == std::data(kFpsScene)) return check_scene_names(node, path);
  return std::nullopt;
}

}  // namespace

// The view refers to a constant that lasts for the whole program, so callers may keep it.
std::span<const UploadMember> upload_members() { return kPayload; }

// The extra level is the document object itself. The deepest branch is diskExtended: the curve
// list and its points make 2, sequentialWrite 3, diskExtended 4, and the document 5.
size_t upload_depth_limit() { return shape_of(kPayload).depth + 1; }

// The extra one counts the document node. Lists and maps enter at their full allowed size, so a
// document within the table bounds does not exceed this number.
size_t upload_value_limit() { return shape_of(kPayload).values + 1; }

// Reports only the first problem. The empty path makes messages about the document itself say
// "upload", while member paths start directly with the member's name, such as "llm.llmModel".
std::optional<std::string> check_upload_members(const JsonNode& document) {
  return check_object(document, "UploadPayload", kPayload, "");
}

}  // namespace hv
