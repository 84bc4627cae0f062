#include "session/run_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "golden.h"
#include "report_fixture.h"

namespace hv {
namespace {

using namespace hv::testing;

TEST(RunDocument, FullRunGolden) {
  EXPECT_EQ(run_document_text(sample_facts(), full_report()), read_golden("run_document_full.json"));
}

TEST(RunDocument, BareRunGolden) {
  EXPECT_EQ(run_document_text(sample_facts(), bare_report()), read_golden("run_document_bare.json"));
}

// Only a run that other work shared carries the member, after `seed`.
TEST(RunDocument, SharedProcessorMember) {
  RunReport r = bare_report();
  r.shared_processor = {{"preflight", 98}, {"cpu", 35.25}};
  const std::string text = run_document_text(sample_facts(), r);
  EXPECT_TRUE(text.ends_with("    },\n"
                             "    \"shared_processor\": [\n"
                             "      {\n"
                             "        \"during\": \"preflight\",\n"
                             "        \"other_percent\": 98.0\n"
                             "      },\n"
                             "      {\n"
                             "        \"during\": \"cpu\",\n"
                             "        \"other_percent\": 35.25\n"
                             "      }\n"
                             "    ]\n"
                             "  }\n"
                             "}"))
      << text;
}

// A stopped run keeps the figures of its finished tasks and names what the
// stop cut short; `not_run` holds only the sections left out.
TEST(RunDocument, StoppedRunMembers) {
  RunReport r = stopped_report(TaskId::GpuFp16);
  r.sections.remove(Section::Extended);
  r.stopped_tasks.erase(std::remove_if(r.stopped_tasks.begin(), r.stopped_tasks.end(),
                                       [](TaskId t) { return section_of(t) == Section::Extended; }),
                        r.stopped_tasks.end());
  const std::string text = run_document_text(sample_facts(), r);
  EXPECT_NE(text.find("\"fp32\": {\n        \"peak\": 61500.0,"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("    \"not_run\": [\n"
                             "      \"extended\"\n"
                             "    ],\n"
                             "    \"preflight\": {\n"
                             "      \"background_cpu_percent\": 2,\n"
                             "      \"disk_space_ok\": true,\n"
                             "      \"firmware_virtualization\": false,\n"
                             "      \"free_disk_gb\": 812,\n"
                             "      \"low_power_mode\": false,\n"
                             "      \"power_source\": \"ac\",\n"
                             "      \"thermal_state\": \"unavailable\",\n"
                             "      \"vm_detected\": false\n"
                             "    },\n"
                             "    \"seconds\": 287.25,\n"
                             "    \"seed\": {\n"
                             "      \"expires_at\": \"\",\n"
                             "      \"id\": \"qs_00112233445566778899aabbccddeeff\",\n"
                             "      \"issued_at\": \"\",\n"
                             "      \"min_elapsed_seconds\": 0,\n"
                             "      \"seed\": \"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\"\n"
                             "    },\n"
                             "    \"stopped\": true,\n"
                             "    \"stopped_sections\": [\n"
                             "      \"gpu\",\n"
                             "      \"fps\",\n"
                             "      \"llm\"\n"
                             "    ],\n"
                             "    \"stopped_tasks\": [\n"
                             "      \"GPU FP16\",\n"
                             "      \"GPU matrix multiply\",\n"
                             "      \"GPU memory copy\",\n"
                             "      \"FPS Instancing\",\n"
                             "      \"FPS Overdraw\",\n"
                             "      \"FPS Lighting\",\n"
                             "      \"FPS Particles\",\n"
                             "      \"FPS RT Reflections\",\n"
                             "      \"FPS RT Shadows\",\n"
                             "      \"FPS sustained 60 s\",\n"
                             "      \"LLM modeled prefill / decode (test set 5)\"\n"
                             "    ]\n"
                             "  }\n"
                             "}"))
      << text;
}

TEST(RunDocument, NonFiniteBecomesNull) {
  // JSON has no number form for NaN or infinity, so a nested field and a run-level one must both
  // come out as null.
  RunReport r = bare_report();
  r.memory.read.spread = std::nan("");
  r.seconds = INFINITY;
  const std::string text = run_document_text(sample_facts(), r);
  EXPECT_NE(text.find("\"spread\": null"), std::string::npos);
  EXPECT_NE(text.find("\"seconds\": null"), std::string::npos);
}

TEST(RunDocument, DeviceNameEscapes) {
  MachineFacts f = sample_facts();
  // The quotes and the tab need a backslash escape in JSON, while the two UTF-8 bytes of the
  // accented letter pass through unchanged.
  f.gpu_name = "GPU \"X\"\tcaf\xc3\xa9";
  const std::string text = run_document_text(f, bare_report());
  EXPECT_NE(text.find("\"gpu_name\": \"GPU \\\"X\\\"\\tcaf\xc3\xa9\""), std::string::npos);
}

// Only a run whose device ended carries the member; the golden has none.
TEST(RunDocument, DeviceFailureReasonOnlyWhenTheDeviceEnded) {
  RunReport r = full_report();
  EXPECT_EQ(run_document_text(sample_facts(), r).find("device_failure_reason"), std::string::npos);
  r.gpu->device_failure_reason = "the GPU driver reset the device";
  EXPECT_NE(run_document_text(sample_facts(), r).find("\"device_failure_reason\": \"the GPU driver reset the device\""),
            std::string::npos);
}

}  // namespace
}  // namespace hv
