// The program's start on Windows: with the console attached, what it writes
// reaches a caller's pipe unchanged.

#include <gtest/gtest.h>

#include <chrono>

#include "app/command_line.h"
#include "core/product.h"
#include "platform/child_process.h"

namespace hv::platform {
namespace {

using namespace std::chrono_literals;

// The program itself: help text byte for byte on standard output, no line-end
// translation, exit code 0.
TEST(Program, HelpTextByteForByte) {
  for (const char* option : {"--help", "-h"}) {
    auto r = run_child(HV_BINARY, std::vector<std::string>{option, "--cli"}, 60s, 1 << 20);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, 0u);
    EXPECT_EQ(r->output, help_text(results_host())) << option;
  }
}

}  // namespace
}  // namespace hv::platform
