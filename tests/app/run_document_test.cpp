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

}  // namespace
}  // namespace hv
