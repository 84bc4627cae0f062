#include "app/terminal.h"
#include "support/small_suite_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/json_reader.h"
#include "core/utf8.h"
#include "support/fixture_root.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"

namespace hv {
namespace {

struct Captured {
  int exit_code;
  std::string out;
  std::string err;
};

std::string slurp(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

Captured run(std::vector<std::string> args, const UploadSettings& upload = {}) {
  const SuiteConfig config = hv::testing::small_suite_config();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int code = run_terminal(parse_command_line(args), config, {out, err}, upload);
  return {code, slurp(out), slurp(err)};
}

TEST(Terminal, CliQuietPrintsOnlyTheReport) {
  Captured c = run({"--cli", "--quiet"});
  EXPECT_EQ(c.exit_code, 0);
  EXPECT_EQ(c.err, "");
  EXPECT_TRUE(c.out.starts_with("\n"));
  EXPECT_NE(c.out.find("\nCPU single   "), std::string::npos);
  EXPECT_NE(c.out.find("\n\nfinished in "), std::string::npos);
  EXPECT_TRUE(c.out.ends_with(" s\n"));
}

TEST(Terminal, CliShowsHeaderAndProgress) {
  Captured c = run({"--cli"});
  EXPECT_EQ(c.exit_code, 0);
  EXPECT_TRUE(c.err.starts_with(start_lines(collect_session_facts()) + "  Pre-flight...\n")) << c.err;
  EXPECT_NE(c.err.find("  GPU FP32...\n  GPU FP32 - "), std::string::npos);
}

TEST(Terminal, StartLinesSayHowLongTheRunTakes) {
  SessionFacts s;
  s.facts.chip = "AMD Ryzen 7 7700X";
  s.facts.os = "Linux";
  s.facts.os_version = "Debian GNU/Linux 12";
  s.facts.ram_gb = 32;
  s.facts.gpu_name = "AMD Radeon RX 7800 XT";
  EXPECT_EQ(start_lines(s),
            "AMD Ryzen 7 7700X / Linux Debian GNU/Linux 12 / 32 GB / AMD Radeon RX 7800 XT\n"
            "measuring, this takes about 5 minutes...\n");
  s.facts.gpu_name = "llvmpipe (LLVM 15.0.6, 256 bits)";
  s.gpu_runs_on_processor = true;
  EXPECT_EQ(start_lines(s),
            "AMD Ryzen 7 7700X / Linux Debian GNU/Linux 12 / 32 GB / llvmpipe (LLVM 15.0.6, 256 bits)\n"
            "measuring, this takes far longer than 5 minutes: llvmpipe (LLVM 15.0.6, 256 bits) is a software "
            "Vulkan device, so the GPU and FPS tests run on the processor (a standard run took 36 to 46 minutes "
            "on 2 cores)...\n");
}

TEST(Terminal, ExhaustedHeapStopsTheRunWithExitOne) {
  SuiteConfig config = hv::testing::small_suite_config();
  config.ram.bytes = uint64_t(1) << 62;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int code = run_terminal(parse_command_line({"--cli", "--quiet"}), config, {out, err}, {});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(slurp(out), "");
  EXPECT_EQ(slurp(err), "allocation of 4611686018427387904 bytes failed\n");
}

TEST(Terminal, JsonQuietIsOnlyTheDocument) {
  Captured c = run({"--json", "--quiet"});
  EXPECT_EQ(c.exit_code, 0);
  EXPECT_EQ(c.err, "");
  EXPECT_TRUE(c.out.starts_with("{\n  \"machine\": {\n"));
  EXPECT_TRUE(c.out.ends_with("\n}\n"));
  EXPECT_NE(c.out.find("\n  \"results\": {\n"), std::string::npos);
}

TEST(Terminal, UploadWithoutKeyFailsAfterTheReport) {
  Captured c = run({"--upload", "--quiet"});
  EXPECT_EQ(c.exit_code, 2);
  EXPECT_TRUE(c.out.ends_with(" s\n\n"));
  EXPECT_EQ(c.err,
            "upload failed: This build has no upload key, so it cannot send results. Build with HV_UPLOAD_SECRET "
            "set.\n");
}

TEST(Terminal, JsonUploadKeepsTheDocumentIntact) {
  Captured c = run({"--json", "--upload"});
  EXPECT_EQ(c.exit_code, 2);
  EXPECT_TRUE(c.out.ends_with("\n}\n"));
  EXPECT_TRUE(c.err.starts_with("upload failed: "));
}

using testing::CannedReply;
using testing::LoopbackServer;

constexpr const char* kKey = "c0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffee";

UploadSettings keyed(const LoopbackServer& server) {
  UploadSettings s;
  s.key = kKey;
  s.seed_url = server.url("/api/v1/benchmarks/seed");
  s.upload_url = server.url("/api/v1/benchmarks");
  return s;
}

TEST(Terminal, UploadWithKeyUsesTheServerSeedAndPrintsTheRunPage) {
  LoopbackServer server({{200, R"({"seedId":"srv-seed-7","seed":"00ff00ff00ff00ff","minElapsedSeconds":1})"},
                         {201, R"({"id":"r-42","receivedAt":"2024-05-01T10:00:00Z","url":"https://x.example/runs/r-42"})"}});
  Captured c = run({"--upload"}, keyed(server));
  EXPECT_EQ(c.exit_code, 0) << c.err;
  EXPECT_TRUE(c.out.ends_with(" s\n\nuploaded as r-42 at 2024-05-01T10:00:00Z\nrun page    https://x.example/runs/r-42\n"))
      << c.out;
  EXPECT_EQ(c.err.find("seed request failed"), std::string::npos);
  EXPECT_NE(c.err.find("  Upload results...\n"), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("  Upload results - r-42\n"), std::string::npos) << c.err;

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].request_line.starts_with("POST /api/v1/benchmarks/seed "));
  EXPECT_TRUE(requests[1].request_line.starts_with("POST /api/v1/benchmarks "));
  // The run was tied to the server's seed, and the upload says so.
  EXPECT_NE(requests[1].body.find(R"("seedId":"srv-seed-7","seed":"00ff00ff00ff00ff")"), std::string::npos);
  // Only signatures travel; the key shows up nowhere.
  for (const std::string& text : {c.out, c.err, requests[0].raw, requests[1].raw}) {
    EXPECT_EQ(text.find(kKey), std::string::npos);
  }
}

TEST(Terminal, FailedSeedFallsBackAndFailedUploadExitsTwo) {
  LoopbackServer server({{429, R"({"error":"slow down"})"}, {500, "<html>down</html>", "text/html"}});
  Captured c = run({"--json", "--quiet", "--upload"}, keyed(server));
  EXPECT_EQ(c.exit_code, 2);
  // The seed lines show even under --json and --quiet.
  EXPECT_EQ(c.err,
            "seed request failed: slow down\n"
            "the run will continue, but test set 4 uploads need a server-issued seed\n"
            "upload failed: the server answered 500. Try again in a minute.\n");
  EXPECT_TRUE(c.out.starts_with("{\n"));
  EXPECT_TRUE(c.out.ends_with("\n}\n"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find(R"("seedId":"qs_)"), std::string::npos);
  for (const std::string& text : {c.out, c.err, requests[0].raw, requests[1].raw}) {
    EXPECT_EQ(text.find(kKey), std::string::npos);
  }
}

TEST(Terminal, ReceiptWithoutUrlPointsAtTheRunPath) {
  LoopbackServer server({{200, R"({"seedId":"s","seed":"abc"})"}, {201, R"({"id":"r-43"})"}});
  Captured c = run({"--upload", "--quiet"}, keyed(server));
  EXPECT_EQ(c.exit_code, 0);
  EXPECT_TRUE(c.out.ends_with(" s\n\nuploaded as r-43\nrun page    /runs/r-43\n")) << c.out;
  EXPECT_EQ(c.err, "");
}

TEST(Terminal, ServerTextCannotDriveTheTerminal) {
  LoopbackServer server({{200, R"({"error":"no\u001b]0;owned\u0007 seed"})"}, {429, R"({"error":"bad\u001b[2J\u009b"})"}});
  Captured c = run({"--upload", "--quiet"}, keyed(server));
  EXPECT_EQ(c.exit_code, 2);
  EXPECT_EQ(c.err,
            "seed request failed: no\xEF\xBF\xBD]0;owned\xEF\xBF\xBD seed\n"
            "the run will continue, but test set 4 uploads need a server-issued seed\n"
            "upload failed: bad\xEF\xBF\xBD[2J\xEF\xBF\xBD\n");
}

// The scratch folder is carried by the document: a temporary folder whose
// path is not UTF-8 is passed over, and the document stays valid.
TEST(Terminal, JsonStaysValidWithATemporaryFolderThatIsNotUtf8) {
  hv::testing::FixtureRoot parent;
  const std::filesystem::path odd = parent.path() / "tmp-\xff\xfe";
  std::filesystem::create_directories(odd);
  hv::testing::ScopedEnv tmpdir("TMPDIR", odd.string());
  hv::testing::ScopedEnv override_dir("HV_SCRATCH_DIR", std::nullopt);
  Captured c = run({"--json", "--quiet"});
  EXPECT_EQ(c.exit_code, 0);
  EXPECT_TRUE(is_valid_utf8(c.out));
  auto document = parse_json(c.out);
  ASSERT_TRUE(document) << document.error();
  EXPECT_EQ(c.out.find("tmp-"), std::string::npos);
}

}  // namespace
}  // namespace hv
