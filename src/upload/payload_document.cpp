/*
 * Converts a filled UploadPayload into a JSON tree and then into compact text.
 * encode_upload_payload calls upload_payload_json, which adds the top-level members and hands
 * nested structures to the to_json overloads. Values are copied as they stand: nothing here
 * measures, checks or compares them, and no state is kept between calls. Most members are written
 * even when zero or empty, while a few are left out when they have no value. The member names are
 * string literals apart from those of the three name-to-value collections, so renaming a C++ field
 * does not change the output.
 */
#include "upload/payload_document.h"

#include "core/record_json.h"

namespace hv {
namespace {

// Decides by presence and not by value: an optional holding 0.0 is written as a number, and an
// empty one leaves the name out altogether instead of writing null.
void add_if(Json& o, std::string_view name, const std::optional<double>& v) {
  if (v) o.add(name, Json::number(*v));
}

// For text whose absence is shown by a missing member. Use a plain add for a string that the
// document must contain even when it is empty.
void add_unless_empty(Json& o, std::string_view name, const std::string& v) {
  if (!v.empty()) o.add(name, Json::string(v));
}

// A section that is false is still written, so a reader can tell it from a section the document
// does not mention.
Json to_json(const SectionStatus& s) {
  return Json::object()
      .add("cpu", Json::boolean(s.cpu))
      .add("gpu", Json::boolean(s.gpu))
      .add("ram", Json::boolean(s.ram))
      .add("disk", Json::boolean(s.disk));
}

// The four strings are written without a test, so an empty detail appears as an empty string.
Json to_json(const UnavailableTest& u) {
  return Json::object()
      .add("test", Json::string(u.test))
      .add("section", Json::string(u.section))
      .add("reason", Json::string(u.reason))
      .add("detail", Json::string(u.detail));
}

// diskSpaceOk is copied from its own field and not worked out from freeDiskGB, so the code that
// fills the payload has to set both.
Json to_json(const PayloadPreflight& p) {
  return Json::object()
      .add("vmDetected", Json::boolean(p.vmDetected))
      .add("firmwareVirtualization", Json::boolean(p.firmwareVirtualization))
      .add("freeDiskGB", Json::integer(p.freeDiskGB))
      .add("diskSpaceOk", Json::boolean(p.diskSpaceOk))
      .add("powerSource", Json::string(p.powerSource))
      .add("thermalState", Json::string(p.thermalState))
      .add("lowPowerMode", Json::boolean(p.lowPowerMode));
}

Json to_json(const PayloadSustained& s) {
  return Json::object()
      .add("cpuMulti", Json::number(s.cpuMulti))
      .add("cpuStabilityPercent", Json::number(s.cpuStabilityPercent))
      .add("fpsScene", Json::string(s.fpsScene))
      .add("fpsAvg", Json::number(s.fpsAvg))
      .add("fpsStabilityPercent", Json::number(s.fpsStabilityPercent));
}

// The kernel's name is not part of this object. The caller uses it as the member name under which
// the object is stored.
Json to_json(const PayloadKernelStat& k) {
  return Json::object()
      .add("median", Json::number(k.median))
      .add("spreadPercent", Json::number(k.spreadPercent))
      .add("seconds", Json::number(k.seconds))
      .add("flagged", Json::boolean(k.flagged));
}

// Scenes go into a list, so each carries its own name, unlike the kernel statistics. The
// resolution text is a separate field and is not built from width and height.
Json to_json(const PayloadFpsScene& s) {
  return Json::object()
      .add("name", Json::string(s.name))
      .add("width", Json::integer(s.width))
      .add("height", Json::integer(s.height))
      .add("resolution", Json::string(s.resolution))
      .add("avg", Json::number(s.avg))
      .add("low1", Json::number(s.low1))
      .add("p99FrameTimeMs", Json::number(s.p99FrameTimeMs))
      .add("clockMHz", Json::number(s.clockMHz))
      .add("thermalState", Json::string(s.thermalState));
}

// Groups the disk figures into two nested objects. Both are written in each case, whatever their
// values, and the curve member is added even when it has no points.
Json to_json(const PayloadDiskExtended& d) {
  const PayloadRandom4k& r = d.random4k;
  const PayloadSequentialWrite& w = d.sequentialWrite;
  return Json::object()
      .add("random4k", Json::object()
                           .add("readQ1Iops", Json::number(r.readQ1Iops))
                           .add("writeQ1Iops", Json::number(r.writeQ1Iops))
                           .add("readQ32Iops", Json::number(r.readQ32Iops))
                           .add("writeQ32Iops", Json::number(r.writeQ32Iops))
                           .add("mixed70Read30WriteMBs", Json::number(r.mixed70Read30WriteMBs)))
      .add("sequentialWrite",
           Json::object()
               .add("bytes", Json::integer(w.bytes))
               .add("unbuffered", Json::boolean(w.unbuffered))
               .add("curve", json_list(w.curve, [](const PayloadCurvePoint& c) {
                      // One object for each point of the curve, such as second 3 with MBs 2100.
                      return Json::object().add("second", Json::integer(c.second)).add("MBs", Json::number(c.MBs));
                    })));
}

// Writes the scores as one flat object. The chain of adds is broken wherever a member may be
// absent, because add_if returns nothing to chain on. Names in perResolution become members beside
// the fixed ones, so they must not repeat a fixed name such as fp32.
Json to_json(const UploadScores& s) {
  Json o = Json::object();
  o.add("cpuSingle", Json::number(s.cpuSingle))
      .add("cpuMulti", Json::number(s.cpuMulti))
      .add("cpuScale", Json::number(s.cpuScale))
      .add("fp32", Json::number(s.fp32));
  // Without a value, matmul directly follows fp32 in the sequence of adds.
  add_if(o, "fp16", s.fp16);
  o.add("matmul", Json::number(s.matmul))
      .add("gpuCopy", Json::number(s.gpuCopy))
      .add("ramRead", Json::number(s.ramRead))
      .add("ramWrite", Json::number(s.ramWrite))
      .add("ramCopy", Json::number(s.ramCopy))
      .add("diskWrite", Json::number(s.diskWrite))
      .add("diskRead", Json::number(s.diskRead));
  // The average and the low figure are tested separately, so one can be present without the other.
  // The same holds for the scene pairs below.
  add_if(o, "fpsInstancingAvg", s.fpsInstancingAvg);
  add_if(o, "fpsInstancingLow", s.fpsInstancingLow);
  add_if(o, "fpsOverdrawAvg", s.fpsOverdrawAvg);
  add_if(o, "fpsOverdrawLow", s.fpsOverdrawLow);
  add_if(o, "fpsLightingAvg", s.fpsLightingAvg);
  add_if(o, "fpsLightingLow", s.fpsLightingLow);
  add_if(o, "fpsParticlesAvg", s.fpsParticlesAvg);
  add_if(o, "fpsParticlesLow", s.fpsParticlesLow);
  add_if(o, "fpsRtReflectionsAvg", s.fpsRtReflectionsAvg);
  add_if(o, "fpsRtReflectionsLow", s.fpsRtReflectionsLow);
  add_if(o, "fpsRtShadowsAvg", s.fpsRtShadowsAvg);
  add_if(o, "fpsRtShadowsLow", s.fpsRtShadowsLow);
  // From here to the next add_if the members are written unconditionally. The sustained instancing
  // average is therefore present even when fpsInstancingAvg was left out.
  o.add("cpuMultiSustained", Json::number(s.cpuMultiSustained))
      .add("cpuSustainedStabilityPercent", Json::number(s.cpuSustainedStabilityPercent))
      .add("fpsInstancingSustainedAvg", Json::number(s.fpsInstancingSustainedAvg))
      .add("fpsInstancingSustainedStabilityPercent", Json::number(s.fpsInstancingSustainedStabilityPercent))
      .add("cpuIntegerMops", Json::number(s.cpuIntegerMops))
      .add("cpuCompressionMBs", Json::number(s.cpuCompressionMBs))
      .add("cpuAesGBs", Json::number(s.cpuAesGBs))
      .add("cpuShaMBs", Json::number(s.cpuShaMBs))
      .add("inferenceInt8Gops", Json::number(s.inferenceInt8Gops))
      .add("inferenceFp16Gops", Json::number(s.inferenceFp16Gops))
      .add("memoryLatencyL1Ns", Json::number(s.memoryLatencyL1Ns))
      .add("memoryLatencyL2Ns", Json::number(s.memoryLatencyL2Ns))
      .add("memoryLatencyL3Ns", Json::number(s.memoryLatencyL3Ns))
      .add("memoryLatencyDramNs", Json::number(s.memoryLatencyDramNs))
      .add("cacheL1GBs", Json::number(s.cacheL1GBs))
      .add("cacheL2GBs", Json::number(s.cacheL2GBs))
      .add("cacheL3GBs", Json::number(s.cacheL3GBs))
      .add("cacheDramGBs", Json::number(s.cacheDramGBs))
      .add("gpuHostTransferGBs", Json::number(s.gpuHostTransferGBs))
      .add("gpuTextureFillGPixs", Json::number(s.gpuTextureFillGPixs))
      .add("disk4kReadQ1Iops", Json::number(s.disk4kReadQ1Iops))
      .add("disk4kWriteQ1Iops", Json::number(s.disk4kWriteQ1Iops))
      .add("disk4kReadQ32Iops", Json::number(s.disk4kReadQ32Iops))
      .add("disk4kWriteQ32Iops", Json::number(s.disk4kWriteQ32Iops))
      .add("diskMixed70Read30WriteMBs", Json::number(s.diskMixed70Read30WriteMBs))
      .add("diskSequentialWriteMBs", Json::number(s.diskSequentialWriteMBs));
  // Kept apart from the averages above, at the end of the named scores. A scene can have an
  // average and no P99 value, since each optional is tested by itself.
  add_if(o, "fpsInstancingP99Ms", s.fpsInstancingP99Ms);
  add_if(o, "fpsOverdrawP99Ms", s.fpsOverdrawP99Ms);
  add_if(o, "fpsLightingP99Ms", s.fpsLightingP99Ms);
  add_if(o, "fpsParticlesP99Ms", s.fpsParticlesP99Ms);
  // Further members of the same object, after the named ones, in byte order.
  for (const auto& [name, value] : s.perResolution) o.add(name, Json::number(value));
  return o;
}

}  // namespace

// Builds the complete document in memory. It reads no clock and makes no random value, so nonce,
// issuedAt and the other identifying fields must be filled in before the call.
Json upload_payload_json(const UploadPayload& p) {
  Json o = Json::object();
  o.add("schema", Json::integer(p.schema))
      .add("appVersion", Json::string(p.appVersion))
      .add("testVersion", Json::string(p.testVersion))
      .add("machineId", Json::string(p.machineId))
      .add("nonce", Json::string(p.nonce))
      .add("issuedAt", Json::integer(p.issuedAt))
      .add("runDurationSeconds", Json::number(p.runDurationSeconds))
      .add("backgroundCpuPercent", Json::integer(p.backgroundCpuPercent))
      .add("sectionStatus", to_json(p.sectionStatus));
  // With no unavailable tests the member is missing, not an empty list, so a reader has to accept
  // its absence. The other lists in this document are added without such a test.
  if (!p.unavailableTests.empty()) {
    // The lambda picks the overload: to_json on its own names several functions and would not say
    // which one is meant.
    o.add("unavailableTests", json_list(p.unavailableTests, [](const UnavailableTest& u) { return to_json(u); }));
  }
  // gpuCores goes out as text, while cores, perfCores and effCores are integers.
  o.add("preflight", to_json(p.preflight))
      .add("chip", Json::string(p.chip))
      .add("cpuBrand", Json::string(p.cpuBrand))
      .add("gpu", Json::string(p.gpu))
      .add("gpuCores", Json::string(p.gpuCores))
      .add("os", Json::string(p.os))
      .add("osVersion", Json::string(p.osVersion))
      .add("cores", Json::integer(p.cores))
      .add("perfCores", Json::integer(p.perfCores))
      .add("effCores", Json::integer(p.effCores))
      .add("ramGB", Json::integer(p.ramGB))
      .add("diskGB", Json::integer(p.diskGB));
  // The optional hardware details start here. An empty board model leaves no trace in the
  // document, whereas an empty chip or gpu above is written as an empty string.
  add_unless_empty(o, "boardModel", p.boardModel);
  add_unless_empty(o, "boardVendor", p.boardVendor);
  add_unless_empty(o, "ramModules", p.ramModules);
  // Zero counts as no value: 5600 is written, 0 leaves the member out.
  if (p.ramSpeed != 0) o.add("ramSpeed", Json::integer(p.ramSpeed));
  add_unless_empty(o, "gpuMemory", p.gpuMemory);
  add_unless_empty(o, "ssdModel", p.ssdModel);
  // Both are sent as text, so a JSON reader does not round them as it might a large number.
  o.add("seedId", Json::string(p.seedId)).add("seed", Json::string(p.seed));

  // Built separately because the number of members depends on the data, and a loop cannot sit
  // inside the chain of adds. The object is added even when there are no hashes.
  Json hashes = Json::object();
  for (const auto& [name, hash] : p.outputHashes) hashes.add(name, Json::string(hash));
  // The finished object is handed over and not used again; the same goes for stats below.
  o.add("outputHashes", std::move(hashes));
  o.add("sustained", to_json(p.sustained));
  // Keyed by kernel name, so a reader looks a kernel up directly instead of searching a list.
  Json stats = Json::object();
  for (const auto& [name, k] : p.kernelStats) stats.add(name, to_json(k));
  o.add("kernelStats", std::move(stats));

  // Each step of the ladder becomes an object with a block size, a latency and a tier name. The
  // lambdas in this chain serve structures that are written in one place only and so have no
  // to_json overload here.
  o.add("memoryLatencyLadder", json_list(p.memoryLatencyLadder,
                                         [](const PayloadLatencyPoint& l) {
                                           return Json::object()
                                               .add("blockBytes", Json::integer(l.blockBytes))
                                               .add("latencyNs", Json::number(l.latencyNs))
                                               .add("tier", Json::string(l.tier));
                                         }))
      .add("cacheTierBandwidth", json_list(p.cacheTierBandwidth,
                                           [](const PayloadCacheTier& t) {
                                             // The size is called bytes here and blockBytes in the
                                             // ladder above, so the two kinds of entry cannot be
                                             // read with the same member names.
                                             return Json::object()
                                                 .add("tier", Json::string(t.tier))
                                                 .add("bytes", Json::integer(t.bytes))
                                                 .add("bandwidthGBs", Json::number(t.bandwidthGBs));
                                           }))
      .add("cacheLatencySweep", Json::object()
                                    .add("method", Json::string(p.cacheLatencySweep.method))
                                    .add("points", json_list(p.cacheLatencySweep.points,
                                                             [](const PayloadCachePoint& c) {
                                                               // Sweep points carry no tier. The method is stored
                                                               // once beside the list, since it applies to the
                                                               // sweep as a whole.
                                                               return Json::object()
                                                                   .add("bytes", Json::integer(c.bytes))
                                                                   .add("latencyNs", Json::number(c.latencyNs));
                                                             })))
      .add("llm", to_json(p.llm))
      .add("cpuPack", Json::object()
                          .add("integerMops", Json::number(p.cpuPack.integerMops))
                          .add("compressionMBs", Json::number(p.cpuPack.compressionMBs))
                          .add("aesGBs", Json::number(p.cpuPack.aesGBs))
                          .add("shaMBs", Json::number(p.cpuPack.shaMBs))
                          .add("outputsVerified", Json::boolean(p.cpuPack.outputsVerified)))
      .add("inference", Json::object()
                            .add("int8Gops", Json::number(p.inference.int8Gops))
                            .add("fp16Gops", Json::number(p.inference.fp16Gops))
                            .add("toleranceOk", Json::boolean(p.inference.toleranceOk))
                            .add("int8Mae", Json::number(p.inference.int8Mae))
                            .add("fp16Mae", Json::number(p.inference.fp16Mae)))
      .add("fpsScenes", json_list(p.fpsScenes, [](const PayloadFpsScene& s) { return to_json(s); }))
      .add("gpuTransfer", Json::object()
                              .add("bandwidthGBs", Json::number(p.gpuTransfer.bandwidthGBs))
                              .add("textureFillGPixs", Json::number(p.gpuTransfer.textureFillGPixs))
                              .add("label", Json::string(p.gpuTransfer.label))
                              .add("unifiedMemory", Json::boolean(p.gpuTransfer.unifiedMemory)))
      .add("diskExtended", to_json(p.diskExtended))
      .add("scores", to_json(p.scores));
  return o;
}

// The whole tree is built before any text is produced. Members left out of the tree are therefore
// absent from the text as well, so a change to the format belongs in the functions above and not
// here.
std::string encode_upload_payload(const UploadPayload& p) { return to_compact_json(upload_payload_json(p)); }

}  // namespace hv
