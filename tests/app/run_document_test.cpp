#include "session/run_document.h"

#include <gtest/gtest.h>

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

TEST(RunDocument, NonFiniteBecomesNull) {
  RunReport r = bare_report();
  r.memory.read.spread = std::nan("");
  r.seconds = INFINITY;
  const std::string text = run_document_text(sample_facts(), r);
  EXPECT_NE(text.find("\"spread\": null"), std::string::npos);
  EXPECT_NE(text.find("\"seconds\": null"), std::string::npos);
}

TEST(RunDocument, DeviceNameEscapes) {
  MachineFacts f = sample_facts();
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
