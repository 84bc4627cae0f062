// The results pages as a person sees them: loaded in a real browser
// (headless Chromium), whose document after parsing and layout is checked
// for the run rows, the histogram's bars and the "unverified" label. Runs
// only where Chromium is installed.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "running_server.h"
#include "server/store.h"
#include "test_databases.h"
#include "upload/protocol.h"
#include "upload_kit.h"

namespace hv::server {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

size_t count_of(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The page's document as the browser built it. The address is ours and
// holds no shell characters; it is passed as one argument all the same.
std::string dump_dom(const std::string& url, const std::filesystem::path& profile) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::freopen("/dev/null", "w", stderr);
    const std::string profile_arg = "--user-data-dir=" + profile.string();
    std::vector<const char*> args = {kChromium,        "--headless",        "--disable-gpu",
                                     "--no-first-run", profile_arg.c_str(), "--dump-dom"};
    // Chromium's sandbox refuses to start as root; it is dropped only then.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back(url.c_str());
    args.push_back(nullptr);
    ::execv(kChromium, const_cast<char* const*>(args.data()));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string dom;
  std::array<char, 65536> buf{};
  for (ssize_t n; (n = ::read(out[0], buf.data(), buf.size())) > 0;) dom.append(buf.data(), static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return dom;
}

TEST(ResultsInABrowser, PagesShowTheirRowsBarsAndLabels) {
  if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
  auto store = open_store(testing::fresh_database(testing::StoreKind::Sqlite));
  ASSERT_TRUE(store) << store.error();
  std::atomic<int64_t> now{1'700'000'000};
  ServicePolicy policy;
  policy.min_run_seconds = 60;
  testing::RunningServer server(**store, policy, [&] { return now.load(); });
  const UploadSettings settings = testing::settings_for(server.base());
  auto upload = [&](uint64_t n, const std::function<void(UploadPayload&)>& doctor) {
    const std::string machine = testing::test_machine_id(n);
    auto seed = testing::request_seed_for(machine, settings);
    EXPECT_TRUE(seed) << seed.error();
    now += 61;
    UploadPayload p = testing::payload_for(seed.value_or(RunSeed{}), machine);
    doctor(p);
    auto receipt = upload_run(p, settings);
    EXPECT_TRUE(receipt) << receipt.error();
    return receipt ? receipt->id : std::string();
  };
  // Five machines of one model, then one far above them.
  std::string mine;
  for (uint64_t n = 0; n < 5; ++n)
    mine = upload(n, [n](UploadPayload& p) { p.scores.ramRead += static_cast<double>(n); });
  upload(9, [](UploadPayload& p) {
    p.scores.cpuSingle *= 20;
    p.scores.cpuMulti *= 20;
    p.kernelStats["cpuSingle"].median *= 20;
  });

  const std::filesystem::path profile =
      std::filesystem::temp_directory_path() / ("hv-chromium-" + std::to_string(::getpid()));
  const std::string model = "/cpu/AMD%20Ryzen%209%207950X%2016-Core%20Processor";
  const std::string front = dump_dom(server.base() + "/", profile);
  const std::string search = dump_dom(server.base() + "/search?q=ryzen%207950x", profile);
  const std::string cpu = dump_dom(server.base() + model + "?run=" + mine, profile);
  const std::string top = dump_dom(server.base() + "/top/cpuSingle", profile);
  std::filesystem::remove_all(profile);

  ASSERT_NE(front.find("<h1>Zembrik Benchmark results</h1>"), std::string::npos) << front.substr(0, 500);
  EXPECT_EQ(count_of(front, "<tr class=\"run\">"), 6u);
  EXPECT_EQ(count_of(front, "<span class=\"unverified\">unverified</span>"), 1u);
  EXPECT_NE(front.find("<form class=\"search\""), std::string::npos);

  EXPECT_EQ(count_of(search, "<tr class=\"model\">"), 1u);
  EXPECT_NE(search.find(">AMD Ryzen 9 7950X 16-Core Processor</a></td><td>processor</td><td class=\"num\">5</td>"),
            std::string::npos);

  EXPECT_NE(cpu.find("Processor · 5 machines"), std::string::npos);
  EXPECT_GE(count_of(cpu, "<rect class=\"bar"), 2u) << "a bar for each figure at least";
  EXPECT_GE(count_of(cpu, "<rect class=\"bar marked\""), 2u) << "the viewer's run in each histogram";
  EXPECT_EQ(count_of(cpu, "<span class=\"unverified\">unverified</span>"), 1u) << "the latest runs list it, labelled";

  EXPECT_EQ(count_of(top, "<tr class=\"leader\">"), 1u);
  EXPECT_NE(top.find("<td class=\"num\">51.2</td><td class=\"num\">5</td>"), std::string::npos)
      << "the held-back run is not in the median";
}

}  // namespace
}  // namespace hv::server
