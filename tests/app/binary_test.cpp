#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct Result {
  int exit_code;
  std::string out;
  std::string err;
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the real program with fixed arguments; none of them come from outside.
Result run_binary(const std::string& args) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto out = dir / ("hv-bin-out-" + std::to_string(::getpid()));
  const auto err = dir / ("hv-bin-err-" + std::to_string(::getpid()));
  const std::string cmd = std::string("'") + HV_BINARY + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

const char* const kWindowMessages =
    "could not open the window: the window is not part of this build yet\n"
    "This build needs a desktop session. Use --cli for a terminal report.\n";

TEST(Binary, HelpWinsAndExitsZero) {
  for (const char* args : {"--help", "-h", "--cli --help", "--json -h --upload"}) {
    Result r = run_binary(args);
    EXPECT_EQ(r.exit_code, 0) << args;
    EXPECT_TRUE(r.out.starts_with("Zembrik Benchmark - CPU, RAM, disk and GPU benchmark\n")) << args;
    EXPECT_EQ(r.err, "") << args;
  }
}

TEST(Binary, WindowModeReportsWhyItCannotOpen) {
  for (const char* args : {"", "--quiet", "--present-fps", "--screenshot", "--Cli"}) {
    Result r = run_binary(args);
    EXPECT_EQ(r.exit_code, 1) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_EQ(r.err, kWindowMessages) << args;
  }
}

}  // namespace
