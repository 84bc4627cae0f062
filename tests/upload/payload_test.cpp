/*
 * Builds run reports and machine facts, turns them into an upload document with
 * build_upload_payload, and checks either its fields or the text that encode_upload_payload makes
 * of it. The builder's tests start from report fixtures, often with a few figures changed, so an
 * expected value traces back to the lines above it or to the fixture. Two golden files pin whole
 * bodies; other tests pin the rules behind them, such as rounding, which entry wins, what becomes
 * null and what is left out. The last test leaves the builder aside and checks the identity taken
 * from the running system.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "app/golden.h"
#include "core/json_reader.h"
#include "core/upload_members.h"
#include "app/report_fixture.h"
#include "facts/machine_id.h"
#include "upload/payload_document.h"
#include "upload/upload_payload.h"

namespace hv {
namespace {

using namespace hv::testing;

// Fixed machine id, nonce and issue time. Real ones differ between machines and calls, and a
// golden comparison needs the same bytes each time.
const PayloadIdentity kIdentity{"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100", 1700000000};

// Drops one newline at the end of the golden text, so a file saved with a final line end still
// matches a body that has none.
std::string golden_body(const std::string& name) {
  std::string text = read_golden(name);
  if (text.ends_with("\n")) text.pop_back();
  return text;
}

// Every scene measured at every resolution, every figure obtained.
RunReport complete_report() {
  // Whatever is not replaced below, such as the CPU figures, goes from full_report into the golden
  // body. The fixture must hold an fps part, because r.fps is dereferenced without a check.
  RunReport r = full_report();
  const char* names[] = {"Instancing", "Overdraw", "Lighting", "Particles", "RT Reflections", "RT Shadows"};
  const struct {
    uint32_t w, h;
    const char* label;
  } sizes[] = {{1920, 1080, "1080p"}, {2560, 1440, "1440p"}, {3840, 2160, "4K"}};
  r.fps->scenes.clear();
  for (int s = 0; s < 6; ++s) {
    for (int z = 0; z < 3; ++z) {
      // The first scene gets 600.25, 300.125 and about 200.08, and each later scene 20 less. The
      // smallest value, the last scene at 4K, is about 100.08, so 1000 / avg below stays finite.
      const double avg = 600.25 / (z + 1) - 20 * s;  // .25 and .75 are exact halves for round1
      r.fps->scenes.push_back({names[s], avg, avg * 0.875 + 0.0004, 1000u + 10 * s + z, sizes[z].w, sizes[z].h,
                               sizes[z].label, 1000 / avg + 0.00049, 4500.06, "unknown", 1.5});
    }
  }
  r.fps->unavailable_scenes.clear();
  // cpuSingle is listed twice. The later entry, 51.3 and flagged, is the one that reaches the
  // body, by the rule that NamedPartsAreSortedAndTheLastEntryWins checks.
  r.expanded.kernel_stats = {{"memoryRead", {60.25, 6.6666, 5.1, false}},
                             {"cpuSingle", {51.2, 3.7, 5.1, false}},
                             {"gpuFp32", {61000.0, 2.0, 5.1, false}},
                             {"cpuSingle", {51.3, 12.0, 5.1, true}}};
  // These names are not in sorted order; the body has them as cpuAes, diskRandom, seedChallenge.
  r.expanded.output_hashes = {{"seedChallenge", "ab"}, {"diskRandom", "r1"}, {"cpuAes", "ae"}};
  r.expanded.sustained = {1010.12345, 98.7654, "Instancing", 601.0005, 97.25};
  // A level may occur more than once, as dram does here. ScoresFromTheRightSources shows with l1
  // that the score comes from the first entry.
  r.expanded.memory.latency = {{32768, 0.91234, "l1"}, {1048576, 3.5, "l2"}, {33554432, 12.25, "l3"},
                               {268435456, 85.5, "dram"}, {536870912, 90.0, "dram"}};
  r.expanded.memory.cache_tiers = {{"l1", 32768, 900.12345}, {"l2", 1048576, 400.0}, {"l3", 33554432, 150.5},
                                   {"dram", 268435456, 60.0}};
  // Designated initializers must follow the order in which the struct declares its members, and a
  // member left out gets its default.
  r.expanded.cpu_pack = {.integer_mops = 5000.1234, .compression_mbs = 350.5, .aes_gbs = 12.3456, .sha_mbs = 2000.0,
                         .outputs_verified = true};
  r.expanded.inference = {.int8_gops = 150.0, .fp16_gops = 75.5, .int8_mae = 0.0012345, .fp16_mae = 0.0004,
                          .tolerance_ok = true};
  r.expanded.gpu_transfer = {410.1234, 450.5, "device read", false, "gg"};
  r.expanded.disk_extended = {.read_q1_iops = 15000.5, .write_q1_iops = 40000.0, .read_q32_iops = 400000.0,
                              .write_q32_iops = 350000.0, .mixed70_read30_write_mbs = 900.0,
                              .sequential_write_mbs = 1500.0, .sequential_curve = {{0, 1600.0}, {1, 1400.5}},
                              .unbuffered = true};
  return r;
}

// A machine that reports no board, no SSD model and no memory speeds.
MachineFacts plain_facts() {
  MachineFacts f = sample_facts();
  f.board = f.board_vendor = f.board_model = "";
  f.ssd_model = "";
  f.ram_type = "";
  f.ram_speed_mtps = f.ram_configured_mtps = 0;
  f.gpu_name = "Unknown GPU";
  return f;
}

// Compares the whole text, so a change of member order, number format or rounding fails here just
// as a wrong value does. An intended change needs a new golden file.
TEST(UploadPayload, CompleteRunGolden) {
  const std::string body = encode_upload_payload(build_upload_payload(sample_facts(), complete_report(), kIdentity));
  EXPECT_EQ(body, golden_body("payload_complete.json"));
}

// The other end of the range: a report without a GPU and facts with blanks in them, which pins how
// missing parts are written.
TEST(UploadPayload, BareRunGolden) {
  const std::string body = encode_upload_payload(build_upload_payload(plain_facts(), bare_report(), kIdentity));
  EXPECT_EQ(body, golden_body("payload_bare.json"));
}

// What the program writes is what the server's member table allows: every
// member known, of its type, within its bounds.
TEST(UploadPayload, TheMemberTableAllowsWhatIsWritten) {
  const std::pair<const char*, std::string> bodies[] = {
      {"complete", encode_upload_payload(build_upload_payload(sample_facts(), complete_report(), kIdentity))},
      {"bare", encode_upload_payload(build_upload_payload(plain_facts(), bare_report(), kIdentity))},
      {"full", encode_upload_payload(build_upload_payload(sample_facts(), full_report(), kIdentity))},
  };
  for (const auto& [name, body] : bodies) {
    // Parsed under the upload's own depth and value limits, so a body that outgrew either would
    // fail here, before its members are looked at.
    auto doc = parse_json(body, upload_depth_limit(), upload_value_limit());
    ASSERT_TRUE(doc) << name << ": " << doc.error();
    EXPECT_EQ(check_upload_members(*doc), std::nullopt) << name;
  }
}

// A failed scene yields an Avg and a Low entry for its resolution. At 1080p it also yields the
// pair without a resolution in the name, so Overdraw gives four entries there and two at 1440p.
// Haze gives none because it is not a listed scene, and the repeated 1080p Overdraw gives none
// because the first one already took those names.
TEST(UploadPayload, UnavailableTestsInOrder) {
  RunReport r = full_report();
  r.gpu->fp16.sustained = 0;
  r.gpu->f16_unavailable_reason = "FP16 kernel produced wrong results";
  r.fps->unavailable_scenes = {{"Overdraw", 1920, 1080, "1080p", "overdraw failed"},
                               {"Overdraw", 2560, 1440, "1440p", "overdraw failed again"},
                               {"Haze", 1920, 1080, "1080p", "not a listed scene"},
                               {"Overdraw", 1920, 1080, "1080p", "seen before"}};
  // Leaves a single measured scene, so there is no Overdraw figure that could fill the score
  // expected to be absent below.
  r.fps->scenes = {{"Instancing", 612.25, 540.5, 1041, 1920, 1080, "1080p", 2.1, 4500.0, "unknown", 1.5}};
  // Both LLM figures are cleared, but a reason is given for decoding alone; the prefill entry
  // shows its stock text.
  r.expanded.llm.llmPrefillToks.reset();
  r.expanded.llm.llmDecodeToks8B.reset();
  r.expanded.llm.llmDecodeUnavailableReason = "no device read bandwidth";
  const UploadPayload p = build_upload_payload(sample_facts(), r, kIdentity);

  std::vector<std::string> lines;
  for (const UnavailableTest& u : p.unavailableTests) {
    // One string per entry lets a single comparison cover order and content. Scene entries have an
    // empty section, hence the double bar.
    lines.push_back(u.test + "|" + u.section + "|" + u.reason + "|" + u.detail);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "fp16|gpu|hardware|FP16 kernel produced wrong results",
                       "fpsOverdraw1080pAvg||hardware|overdraw failed",
                       "fpsOverdraw1080pLow||hardware|overdraw failed",
                       "fpsOverdrawAvg||hardware|overdraw failed",
                       "fpsOverdrawLow||hardware|overdraw failed",
                       "fpsOverdraw1440pAvg||hardware|overdraw failed again",
                       "fpsOverdraw1440pLow||hardware|overdraw failed again",
                       "llmPrefillToks|gpu|hardware|the FP16 prefill GEMM could not run on this device",
                       "llmDecodeToks8B|gpu|hardware|no device read bandwidth",
                   }));
  // An unavailable test has no score. The GPU section fails because FP16 is supported but has no
  // sustained figure, a case the SectionStatus table also holds.
  EXPECT_FALSE(p.scores.fp16);
  EXPECT_FALSE(p.scores.fpsOverdrawAvg);
  EXPECT_FALSE(p.sectionStatus.gpu);

  // Without a GPU there is no fp16 entry; the default reasons fill in.
  RunReport bare = bare_report();
  // A reason set in the report wins over the stock one, so both are cleared before the defaults
  // are checked.
  bare.expanded.llm.llmPrefillUnavailableReason.reset();
  bare.expanded.llm.llmDecodeUnavailableReason.reset();
  const UploadPayload b = build_upload_payload(sample_facts(), bare, kIdentity);
  ASSERT_EQ(b.unavailableTests.size(), 2u);
  EXPECT_EQ(b.unavailableTests[0].detail, "the FP16 prefill GEMM could not run on this device");
  EXPECT_EQ(b.unavailableTests[1].detail, "sustained device-memory read bandwidth could not be measured");
  // A device without FP16 at all gets the stock reason.
  RunReport no_f16 = full_report();
  // As in the long list above, the fp16 entry comes first, so index 0 is the one to read.
  no_f16.gpu->has_f16 = false;
  const UploadPayload n = build_upload_payload(sample_facts(), no_f16, kIdentity);
  ASSERT_FALSE(n.unavailableTests.empty());
  EXPECT_EQ(n.unavailableTests[0].detail, "the Vulkan device did not expose a working shaderFloat16 path");
}

TEST(UploadPayload, SectionStatus) {
  struct Case {
    const char* name;
    // A lambda without captures converts to this plain function pointer, so each row can carry its
    // own edit of the report.
    void (*change)(RunReport&);
    SectionStatus expected;
  };
  // The flags run cpu, gpu, ram, disk. A zero or NaN in a needed figure fails its own section and
  // leaves the other three alone. Lacking FP16 is no failure: the same zero passes when has_f16 is
  // false and fails when it is true.
  const Case cases[] = {
      {"full", [](RunReport&) {}, {true, true, true, true}},
      {"no FP16 support", [](RunReport& r) { r.gpu->has_f16 = false, r.gpu->fp16.sustained = 0; },
       {true, true, true, true}},
      {"FP16 supported but 0", [](RunReport& r) { r.gpu->fp16.sustained = 0; }, {true, false, true, true}},
      {"NaN speed-up", [](RunReport& r) { r.cpu.speedup = std::nan(""); }, {false, true, true, true}},
      {"RAM copy 0", [](RunReport& r) { r.expanded.memory.copy = 0; }, {true, true, false, true}},
      {"no GPU", [](RunReport& r) { r.gpu.reset(); }, {true, false, true, true}},
      // The disk counts by its sustained write alone.
      {"no sustained write", [](RunReport& r) { r.disk->sequential_write_mbs = 0; }, {true, true, true, false}},
      {"no disk", [](RunReport& r) { r.disk.reset(); }, {true, true, true, false}},
  };
  for (const Case& c : cases) {
    // A fresh report for each row keeps one row's edit out of the next.
    RunReport r = full_report();
    c.change(r);
    const SectionStatus s = build_upload_payload(sample_facts(), r, kIdentity).sectionStatus;
    EXPECT_EQ((std::array{s.cpu, s.gpu, s.ram, s.disk}),
              (std::array{c.expected.cpu, c.expected.gpu, c.expected.ram, c.expected.disk}))
        << c.name;
  }
}

TEST(UploadPayload, ScoresFromTheRightSources) {
  RunReport r = full_report();
  // 1.0004 rounds to 1.0 and the second l1 entry is ignored. There is no l3 or dram entry, and
  // those two scores then read 0.0 instead of being absent.
  r.expanded.memory.latency = {{4096, 1.0004, "l1"}, {8192, 2.0, "l1"}, {1 << 20, 4.2, "l2"}};
  // The first entry of a level wins, whatever its size: l1 gives 900, not the later and larger
  // 950.
  r.expanded.memory.cache_tiers = {{"l3", 1 << 25, 150.0}, {"l1", 1 << 15, 900.0}, {"l1", 1 << 14, 950.0}};
  // Three decimals are kept, so this becomes 1234.568.
  r.expanded.disk_extended.sequential_write_mbs = 1234.5678;
  // Names must match in case too, so the first row is passed over. The second wins over the 500.0
  // after it, with 143.25 rounded to 143.3, 99.95 to 100.0 and 6.98765 to 6.988.
  r.fps->scenes = {{"instancing", 1.0, 1.0, 1, 1920, 1080, "1080p", 1.0, 0, "", 0},
                   {"Instancing", 143.25, 99.95, 2, 1920, 1080, "1080p", 6.98765, 0, "", 0},
                   {"Instancing", 500.0, 400.0, 3, 1920, 1080, "1080p", 2.0, 0, "", 0},
                   {"Lighting", 80.0, 70.0, 4, 2560, 1440, "1440p", 12.5, 0, "", 0}};
  MachineFacts f = sample_facts();
  const UploadPayload p = build_upload_payload(f, r, kIdentity);
  const UploadScores& s = p.scores;
  EXPECT_EQ(s.memoryLatencyL1Ns, 1.0);
  EXPECT_EQ(s.memoryLatencyL2Ns, 4.2);
  EXPECT_EQ(s.memoryLatencyL3Ns, 0.0);
  EXPECT_EQ(s.memoryLatencyDramNs, 0.0);
  EXPECT_EQ(s.cacheL1GBs, 900.0);
  EXPECT_EQ(s.cacheL3GBs, 150.0);
  EXPECT_EQ(s.cacheDramGBs, 0.0);
  // The sustained write, not the burst write; the burst read.
  EXPECT_EQ(s.diskWrite, 1234.568);
  EXPECT_EQ(s.diskSequentialWriteMBs, s.diskWrite);
  EXPECT_EQ(s.diskRead, 3100.6);
  EXPECT_EQ(p.diskExtended.sequentialWrite.bytes, 8589934592u);
  // The first scene of exactly that name and size.
  EXPECT_EQ(s.fpsInstancingAvg, 143.3);
  EXPECT_EQ(s.fpsInstancingLow, 100.0);
  EXPECT_EQ(s.fpsInstancingP99Ms, 6.988);
  // Lighting was measured at 1440p alone. Scores without a resolution in their name come from
  // 1080p, so these stay absent while the map below still gets the 1440p pair.
  EXPECT_FALSE(s.fpsLightingAvg);
  EXPECT_FALSE(s.fpsLightingP99Ms);
  EXPECT_EQ(s.perResolution, (std::map<std::string, double>{{"fpsInstancing1080pAvg", 143.3},
                                                             {"fpsInstancing1080pLow", 100.0},
                                                             {"fpsLighting1440pAvg", 80.0},
                                                             {"fpsLighting1440pLow", 70.0}}));
  EXPECT_EQ(p.ramSpeed, 6000u);
  EXPECT_EQ(p.ramModules, "DDR5-6000");
  EXPECT_EQ(p.gpuMemory, "24 GB");

  // Without a configured speed, ramSpeed drops from 6000 to 4800. A video memory of 0 is still
  // written as text and not left out.
  f.ram_configured_mtps = 0;
  r.gpu->vram_gb = 0;
  const UploadPayload q = build_upload_payload(f, r, kIdentity);
  EXPECT_EQ(q.ramSpeed, 4800u);
  EXPECT_EQ(q.gpuMemory, "0 GB");
  EXPECT_NE(encode_upload_payload(q).find(R"("gpuMemory":"0 GB")"), std::string::npos);
}

TEST(UploadPayload, NamedPartsAreSortedAndTheLastEntryWins) {
  RunReport r = bare_report();
  // The later entry replaces the earlier one whole: b ends with median 3.0 and flagged true, with
  // nothing kept from the first b. Whole numbers are written with a decimal, as in 2.0.
  r.expanded.kernel_stats = {{"b", {1, 0, 5.1, false}}, {"a", {2, 0, 5.1, false}}, {"b", {3, 0, 5.1, true}}};
  r.expanded.output_hashes = {{"z", "1"}, {"B", "2"}, {"z", "3"}};
  const std::string body = encode_upload_payload(build_upload_payload(sample_facts(), r, kIdentity));
  EXPECT_NE(body.find(R"("outputHashes":{"B":"2","z":"3"})"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("kernelStats":{"a":{"median":2.0,"spreadPercent":0.0,"seconds":5.1,"flagged":false},)"
                      R"("b":{"median":3.0,"spreadPercent":0.0,"seconds":5.1,"flagged":true}})"),
            std::string::npos)
      << body;
}

TEST(UploadPayload, NonFiniteNumbersAreNullAndAbsentOnesLeftOut) {
  RunReport r = full_report();
  // JSON has no NaN or infinity, so both must turn into null; written as they are, they would make
  // the body invalid.
  r.seconds = std::nan("");
  r.cpu.single_rate = INFINITY;
  r.gpu->fp16.sustained = 0;
  r.expanded.llm.llmDecodeToks70B.reset();
  const std::string body = encode_upload_payload(build_upload_payload(sample_facts(), r, kIdentity));
  EXPECT_NE(body.find(R"("runDurationSeconds":null,)"), std::string::npos);
  EXPECT_NE(body.find(R"("scores":{"cpuSingle":null,)"), std::string::npos);
  // fp32 followed directly by matmul shows that the zero fp16 score was left out, not written as 0
  // or null.
  EXPECT_NE(body.find(R"("fp32":61000.0,"matmul":30000.0,)"), std::string::npos);
  // A missing 70B figure, in contrast, keeps its member and is written as null.
  EXPECT_NE(body.find(R"("llmDecodeToks70B":null,)"), std::string::npos);
  // Pins the leading members and their order, up to the first digits of the machine id from
  // kIdentity.
  EXPECT_TRUE(body.starts_with(R"({"schema":2,"appVersion":"2.0","testVersion":"4","machineId":"00112233)"));
}

TEST(UploadPayload, IdentityComesFromTheSystem) {
  // The two clock readings enclose both calls, so issuedAt must lie between them. The bounds are
  // inclusive because all of it can happen within one second.
  const auto before = static_cast<uint64_t>(std::time(nullptr));
  const PayloadIdentity a = current_payload_identity();
  const PayloadIdentity b = current_payload_identity();
  const auto after = static_cast<uint64_t>(std::time(nullptr));
  EXPECT_EQ(a.machineId, machine_id());
  EXPECT_EQ(a.nonce.size(), 32u);
  EXPECT_EQ(a.nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The nonce is drawn anew by each call, so two identities made in the same second still differ.
  EXPECT_NE(a.nonce, b.nonce);
  EXPECT_GE(a.issuedAt, before);
  EXPECT_LE(a.issuedAt, after);
}

}  // namespace
}  // namespace hv
