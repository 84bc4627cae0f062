#include "app/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/small_config.h"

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

Captured run(std::vector<std::string> args) {
  const SuiteConfig config = hv::testing::small_suite_config();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int code = run_terminal(parse_command_line(args), config, {out, err});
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
  EXPECT_NE(c.err.find(" GB / Unknown GPU\nmeasuring, this takes about 5 minutes...\n  Pre-flight...\n"),
            std::string::npos);
  EXPECT_NE(c.err.find("  GPU FP32 - did not run\n"), std::string::npos);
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

}  // namespace
}  // namespace hv
