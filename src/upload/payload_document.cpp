#include "upload/payload_document.h"

namespace hv {
namespace {

Json str(const std::string& s) { return Json::string(s); }
Json num(double v) { return Json::number(v); }

template <typename T, typename F>
Json list(const std::vector<T>& items, F&& to_json) {
  Json a = Json::array();
  for (const T& item : items) a.push(to_json(item));
  return a;
}

void add_if(Json& o, std::string_view name, const std::optional<double>& v) {
  if (v) o.add(name, num(*v));
}

void add_unless_empty(Json& o, std::string_view name, const std::string& v) {
  if (!v.empty()) o.add(name, str(v));
}

Json to_json(const SectionStatus& s) {
  return Json::object()
      .add("cpu", Json::boolean(s.cpu))
      .add("gpu", Json::boolean(s.gpu))
      .add("ram", Json::boolean(s.ram))
      .add("disk", Json::boolean(s.disk));
}

Json to_json(const UnavailableTest& u) {
  return Json::object()
      .add("test", str(u.test))
      .add("section", str(u.section))
      .add("reason", str(u.reason))
      .add("detail", str(u.detail));
}

Json to_json(const PayloadPreflight& p) {
  return Json::object()
      .add("vmDetected", Json::boolean(p.vmDetected))
      .add("firmwareVirtualization", Json::boolean(p.firmwareVirtualization))
      .add("freeDiskGB", Json::integer(p.freeDiskGB))
      .add("diskSpaceOk", Json::boolean(p.diskSpaceOk))
      .add("powerSource", str(p.powerSource))
      .add("thermalState", str(p.thermalState))
      .add("lowPowerMode", Json::boolean(p.lowPowerMode));
}

Json to_json(const PayloadSustained& s) {
  return Json::object()
      .add("cpuMulti", num(s.cpuMulti))
      .add("cpuStabilityPercent", num(s.cpuStabilityPercent))
      .add("fpsScene", str(s.fpsScene))
      .add("fpsAvg", num(s.fpsAvg))
      .add("fpsStabilityPercent", num(s.fpsStabilityPercent));
}

Json to_json(const PayloadKernelStat& k) {
  return Json::object()
      .add("median", num(k.median))
      .add("spreadPercent", num(k.spreadPercent))
      .add("seconds", num(k.seconds))
      .add("flagged", Json::boolean(k.flagged));
}

Json to_json(const LlmEstimate& l) {
  return Json::object()
      .add("llmPrefillToks", Json::number_or_null(l.llmPrefillToks))
      .add("llmDecodeToks8B", Json::number_or_null(l.llmDecodeToks8B))
      .add("llmDecodeToks70B", Json::number_or_null(l.llmDecodeToks70B))
      .add("llmModel", str(l.llmModel))
      .add("llmMethod", str(l.llmMethod))
      .add("llmFormula", str(l.llmFormula))
      .add("llmPrefillGflops", Json::number_or_null(l.llmPrefillGflops))
      .add("llmDecodeBandwidthGBs", Json::number_or_null(l.llmDecodeBandwidthGBs))
      .add("llmDecodeBufferBytes", Json::integer_or_null(l.llmDecodeBufferBytes))
      .add("llmDecodePoints", list(l.llmDecodePoints,
                                   [](const DecodePoint& d) {
                                     return Json::object()
                                         .add("bytes", Json::integer(d.bytes))
                                         .add("bandwidthGBs", Json::number_or_null(d.bandwidthGBs))
                                         .add("method", str(d.method));
                                   }))
      .add("llmPrefillShapes", list(l.llmPrefillShapes,
                                    [](const PrefillShape& s) {
                                      return Json::object()
                                          .add("promptTokens", Json::integer(s.promptTokens))
                                          .add("gemmGflops", Json::number_or_null(s.gemmGflops))
                                          .add("prefillToks", Json::number_or_null(s.prefillToks))
                                          .add("method", str(s.method));
                                    }))
      .add("llmPrefillUnavailableReason", Json::string_or_null(l.llmPrefillUnavailableReason))
      .add("llmDecodeUnavailableReason", Json::string_or_null(l.llmDecodeUnavailableReason));
}

Json to_json(const PayloadFpsScene& s) {
  return Json::object()
      .add("name", str(s.name))
      .add("width", Json::integer(s.width))
      .add("height", Json::integer(s.height))
      .add("resolution", str(s.resolution))
      .add("avg", num(s.avg))
      .add("low1", num(s.low1))
      .add("p99FrameTimeMs", num(s.p99FrameTimeMs))
      .add("clockMHz", num(s.clockMHz))
      .add("thermalState", str(s.thermalState));
}

Json to_json(const PayloadDiskExtended& d) {
  const PayloadRandom4k& r = d.random4k;
  const PayloadSequentialWrite& w = d.sequentialWrite;
  return Json::object()
      .add("random4k", Json::object()
                           .add("readQ1Iops", num(r.readQ1Iops))
                           .add("writeQ1Iops", num(r.writeQ1Iops))
                           .add("readQ32Iops", num(r.readQ32Iops))
                           .add("writeQ32Iops", num(r.writeQ32Iops))
                           .add("mixed70Read30WriteMBs", num(r.mixed70Read30WriteMBs)))
      .add("sequentialWrite",
           Json::object()
               .add("bytes", Json::integer(w.bytes))
               .add("unbuffered", Json::boolean(w.unbuffered))
               .add("curve", list(w.curve, [](const PayloadCurvePoint& c) {
                      return Json::object().add("second", Json::integer(c.second)).add("MBs", num(c.MBs));
                    })));
}

Json to_json(const UploadScores& s) {
  Json o = Json::object();
  o.add("cpuSingle", num(s.cpuSingle)).add("cpuMulti", num(s.cpuMulti)).add("cpuScale", num(s.cpuScale));
  o.add("fp32", num(s.fp32));
  add_if(o, "fp16", s.fp16);
  o.add("matmul", num(s.matmul))
      .add("gpuCopy", num(s.gpuCopy))
      .add("ramRead", num(s.ramRead))
      .add("ramWrite", num(s.ramWrite))
      .add("ramCopy", num(s.ramCopy))
      .add("diskWrite", num(s.diskWrite))
      .add("diskRead", num(s.diskRead));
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
  o.add("cpuMultiSustained", num(s.cpuMultiSustained))
      .add("cpuSustainedStabilityPercent", num(s.cpuSustainedStabilityPercent))
      .add("fpsInstancingSustainedAvg", num(s.fpsInstancingSustainedAvg))
      .add("fpsInstancingSustainedStabilityPercent", num(s.fpsInstancingSustainedStabilityPercent))
      .add("cpuIntegerMops", num(s.cpuIntegerMops))
      .add("cpuCompressionMBs", num(s.cpuCompressionMBs))
      .add("cpuAesGBs", num(s.cpuAesGBs))
      .add("cpuShaMBs", num(s.cpuShaMBs))
      .add("inferenceInt8Gops", num(s.inferenceInt8Gops))
      .add("inferenceFp16Gops", num(s.inferenceFp16Gops))
      .add("memoryLatencyL1Ns", num(s.memoryLatencyL1Ns))
      .add("memoryLatencyL2Ns", num(s.memoryLatencyL2Ns))
      .add("memoryLatencyL3Ns", num(s.memoryLatencyL3Ns))
      .add("memoryLatencyDramNs", num(s.memoryLatencyDramNs))
      .add("cacheL1GBs", num(s.cacheL1GBs))
      .add("cacheL2GBs", num(s.cacheL2GBs))
      .add("cacheL3GBs", num(s.cacheL3GBs))
      .add("cacheDramGBs", num(s.cacheDramGBs))
      .add("gpuHostTransferGBs", num(s.gpuHostTransferGBs))
      .add("gpuTextureFillGPixs", num(s.gpuTextureFillGPixs))
      .add("disk4kReadQ1Iops", num(s.disk4kReadQ1Iops))
      .add("disk4kWriteQ1Iops", num(s.disk4kWriteQ1Iops))
      .add("disk4kReadQ32Iops", num(s.disk4kReadQ32Iops))
      .add("disk4kWriteQ32Iops", num(s.disk4kWriteQ32Iops))
      .add("diskMixed70Read30WriteMBs", num(s.diskMixed70Read30WriteMBs))
      .add("diskSequentialWriteMBs", num(s.diskSequentialWriteMBs));
  add_if(o, "fpsInstancingP99Ms", s.fpsInstancingP99Ms);
  add_if(o, "fpsOverdrawP99Ms", s.fpsOverdrawP99Ms);
  add_if(o, "fpsLightingP99Ms", s.fpsLightingP99Ms);
  add_if(o, "fpsParticlesP99Ms", s.fpsParticlesP99Ms);
  // Further members of the same object, after the named ones, in byte order.
  for (const auto& [name, value] : s.perResolution) o.add(name, num(value));
  return o;
}

}  // namespace

Json upload_payload_json(const UploadPayload& p) {
  Json o = Json::object();
  o.add("schema", Json::integer(p.schema))
      .add("appVersion", str(p.appVersion))
      .add("testVersion", str(p.testVersion))
      .add("machineId", str(p.machineId))
      .add("nonce", str(p.nonce))
      .add("issuedAt", Json::integer(p.issuedAt))
      .add("runDurationSeconds", num(p.runDurationSeconds))
      .add("backgroundCpuPercent", Json::integer(p.backgroundCpuPercent))
      .add("sectionStatus", to_json(p.sectionStatus));
  if (!p.unavailableTests.empty()) o.add("unavailableTests", list(p.unavailableTests, [](const auto& u) { return to_json(u); }));
  o.add("preflight", to_json(p.preflight))
      .add("chip", str(p.chip))
      .add("cpuBrand", str(p.cpuBrand))
      .add("gpu", str(p.gpu))
      .add("gpuCores", str(p.gpuCores))
      .add("os", str(p.os))
      .add("osVersion", str(p.osVersion))
      .add("cores", Json::integer(p.cores))
      .add("perfCores", Json::integer(p.perfCores))
      .add("effCores", Json::integer(p.effCores))
      .add("ramGB", Json::integer(p.ramGB))
      .add("diskGB", Json::integer(p.diskGB));
  add_unless_empty(o, "boardModel", p.boardModel);
  add_unless_empty(o, "boardVendor", p.boardVendor);
  add_unless_empty(o, "ramModules", p.ramModules);
  if (p.ramSpeed != 0) o.add("ramSpeed", Json::integer(p.ramSpeed));
  add_unless_empty(o, "gpuMemory", p.gpuMemory);
  add_unless_empty(o, "ssdModel", p.ssdModel);
  o.add("seedId", str(p.seedId)).add("seed", str(p.seed));

  Json hashes = Json::object();
  for (const auto& [name, hash] : p.outputHashes) hashes.add(name, str(hash));
  o.add("outputHashes", std::move(hashes));
  o.add("sustained", to_json(p.sustained));
  Json stats = Json::object();
  for (const auto& [name, k] : p.kernelStats) stats.add(name, to_json(k));
  o.add("kernelStats", std::move(stats));

  o.add("memoryLatencyLadder", list(p.memoryLatencyLadder,
                                    [](const PayloadLatencyPoint& l) {
                                      return Json::object()
                                          .add("blockBytes", Json::integer(l.blockBytes))
                                          .add("latencyNs", num(l.latencyNs))
                                          .add("tier", str(l.tier));
                                    }))
      .add("cacheTierBandwidth", list(p.cacheTierBandwidth,
                                      [](const PayloadCacheTier& t) {
                                        return Json::object()
                                            .add("tier", str(t.tier))
                                            .add("bytes", Json::integer(t.bytes))
                                            .add("bandwidthGBs", num(t.bandwidthGBs));
                                      }))
      .add("cacheLatencySweep",
           Json::object()
               .add("method", str(p.cacheLatencySweep.method))
               .add("points", list(p.cacheLatencySweep.points, [](const PayloadCachePoint& c) {
                      return Json::object().add("bytes", Json::integer(c.bytes)).add("latencyNs", num(c.latencyNs));
                    })))
      .add("llm", to_json(p.llm))
      .add("cpuPack", Json::object()
                          .add("integerMops", num(p.cpuPack.integerMops))
                          .add("compressionMBs", num(p.cpuPack.compressionMBs))
                          .add("aesGBs", num(p.cpuPack.aesGBs))
                          .add("shaMBs", num(p.cpuPack.shaMBs))
                          .add("outputsVerified", Json::boolean(p.cpuPack.outputsVerified)))
      .add("inference", Json::object()
                            .add("int8Gops", num(p.inference.int8Gops))
                            .add("fp16Gops", num(p.inference.fp16Gops))
                            .add("toleranceOk", Json::boolean(p.inference.toleranceOk))
                            .add("int8Mae", num(p.inference.int8Mae))
                            .add("fp16Mae", num(p.inference.fp16Mae)))
      .add("fpsScenes", list(p.fpsScenes, [](const PayloadFpsScene& s) { return to_json(s); }))
      .add("gpuTransfer", Json::object()
                              .add("bandwidthGBs", num(p.gpuTransfer.bandwidthGBs))
                              .add("textureFillGPixs", num(p.gpuTransfer.textureFillGPixs))
                              .add("label", str(p.gpuTransfer.label))
                              .add("unifiedMemory", Json::boolean(p.gpuTransfer.unifiedMemory)))
      .add("diskExtended", to_json(p.diskExtended))
      .add("scores", to_json(p.scores));
  return o;
}

std::string encode_upload_payload(const UploadPayload& p) { return to_compact_json(upload_payload_json(p)); }

}  // namespace hv
