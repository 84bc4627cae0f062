// What reading one upload body costs the server, per byte of the body: the
// largest document the member table allows (every list at its longest, every
// text at its longest), and bodies of about 1 MB built to cost the most and
// be refused (many members, many list elements, deep nesting). Prints the
// time per read and the peak heap held during it; the heap is counted by
// replacing the global allocation functions in this program only.
//
//   upload_parse_cost [REPEATS]

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>

#include "server/upload_document.h"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

}  // namespace

// Each block carries its size in front, so that delete knows what to give back.
void* operator new(size_t n) {
  auto* p = static_cast<size_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (!p) throw std::bad_alloc();
  *p = n;
  const size_t live = g_live += n;
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
  if (!p) return;
  auto* base = reinterpret_cast<size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  g_live -= *base;
  std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using Clock = std::chrono::steady_clock;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replaced(std::string body, std::string_view from, const std::string& to) {
  const size_t at = body.find(from);
  if (at == std::string::npos) {
    fmt::print(stderr, "not in the fixture: {}\n", from);
    std::exit(1);
  }
  return body.replace(at, from.size(), to);
}

template <typename F>
std::string repeated(size_t n, F&& item) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + item(i);
  return out;
}

// The complete fixture with every list as long as the table allows.
std::string largest_legal(const std::string& complete) {
  std::string body = complete;
  body = replaced(body, R"("curve":[{"second":0,"MBs":1600.0},{"second":1,"MBs":1400.5}])",
                  R"("curve":[)" + repeated(3600, [](size_t i) {
                    return fmt::format(R"({{"second":{},"MBs":1400.123}})", i);
                  }) + "]");
  const size_t sweep = body.find(R"("points":[)");
  const size_t sweep_end = body.find(']', sweep);
  body.replace(sweep, sweep_end - sweep + 1, R"("points":[)" + repeated(512, [](size_t i) {
                 return fmt::format(R"({{"bytes":{},"latencyNs":4.25}})", 4096 + i);
               }) + "]");
  const size_t ladder = body.find(R"("memoryLatencyLadder":[)");
  const size_t ladder_end = body.find(']', ladder);
  body.replace(ladder, ladder_end - ladder + 1, R"("memoryLatencyLadder":[)" + repeated(128, [](size_t i) {
                 return fmt::format(R"({{"blockBytes":{},"latencyNs":1.5,"tier":"L1"}})", uint64_t{4096} << (i % 20));
               }) + "]");
  body = replaced(body, R"("gpuCores":"")", R"("gpuCores":")" + std::string(256, 'g') + "\"");
  return body;
}

struct Cost {
  double ms_per_read;
  size_t peak_bytes;
  bool accepted;
  std::string outcome;
};

Cost measure(const std::string& body, int repeats) {
  Cost c{};
  const size_t before = g_live.load();
  g_peak = before;
  const auto t0 = Clock::now();
  for (int i = 0; i < repeats; ++i) {
    auto doc = hv::server::read_upload_document(body);
    c.accepted = doc.has_value();
    c.outcome = doc ? "accepted" : doc.error().substr(0, 90);
  }
  c.ms_per_read = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / repeats;
  c.peak_bytes = g_peak.load() - before;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 20;
  std::string complete = read_file(std::string(HV_SOURCE_DIR) + "/tests/upload/golden/payload_complete.json");
  while (!complete.empty() && complete.back() == '\n') complete.pop_back();

  const std::pair<const char*, std::string> bodies[] = {
      {"complete fixture", complete},
      {"largest legal", largest_legal(complete)},
      {"95,000 members", "{" + repeated(95000, [](size_t i) { return fmt::format(R"("m{}":0)", i); }) + "}"},
      {"1 MB of list elements", "{\"fpsScenes\":[" + repeated(250000, [](size_t) { return std::string("{}"); }) + "]}"},
      {"6,800 scene entries",
       replaced(complete, R"("fpsScenes":[)", R"("fpsScenes":[)" + repeated(6800, [](size_t) {
                  return std::string(R"({"name":"Lighting","width":1920,"height":1080,"resolution":"1080p",)"
                                     R"("avg":1,"low1":1,"p99FrameTimeMs":1,"clockMHz":1,"thermalState":"x"})");
                }) + ",")},
      {"deep nesting", std::string(500000, '[') + std::string(500000, ']')},
      {"one 1 MB text", replaced(complete, R"("gpuCores":"")", R"("gpuCores":")" + std::string(1 << 20, 'g') + "\"")},
  };
  fmt::print("{:<24} {:>10} {:>10} {:>12} {:>12}  {}\n", "body", "bytes", "ms/read", "ns/byte", "heap B/byte",
             "outcome");
  for (const auto& [name, body] : bodies) {
    const Cost c = measure(body, repeats);
    fmt::print("{:<24} {:>10} {:>10.3f} {:>12.1f} {:>12.2f}  {}\n", name, body.size(), c.ms_per_read,
               c.ms_per_read * 1e6 / static_cast<double>(body.size()),
               static_cast<double>(c.peak_bytes) / static_cast<double>(body.size()), c.outcome);
  }
  return 0;
}
