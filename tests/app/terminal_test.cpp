#include "app/terminal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/json_reader.h"
#include "core/utf8.h"
#include "support/fixture_root.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/small_suite_config.h"
#include "support/terminal_run.h"
#include "app/terminal_progress.h"
#include <sstream>

namespace hv {
namespace {

using Captured = testing::TerminalOutput;
using testing::slurp;
using testing::LoopbackServer;

Captured run(const std::vector<std::string>& args, const UploadSettings& upload = {}) {
  return testing::run_small_suite(args, upload);
}

TEST(Terminal, CliQuietPrintsOnlyTheReport) {
  Captured c = run({"--cli", "--quiet"});
  EXPECT_EQ(c.exit_code, 0);
  EXPECT_EQ(c.err, "");
  // The figures vary from run to run, so only fixed marks are checked: the leading blank line, one
  // row label and the closing duration.
  EXPECT_TRUE(c.out.starts_with("\n"));
  EXPECT_NE(c.out.find("\nCPU single   "), std::string::npos);
  EXPECT_NE(c.out.find("\n\nfinished in "), std::string::npos);
  EXPECT_TRUE(c.out.ends_with(" s\n"));
}

TEST(Terminal, CliShowsHeaderAndProgress) {
  Captured c = run({"--cli"});
  EXPECT_EQ(c.exit_code, 0);
  // The expected header is built from the facts of the machine that runs the test, so no hardware
  // name is fixed here.
  EXPECT_TRUE(c.err.starts_with(start_lines(collect_session_facts()) + "  Pre-flight...\n")) << c.err;
  // A task writes one line when it starts and another, with its result after the dash, when it
  // ends. Nothing may come between the two.
  EXPECT_NE(c.err.find("  GPU FP32...\n  GPU FP32 - "), std::string::npos);
}

TEST(Terminal, StartLinesSayHowLongTheRunTakes) {
  SessionFacts s;
  s.facts.chip = "AMD Ryzen 7 7700X";
  s.facts.os = "Linux";
  s.facts.os_version = "Debian GNU/Linux 12";
  s.facts.ram_gb = 32;
  s.facts.gpu_name = "AMD Radeon RX 7800 XT";
  s.facts.total_cores = 2;
  EXPECT_EQ(start_lines(s),
            "AMD Ryzen 7 7700X / Linux Debian GNU/Linux 12 / 32 GB / AMD Radeon RX 7800 XT\n"
            "measuring, this takes about 5 minutes...\n");
  // The cause, in the place where "Unknown GPU" would stand.
  SessionFacts none = s;
  none.facts.gpu_name = "Unknown GPU";
  none.no_driver_detail = "the Vulkan loader lists no device";
  EXPECT_EQ(start_lines(none),
            "AMD Ryzen 7 7700X / Linux Debian GNU/Linux 12 / 32 GB / no Vulkan driver was found (the Vulkan loader "
            "lists no device)\n"
            "measuring, this takes about 5 minutes...\n");
  // Its GPU and FPS steps end at once.
  SectionSet gpu_fps = SectionSet::none();
  gpu_fps.add(Section::Gpu);
  gpu_fps.add(Section::Fps);
  EXPECT_TRUE(start_lines(none, gpu_fps).ends_with("\nmeasuring gpu, fps only, this takes under a minute...\n"))
      << start_lines(none, gpu_fps);
  s.facts.gpu_name = "llvmpipe (LLVM 15.0.6, 256 bits)";
  s.gpu_runs_on_processor = true;
  EXPECT_EQ(start_lines(s),
            "AMD Ryzen 7 7700X / Linux Debian GNU/Linux 12 / 32 GB / llvmpipe (LLVM 15.0.6, 256 bits)\n"
            "measuring, this takes far longer than 5 minutes: llvmpipe (LLVM 15.0.6, 256 bits) is a software "
            "Vulkan device, so the GPU and FPS tests run on the processor (a standard run takes 46 to 70 minutes "
            "on 2 cores)...\n");
  // The renderer spreads the GPU, FPS and LLM work over every processor,
  // down to what a GPU takes.
  struct Cores {
    uint64_t processors;
    const char* duration;
  };
  for (const Cores& c : {Cores{1, "88 to 134 minutes"}, Cores{2, "46 to 70 minutes"}, Cores{15, "10 to 15 minutes"},
                         Cores{64, "6 to 9 minutes"}}) {
    s.facts.total_cores = c.processors;
    EXPECT_NE(start_lines(s).find(fmt::format("(a standard run takes {} on {} cores)", c.duration, c.processors)),
              std::string::npos)
        << c.processors;
  }
  s.facts.total_cores = 2;
  // A run of chosen sections says how long those take, and the processor note only when it concerns them.
  struct Case {
    SectionSet sections;
    bool on_processor;
    std::string second_line;
  };
  SectionSet cpu_memory = SectionSet::none();
  cpu_memory.add(Section::Cpu);
  cpu_memory.add(Section::Memory);
  SectionSet no_gpu = SectionSet::all();
  for (Section x : {Section::Gpu, Section::Fps, Section::Llm}) no_gpu.remove(x);
  SectionSet fps = SectionSet::none();
  fps.add(Section::Fps);
  const Case cases[] = {
      {cpu_memory, false, "measuring cpu, memory only, this takes about 1 minute...\n"},
      {cpu_memory, true, "measuring cpu, memory only, this takes about 1 minute...\n"},
      {no_gpu, true, "measuring cpu, memory, disk, extended only, this takes 4 to 6 minutes...\n"},
      {fps, false, "measuring fps only, this takes about 2 minutes...\n"},
      {fps, true,
       "measuring fps only, this takes 21 to 30 minutes: llvmpipe (LLVM 15.0.6, 256 bits) is a software Vulkan "
       "device, so the GPU and FPS tests run on the processor...\n"},
  };
  for (const Case& c : cases) {
    s.gpu_runs_on_processor = c.on_processor;
    const std::string lines = start_lines(s, c.sections);
    EXPECT_EQ(lines.substr(lines.find('\n') + 1), c.second_line);
  }
}

TEST(Terminal, ExhaustedHeapStopsTheRunWithExitOne) {
  SuiteConfig config = hv::testing::small_suite_config();
  // 2^62 bytes is the 4611686018427387904 of the message below. It is more than a current 64-bit
  // process can address, so the allocation fails at once instead of straining the machine.
  config.ram.bytes = uint64_t(1) << 62;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int code = run_terminal(parse_command_line({"--cli", "--quiet"}), config, {out, err}, {});
  EXPECT_EQ(code, 1);
  // A run that ends this way prints no partial report, unlike one ended by the stop flag.
  EXPECT_EQ(slurp(out), "");
  // Worded once below the front ends, as the window words it.
  EXPECT_EQ(slurp(err), "the run stopped: allocation of 4611686018427387904 bytes failed\n");
}

TEST(Terminal, RefusedCommandLinesMeasureNothing) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--cli", "--only", "cpu,ram"},
       "--only: unknown section \"ram\": the sections are cpu, memory, disk, gpu, fps, llm, extended\n"},
      {{"--upload", "--only", "disk"}, "--upload needs the whole suite: a run of chosen sections is never uploaded\n"},
      {{"--cli", "--rounds", "12"}, "--rounds takes a number of rounds from 2 to 9, not \"12\"\n"},
      {{"--upload", "--rounds", "2"}, "--upload needs one run: a sitting of rounds is never uploaded\n"},
  };
  for (const auto& [args, message] : cases) {
    LoopbackServer server(std::vector<testing::CannedReply>{});
    UploadSettings upload;
    upload.key = "c0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffee";
    upload.seed_url = server.url("/seed");
    upload.upload_url = server.url("/upload");
    Captured c = run(args, upload);
    EXPECT_EQ(c.exit_code, 2);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, message);
    EXPECT_EQ(server.connections(), 0);
  }
}

// A sitting of rounds: each round is announced, the report ends with the
// line of the sitting, and the document keeps the rounds.
TEST(Terminal, RoundsAnnounceEachRoundAndEndWithTheSittingLine) {
  Captured c = run({"--cli", "--only", "cpu", "--rounds", "2"});
  EXPECT_EQ(c.exit_code, 0);
  EXPECT_NE(c.err.find("round 1 of 2\n"), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("round 2 of 2\n"), std::string::npos);
  const size_t finished = c.out.find("\n\nfinished in ");
  ASSERT_NE(finished, std::string::npos);
  const std::string tail = c.out.substr(c.out.find('\n', finished + 2) + 1);
  EXPECT_TRUE(tail.starts_with("Rounds       2 in one sitting; each figure is their median; widest run-to-run spread "))
      << tail;
  Captured json = run({"--json", "--only", "cpu", "--rounds", "2"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_NE(json.out.find("\n    \"rounds\": [\n"), std::string::npos);
}

TEST(Terminal, ChosenSectionsReportTheRestAsNotRun) {
  Captured c = run({"--cli", "--only", "cpu,memory"});
  EXPECT_EQ(c.exit_code, 0);
  EXPECT_NE(c.err.find("\nmeasuring cpu, memory only, this takes "), std::string::npos) << c.err;
  // A task of a section left out still gets its progress line, marked as skipped.
  EXPECT_NE(c.err.find("  Disk burst 256 MB - skipped\n"), std::string::npos);
  EXPECT_NE(c.out.find("\nCPU single   "), std::string::npos);
  EXPECT_NE(c.out.find("\nDisk         not run\nGPU          not run\n"), std::string::npos) << c.out;
  // The five names are the seven sections less the two chosen, and the bracket tells a choice
  // apart from a stop.
  EXPECT_NE(c.out.find("\nNot run      disk, gpu, fps, llm, extended (not selected)\n"), std::string::npos);

  Captured json = run({"--json", "--skip", "gpu,fps,llm"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_NE(json.out.find("\n    \"not_run\": [\n      \"gpu\",\n      \"fps\",\n      \"llm\"\n    ],\n"),
            std::string::npos)
      << json.out;
  // Leaving sections out is not a stop, so the document must not carry that field.
  EXPECT_EQ(json.out.find("\"stopped\""), std::string::npos);
}

// Ctrl-C sets the flag; here it is set before the run, so the run stops at
// its first boundary, after pre-flight.
TEST(Terminal, StoppedRunPrintsItsPartialReportAndNeverUploads) {
  LoopbackServer server({{200, R"({"seedId":"srv-1","seed":"00ff"})"}});
  UploadSettings upload;
  upload.key = "c0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffee";
  upload.seed_url = server.url("/seed");
  upload.upload_url = server.url("/upload");
  StopFlag interrupted{true};
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  TerminalStreams io{out, err, false, &interrupted};
  const int code = run_terminal(parse_command_line({"--upload"}), hv::testing::small_suite_config(), io, upload);
  const std::string text = slurp(out);
  const std::string errors = slurp(err);
  EXPECT_EQ(code, 130);
  EXPECT_NE(errors.find("  Pre-flight - "), std::string::npos);
  EXPECT_NE(errors.find("  CPU single core - stopped\n"), std::string::npos);
  EXPECT_TRUE(errors.ends_with("not uploaded: the run was stopped before its end\n")) << errors;
  EXPECT_NE(text.find("\nCPU          stopped\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nStopped      before the end; not measured: cpu, memory, disk, gpu, fps, llm, extended\n"),
            std::string::npos);
  EXPECT_EQ(text.find("uploaded as"), std::string::npos);
  // The seed was asked for before the run; nothing was posted after it.
  EXPECT_EQ(server.requests().size(), 1u);
}

// On a terminal the running task has a live line; once a task ends the
// transcript holds the same lines as a file would.
TEST(Terminal, LiveLineOnATerminalLeavesTheSameLines) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  TerminalStreams io{out, err, true, nullptr};
  EXPECT_EQ(run_terminal(parse_command_line({"--cli", "--only", "cpu,extended"}), hv::testing::small_suite_config(),
                         io, {}),
            0);
  slurp(out);
  const std::string live = slurp(err);
  EXPECT_NE(live.find("\r  CPU sustained 60 s... 0 s"), std::string::npos) << live;
  // Each draw starts with a carriage return and is wiped with blanks before a line is written.
  std::string lines;
  // Replays the transcript and keeps only the lasting text. After a carriage return, blanks up to
  // the next return are a wipe, and both returns are dropped; other text is a draw, dropped up to
  // the next return, which is left for the next turn. For "\r  Task... 0 s\r        \r  Task -
  // 5\n" the draw goes first, then the wipe, and "  Task - 5\n" is kept.
  for (size_t i = 0; i < live.size();) {
    if (live[i] == '\r') {
      const size_t end = live.find('\r', i + 1);
      // Two returns in a row count as a wipe of no width, because the search from i + 1 then stops
      // at end itself. A return with no other after it is taken as a draw that runs to the end of
      // the text.
      const bool wipe = end != std::string::npos && live.find_first_not_of(' ', i + 1) == end;
      i = wipe ? end + 1 : (end == std::string::npos ? live.size() : end);
      continue;
    }
    const size_t end = live.find('\r', i);
    lines += live.substr(i, end == std::string::npos ? std::string::npos : end - i);
    i = end == std::string::npos ? live.size() : end;
  }
  Captured file = run({"--cli", "--only", "cpu,extended"});
  // Reduces a transcript to its task lines, the ones indented by two blanks, and cuts each at " -
  // " because the results after it differ between two runs. A line without the dash is kept whole,
  // since find then returns npos.
  auto finished_lines = [](const std::string& text) {
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("  ")) kept += line.substr(0, line.find(" - ")) + "\n";
    }
    return kept;
  };
  EXPECT_EQ(finished_lines(lines), finished_lines(file.err));
  // Without a live line the output must hold plain lines only, so that it reads well in a file.
  EXPECT_EQ(file.err.find('\r'), std::string::npos);
}

TEST(Terminal, LiveLineFitsEightyColumns) {
  struct Case {
    TaskId task;
    double seconds;
    std::string step;
    size_t width;
    std::string line;
  };
  const std::string llm = "  LLM modeled prefill / decode (test set 5)... ";
  const Case cases[] = {
      {TaskId::FpsLighting, 754.2, "1440p scene 9 of 18", kLiveLineWidth,
       "  FPS Lighting... 12 min 34 s, 1440p scene 9 of 18"},
      {TaskId::Ram, 3.9, "", kLiveLineWidth, "  RAM read, write, copy... 3 s"},
      // A long label gives way to the step at a word, but only while a few
      // words of it are left; a step too long even then is cut at the end.
      {TaskId::Llm, 2065, "GEMM dispatch 3 of 7, 4096-token prompt", kLiveLineWidth,
       "  LLM modeled prefill... 34 min 25 s, GEMM dispatch 3 of 7, 4096-token prompt"},
      {TaskId::Llm, 0, std::string(70, 's'), kLiveLineWidth, (llm + "0 s, " + std::string(70, 's')).substr(0, 79)},
      // A two-byte character the width would split is left out whole.
      {TaskId::Llm, 0, std::string(26, 'x') + "\u00e9" + std::string(50, 'y'), kLiveLineWidth,
       llm + "0 s, " + std::string(26, 'x')},
      {TaskId::Llm, 0, std::string(25, 'x') + "\u00e9" + std::string(50, 'y'), kLiveLineWidth,
       llm + "0 s, " + std::string(25, 'x') + "\u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(live_line_text(c.task, c.seconds, c.step, c.width), c.line) << c.width;
}

TEST(Terminal, JsonQuietIsOnlyTheDocument) {
  Captured c = run({"--json", "--quiet"});
  EXPECT_EQ(c.exit_code, 0);
  EXPECT_EQ(c.err, "");
  // The first and last characters of the output must belong to the document, so that a parser can
  // read the stream as it is.
  EXPECT_TRUE(c.out.starts_with("{\n  \"machine\": {\n"));
  EXPECT_TRUE(c.out.ends_with("\n}\n"));
  EXPECT_NE(c.out.find("\n  \"results\": {\n"), std::string::npos);
}

// Said once before the run, so nobody waits for the whole suite to learn it;
// the report and the exit code are those of any failed upload.
TEST(Terminal, UploadWithoutKeySaysSoAtTheStartAndFailsAfterTheReport) {
  Captured c = run({"--upload", "--quiet"});
  EXPECT_EQ(c.exit_code, 2);
  EXPECT_TRUE(c.out.ends_with(" s\n\n"));
  EXPECT_EQ(c.err,
            "this build has no upload key: the run goes on, but its upload will fail at the end\n"
            "upload failed: This build has no upload key, so it cannot send results. Build with HV_UPLOAD_SECRET "
            "set.\n");
}

TEST(Terminal, JsonUploadKeepsTheDocumentIntact) {
  Captured c = run({"--json", "--upload"});
  EXPECT_EQ(c.exit_code, 2);
  EXPECT_TRUE(c.out.ends_with("\n}\n"));
  EXPECT_TRUE(c.err.starts_with("this build has no upload key: "));
  EXPECT_NE(c.err.find("\nupload failed: "), std::string::npos);
}

using testing::CannedReply;
using testing::LoopbackServer;

constexpr const char* kKey = "c0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffee";

// Fills in a key and sends both requests to the loopback server. The server must be running before
// this call, as its address goes into the settings.
UploadSettings keyed(const LoopbackServer& server) {
  UploadSettings s;
  s.key = kKey;
  s.seed_url = server.url("/api/v1/benchmarks/seed");
  s.upload_url = server.url("/api/v1/benchmarks");
  return s;
}

TEST(Terminal, UploadWithKeyUsesTheServerSeedAndPrintsTheRunPage) {
  // The replies are used up in request order: the seed, then the receipt whose id, time and page
  // address are printed below.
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
  // The blank after the path matters. Without it the check for the upload would also accept the
  // seed path, which begins with the same text.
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
  // The two failures take different forms. The 429 carries a JSON error whose text is shown to the
  // user; the 500 carries HTML, which is not echoed but replaced by a message that names the
  // status.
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
  // Without a server seed the run goes on with one of its own, whose id begins with qs_, and the
  // upload is still attempted.
  EXPECT_NE(requests[1].body.find(R"("seedId":"qs_)"), std::string::npos);
  for (const std::string& text : {c.out, c.err, requests[0].raw, requests[1].raw}) {
    EXPECT_EQ(text.find(kKey), std::string::npos);
  }
}

TEST(Terminal, ReceiptWithoutUrlPointsAtTheRunPath) {
  LoopbackServer server({{200, R"({"seedId":"s","seed":"abc"})"}, {201, R"({"id":"r-43"})"}});
  Captured c = run({"--upload", "--quiet"}, keyed(server));
  EXPECT_EQ(c.exit_code, 0);
  // This receipt has neither a time nor an address, so the "at" part is left out and the page is
  // given as /runs/ followed by the id.
  EXPECT_TRUE(c.out.ends_with(" s\n\nuploaded as r-43\nrun page    /runs/r-43\n")) << c.out;
  EXPECT_EQ(c.err, "");
}

TEST(Terminal, ServerTextCannotDriveTheTerminal) {
  // The first reply fails in spite of its status 200, because it holds an error and no seed. In
  // both texts the control characters ESC, BEL and U+009B each become U+FFFD, the bytes EF BF BD
  // below, while the printable rest, such as "]0;owned", stays as ordinary text.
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
  // The bytes FF and FE occur nowhere in UTF-8, so this path cannot be written into a JSON
  // document as it stands.
  const std::filesystem::path odd = parent.path() / "tmp-\xff\xfe";
  std::filesystem::create_directories(odd);
  hv::testing::ScopedEnv tmpdir("TMPDIR", odd.string());
  // Unset for the test, so that a value in the caller's environment cannot decide the folder
  // instead of TMPDIR.
  hv::testing::ScopedEnv override_dir("HV_SCRATCH_DIR", std::nullopt);
  Captured c = run({"--json", "--quiet"});
  EXPECT_EQ(c.exit_code, 0);
  EXPECT_TRUE(is_valid_utf8(c.out));
  auto document = parse_json(c.out);
  ASSERT_TRUE(document) << document.error();
  // The plain start of the name would survive a repair of the two bad bytes, so its absence shows
  // that the folder itself was passed over.
  EXPECT_EQ(c.out.find("tmp-"), std::string::npos);
}

}  // namespace
}  // namespace hv
