/*
 * Turns a parsed JSON upload into a flat RunView by walking the tree and matching key names.
 * read_run_view goes over the top-level members, fills what it knows and hands the remaining keys
 * to read_extended, which covers the nested benchmark groups. Both lean on converters that map a
 * value of the wrong kind to an empty result, and on walkers that do nothing for the wrong kind,
 * so the nested lambdas need no type checks and there is no error path of their own. Members may
 * come in any order, since no branch depends on an earlier one.
 */
#include "server/run_view.h"

#include <cmath>

namespace hv::server {
namespace {

// Accepts the three numeric kinds and widens them to double, so 32 and 32.0 read alike. Integers
// beyond 2^53 may be rounded. A numeric string such as "32" is not parsed and gives no value.
std::optional<double> number(const JsonNode& n) {
  switch (n.kind) {
    // Infinity and NaN are dropped here, so a number stored in the view is finite and later
    // arithmetic need not test for them.
    case JsonNode::Kind::Float: return std::isfinite(n.float_value) ? std::optional(n.float_value) : std::nullopt;
    case JsonNode::Kind::Unsigned: return static_cast<double>(n.unsigned_value);
    case JsonNode::Kind::Signed: return static_cast<double>(n.signed_value);
    default: return std::nullopt;
  }
}

std::string text(const JsonNode& n) { return n.kind == JsonNode::Kind::String ? n.text : std::string(); }
// Only a JSON true counts: 1 and "true" both read as false. A caller cannot tell a stored false
// from a value of another kind.
bool flag(const JsonNode& n) { return n.kind == JsonNode::Kind::Bool && n.boolean; }

// Calls `f(name, value)` for each member of an object, once; nothing for
// another kind of value.
template <typename F>
void each_member(const JsonNode& n, F&& f) {
  // This guard lets callers descend into a value without checking it first: a null or a number
  // where an object was expected leaves the target fields at their defaults.
  if (n.kind != JsonNode::Kind::Object) return;
  // keys and items run in parallel, so the value of keys[i] is items[i]. The name is passed as a
  // view into the node, so a callback that keeps it has to copy it.
  for (size_t i = 0; i < n.keys.size(); ++i) f(std::string_view(n.keys[i]), n.items[i]);
}

// Visits array elements in order, whatever their kind. Callbacks that append one entry per element
// therefore keep the length and order of the array.
template <typename F>
void each_item(const JsonNode& n, F&& f) {
  if (n.kind != JsonNode::Kind::Array) return;
  for (const JsonNode& item : n.items) f(item);
}

void read_llm(const JsonNode& n, RunView::Llm& l) {
  each_member(n, [&](std::string_view k, const JsonNode& v) {
    if (k == "llmPrefillToks") l.prefillToks = number(v);
    else if (k == "llmDecodeToks8B") l.decodeToks8B = number(v);
    else if (k == "llmDecodeToks70B") l.decodeToks70B = number(v);
    else if (k == "llmModel") l.model = text(v);
    else if (k == "llmMethod") l.method = text(v);
    else if (k == "llmPrefillUnavailableReason") l.prefillUnavailableReason = text(v);
    else if (k == "llmDecodeUnavailableReason") l.decodeUnavailableReason = text(v);
  });
}

// Handles one top-level member per call and appends to or assigns fields of r. A key that matches
// no branch changes nothing, so unknown members are ignored.
void read_extended(std::string_view key, const JsonNode& value, RunView& r) {
  if (key == "sustained") {
    each_member(value, [&](std::string_view k, const JsonNode& v) {
      if (k == "cpuMulti") r.sustainedCpuMulti = number(v);
      else if (k == "cpuStabilityPercent") r.sustainedCpuStabilityPercent = number(v);
      else if (k == "fpsScene") r.sustainedFpsScene = text(v);
      else if (k == "fpsAvg") r.sustainedFpsAvg = number(v);
      else if (k == "fpsStabilityPercent") r.sustainedFpsStabilityPercent = number(v);
    });
  } else if (key == "cpuPack") {
    each_member(value, [&](std::string_view k, const JsonNode& v) {
      if (k == "integerMops") r.integerMops = number(v);
      else if (k == "compressionMBs") r.compressionMBs = number(v);
      else if (k == "aesGBs") r.aesGBs = number(v);
      else if (k == "shaMBs") r.shaMBs = number(v);
    });
  } else if (key == "inference") {
    each_member(value, [&](std::string_view k, const JsonNode& v) {
      if (k == "int8Gops") r.int8Gops = number(v);
      else if (k == "fp16Gops") r.fp16Gops = number(v);
    });
  } else if (key == "memoryLatencyLadder") {
    each_item(value, [&](const JsonNode& p) {
      // The entry is added before its element is read, so [5, {"latencyNs": 80}] gives two points,
      // the first one empty. The reference stays valid because nothing else is appended to this
      // vector while the element is being read.
      RunView::LadderPoint& l = r.ladder.emplace_back();
      each_member(p, [&](std::string_view k, const JsonNode& v) {
        if (k == "blockBytes") l.blockBytes = number(v);
        else if (k == "latencyNs") l.latencyNs = number(v);
        else if (k == "tier") l.tier = text(v);
      });
    });
  } else if (key == "cacheTierBandwidth") {
    each_item(value, [&](const JsonNode& p) {
      RunView::CacheTier& t = r.cacheTiers.emplace_back();
      each_member(p, [&](std::string_view k, const JsonNode& v) {
        if (k == "tier") t.tier = text(v);
        else if (k == "bytes") t.bytes = number(v);
        else if (k == "bandwidthGBs") t.bandwidthGBs = number(v);
      });
    });
  } else if (key == "cacheLatencySweep") {
    each_member(value, [&](std::string_view k, const JsonNode& v) {
      if (k == "method") r.sweepMethod = text(v);
      // Returns from the lambda for this member only; the walk goes on, so "method" and "points"
      // may come in either order.
      if (k != "points") return;
      each_item(v, [&](const JsonNode& p) {
        // x takes the size in bytes and y the latency, so {"bytes": 4096, "latencyNs": 2} becomes
        // the point (4096, 2).
        RunView::Point& point = r.sweep.emplace_back();
        each_member(p, [&](std::string_view pk, const JsonNode& pv) {
          if (pk == "bytes") point.x = number(pv);
          else if (pk == "latencyNs") point.y = number(pv);
        });
      });
    });
  } else if (key == "diskExtended") {
    each_member(value, [&](std::string_view k, const JsonNode& v) {
      if (k == "random4k") {
        each_member(v, [&](std::string_view rk, const JsonNode& rv) {
          if (rk == "readQ1Iops") r.readQ1Iops = number(rv);
          else if (rk == "writeQ1Iops") r.writeQ1Iops = number(rv);
          else if (rk == "readQ32Iops") r.readQ32Iops = number(rv);
          else if (rk == "writeQ32Iops") r.writeQ32Iops = number(rv);
          else if (rk == "mixed70Read30WriteMBs") r.mixed70Read30WriteMBs = number(rv);
        });
      } else if (k == "sequentialWrite") {
        each_member(v, [&](std::string_view wk, const JsonNode& wv) {
          if (wk == "unbuffered") r.unbuffered = flag(wv);
          // As in the sweep above, this skips one member, not the rest of the object.
          if (wk != "curve") return;
          each_item(wv, [&](const JsonNode& p) {
            // Here x is the second and y the write rate: {"second": 3, "MBs": 1200} becomes (3,
            // 1200).
            RunView::Point& point = r.writeCurve.emplace_back();
            each_member(p, [&](std::string_view pk, const JsonNode& pv) {
              if (pk == "second") point.x = number(pv);
              else if (pk == "MBs") point.y = number(pv);
            });
          });
        });
      }
    });
  } else if (key == "gpuTransfer") {
    each_member(value, [&](std::string_view k, const JsonNode& v) {
      // The same key name appears inside cacheTierBandwidth entries; the enclosing key decides
      // which field it fills.
      if (k == "bandwidthGBs") r.transferGBs = number(v);
      else if (k == "textureFillGPixs") r.textureFillGPixs = number(v);
      else if (k == "label") r.transferLabel = text(v);
      else if (k == "unifiedMemory") r.unifiedMemory = flag(v);
    });
  } else if (key == "kernelStats") {
    // This group is an object keyed by name rather than an array, so the member name becomes the
    // entry's name and the entries keep the document's order.
    each_member(value, [&](std::string_view name, const JsonNode& stat) {
      RunView::KernelStat& s = r.kernelStats.emplace_back();
      s.name = name;
      each_member(stat, [&](std::string_view k, const JsonNode& v) {
        if (k == "median") s.median = number(v);
        else if (k == "spreadPercent") s.spreadPercent = number(v);
        else if (k == "seconds") s.seconds = number(v);
        else if (k == "flagged") s.flagged = flag(v);
      });
    });
  }
}

}  // namespace

// The result owns copies of its strings and numbers, so it does not depend on the document once
// this returns.
RunView read_run_view(const JsonNode& document) {
  RunView r;
  each_member(document, [&](std::string_view k, const JsonNode& v) {
    if (k == "appVersion") r.appVersion = text(v);
    else if (k == "testVersion") r.testVersion = text(v);
    else if (k == "chip") r.chip = text(v);
    else if (k == "os") r.os = text(v);
    else if (k == "osVersion") r.osVersion = text(v);
    else if (k == "gpu") r.gpu = text(v);
    else if (k == "gpuMemory") r.gpuMemory = text(v);
    else if (k == "ramModules") r.ramModules = text(v);
    else if (k == "boardModel") r.boardModel = text(v);
    else if (k == "boardVendor") r.boardVendor = text(v);
    else if (k == "ssdModel") r.ssdModel = text(v);
    else if (k == "ramGB") r.ramGB = number(v);
    else if (k == "ramSpeed") r.ramSpeed = number(v);
    else if (k == "cores") r.cores = number(v);
    else if (k == "perfCores") r.perfCores = number(v);
    else if (k == "effCores") r.effCores = number(v);
    else if (k == "diskGB") r.diskGB = number(v);
    else if (k == "backgroundCpuPercent") r.backgroundCpuPercent = number(v);
    else if (k == "runDurationSeconds") r.runDurationSeconds = number(v);
    else if (k == "preflight") {
      each_member(v, [&](std::string_view pk, const JsonNode& pv) {
        if (pk == "powerSource") r.preflight.powerSource = text(pv);
        else if (pk == "thermalState") r.preflight.thermalState = text(pv);
        else if (pk == "vmDetected") r.preflight.vmDetected = flag(pv);
        else if (pk == "lowPowerMode") r.preflight.lowPowerMode = flag(pv);
        else if (pk == "diskSpaceOk") r.preflight.diskSpaceOk = flag(pv);
      });
    } else if (k == "sectionStatus") {
      each_member(v, [&](std::string_view sk, const JsonNode& sv) {
        // Only the disk entry of this object is kept; other sections are passed over.
        if (sk == "disk") r.diskSection = flag(sv);
      });
    } else if (k == "scores") {
      each_member(v, [&](std::string_view name, const JsonNode& s) {
        // A score without a usable number gets no map entry, so score() returns nothing for it
        // rather than zero. emplace keeps the first value if a name is repeated, while the plain
        // fields take the last one.
        if (auto n = number(s)) r.scores.emplace(std::string(name), *n);
      });
    } else if (k == "llm") {
      read_llm(v, r.llm);
    } else if (k == "fpsScenes") {
      each_item(v, [&](const JsonNode& s) {
        RunView::FpsScene& scene = r.fpsScenes.emplace_back();
        each_member(s, [&](std::string_view sk, const JsonNode& sv) {
          if (sk == "name") scene.name = text(sv);
          else if (sk == "width") scene.width = number(sv);
          else if (sk == "height") scene.height = number(sv);
          else if (sk == "avg") scene.avg = number(sv);
          else if (sk == "low1") scene.low1 = number(sv);
          else if (sk == "p99FrameTimeMs") scene.p99FrameTimeMs = number(sv);
        });
      });
    } else if (k == "unavailableTests") {
      each_item(v, [&](const JsonNode& t) {
        RunView::UnavailableTest& u = r.unavailableTests.emplace_back();
        each_member(t, [&](std::string_view tk, const JsonNode& tv) {
          if (tk == "test") u.test = text(tv);
          else if (tk == "section") u.section = text(tv);
          else if (tk == "reason") u.reason = text(tv);
          else if (tk == "detail") u.detail = text(tv);
        });
      });
    } else {
      // Reached only when no branch above matched, so a key handled above never gets to
      // read_extended, and a new key must be added in just one of the two places.
      read_extended(k, v, r);
    }
  });
  return r;
}

}  // namespace hv::server
