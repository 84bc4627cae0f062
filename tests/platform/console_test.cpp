#include "platform/console.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace hv::platform {
namespace {

// A pseudo-terminal of a set width, and a file: only the terminal has one.
TEST(Console, TerminalColumns) {
  int leader = -1;
  int follower = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 132;
  ASSERT_EQ(openpty(&leader, &follower, nullptr, nullptr, &size), 0);
  std::FILE* terminal = fdopen(follower, "w");
  ASSERT_NE(terminal, nullptr);
  EXPECT_TRUE(is_terminal(terminal));
  EXPECT_EQ(terminal_columns(terminal), 132u);
  size.ws_col = 0;  // a terminal that does not say
  ASSERT_EQ(ioctl(follower, TIOCSWINSZ, &size), 0);
  EXPECT_EQ(terminal_columns(terminal), std::nullopt);
  std::fclose(terminal);
  close(leader);

  std::FILE* file = std::tmpfile();
  EXPECT_EQ(terminal_columns(file), std::nullopt);
  std::fclose(file);
  EXPECT_EQ(terminal_columns(nullptr), std::nullopt);
}

}  // namespace
}  // namespace hv::platform
