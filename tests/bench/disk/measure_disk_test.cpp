// The disk section end to end with a small configuration in a folder of its
// own: results, task texts, bad conditions and what is left on disk.

#include "bench/disk/measure_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "bench/disk/disk_fixtures.h"
#include "bench/disk/scratch_dir.h"
#include "core/diagnostics.h"
#include "core/hashes.h"
#include "core/stats.h"
#include "support/fixture_root.h"
#include "support/reference_digest.h"
#include "support/small_disk_config.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hv::testing::FixtureRoot;
using hv::testing::folder_entries;
using hv::testing::ScopedEnv;
using hv::testing::ScopedMount;
using hv::testing::small_disk_config;

struct Captured {
  std::vector<ProgressEvent> events;
  std::vector<std::string> lines;
  std::optional<DiskResult> result;

  // "S4 F4[text] S5 P5[step] ..." for whole-sequence comparisons.
  std::string event_text() const {
    std::string s;
    for (const ProgressEvent& e : events) {
      if (!s.empty()) s += ' ';
      const std::string task = std::to_string(task_index(e.task));
      switch (e.kind) {
        case ProgressEvent::Kind::Started: s += "S" + task; break;
        case ProgressEvent::Kind::Step: s += "P" + task + "[" + step_text(e) + "]"; break;
        case ProgressEvent::Kind::Finished: s += "F" + task + "[" + e.detail + "]"; break;
      }
    }
    return s;
  }
  std::string all_lines() const {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
  }
};

Captured run_section(const fs::path& dir, const DiskConfig& config, uint64_t seed_value = 42) {
  ScopedEnv env("HV_SCRATCH_DIR", dir.string());
  Captured c;
  ScopedDiagnosticSink sink([&](std::string_view line) { c.lines.emplace_back(line); });
  ProgressReporter reporter([&](const ProgressEvent& e) { c.events.push_back(e); });
  c.result = measure_disk(reporter, seed_value, config);
  return c;
}

// The sustained trail: per transfer, its first 4096 bytes (all 0x5A) and its
// starting offset as 8 bytes little-endian.
std::string sequential_hash_for(uint64_t bytes, uint64_t transfer) {
  DataTrail trail;
  const std::string block(4096, '\x5A');
  for (uint64_t offset = 0; offset < bytes; offset += transfer) {
    trail.feed(block);
    trail.feed_u64_le(offset);
  }
  return trail.hex_digest();
}

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const char* const kBurstText = R"(\d+ MB/s write, \d+ MB/s read)";
const char* const kRandomText = R"(\d+k IOPS read QD32, \d+k write, \d+ MB/s mixed)";

void check_small_run(platform::QueueOpener form) {
  FixtureRoot root;
  DiskConfig config = small_disk_config();
  config.open_queue = form;
  Captured c = run_section(root.path(), config);
  ASSERT_TRUE(c.result) << c.all_lines();
  EXPECT_EQ(c.all_lines(), "");
  // A step before each of the random tests.
  const std::string random_steps =
      R"(P5\[queue depth 1 reads \(1 of 5\)\] P5\[queue depth 1 writes \(2 of 5\)\] )"
      R"(P5\[queue depth 32 reads \(3 of 5\)\] P5\[queue depth 32 writes \(4 of 5\)\] P5\[70/30 mix \(5 of 5\)\] )";
  EXPECT_TRUE(std::regex_match(c.event_text(), std::regex(std::string("S4 F4\\[") + kBurstText + "\\] S5 " +
                                                          random_steps + "F5\\[" + kRandomText +
                                                          R"(\] S6 F6\[\d+ MB/s, 0\.0 GiB written\])")))
      << c.event_text();

  const DiskResult& d = *c.result;
  EXPECT_EQ(d.dir, root.path().string());
  EXPECT_EQ(d.file_mb, 1u);
  EXPECT_TRUE(d.unbuffered);
  EXPECT_GT(d.write.sustained, 0);
  EXPECT_GE(d.write.peak, d.write.sustained);
  EXPECT_GT(d.read.sustained, 0);
  EXPECT_GT(d.read_q1_iops, 0);
  EXPECT_GT(d.write_q1_iops, 0);
  EXPECT_GT(d.read_q32_iops, 0);
  EXPECT_GT(d.write_q32_iops, 0);
  EXPECT_GT(d.mixed70_read30_write_mbs, 0);

  EXPECT_EQ(d.random_stat.rates,
            (std::vector<double>{d.read_q1_iops, d.write_q1_iops, d.read_q32_iops, d.write_q32_iops}));
  EXPECT_DOUBLE_EQ(d.random_stat.median, median(d.random_stat.rates));
  // Five sub-tests of three windows, each window at least its length.
  EXPECT_GE(d.random_stat.seconds, 15 * config.random_window.count());
  EXPECT_EQ(d.random_hash.size(), 64u);
  EXPECT_EQ(d.random_hash.find_first_not_of("0123456789abcdef"), std::string::npos);

  EXPECT_GT(d.sequential_write_mbs, 0);
  EXPECT_EQ(d.sequential_stat.rates, std::vector<double>{d.sequential_write_mbs});
  EXPECT_EQ(d.sequential_stat.median, d.sequential_write_mbs);
  EXPECT_EQ(d.sequential_stat.spread_percent, 0);
  EXPECT_GT(d.sequential_stat.seconds, 0);
  EXPECT_EQ(d.sequential_hash, sequential_hash_for(config.sustained_total_bytes, config.sustained_transfer_bytes));
  ASSERT_FALSE(d.sequential_curve.empty());
  for (size_t i = 0; i < d.sequential_curve.size(); ++i) {
    EXPECT_EQ(d.sequential_curve[i].second, i + 1);
    EXPECT_GT(d.sequential_curve[i].mbs, 0);
  }
  // Never more points than transfers.
  EXPECT_LE(d.sequential_curve.size(), config.sustained_total_bytes / config.sustained_transfer_bytes);

  EXPECT_TRUE(folder_entries(root.path()).empty());
}

// The queue-depth tests on the system's queue and on the worker threads
// that stand in for it where the system refuses it.
const platform::QueueOpener kQueueForms[] = {platform::open_transfer_queue, platform::open_thread_queue};

TEST(MeasureDisk, SmallRunInAFolder) {
  for (platform::QueueOpener form : kQueueForms) {
    SCOPED_TRACE(form == platform::open_thread_queue ? "worker threads" : "system queue");
    check_small_run(form);
  }
}

// The random trail rebuilt from its rule: one generator state through the
// QD1 reads and writes (16 bytes of each), the QD32 cursor and the 70/30 mix
// (8 bytes of each read, 0x33 where the mix wrote the block before).
// `per_window` is the operations a single-transfer window makes; a
// queue-depth window makes a transfer per slot and one more per clock
// reading inside the window, one block of the cursor each.
std::string random_hash_model(uint64_t seed_value, const DiskConfig& c, int per_window) {
  const int operations = c.random_windows * per_window;
  const uint64_t blocks = c.random_file_bytes / 4096;
  uint64_t s = seed_value ^ 0xD15C0F4B12345678ull;
  auto next_block = [&] {
    s = hv::testing::reference_xorshift(s);
    return s % blocks;
  };
  hv::testing::ReferenceSha256 trail;
  const std::string fill(16, '\x5A');
  for (int qd1_test = 0; qd1_test < 2; ++qd1_test) {  // reads, then writes
    next_block();                                       // the warm-up
    for (int op = 0; op < operations; ++op) {
      next_block();
      trail.feed(fill);
    }
  }
  // QD32 reads and writes; their warm-up rounds leave the cursor where it is.
  s += 2 * uint64_t(c.random_windows) * (c.queue_depth + per_window) * 4096;
  std::set<uint64_t> overwritten;
  if (uint64_t b = next_block(); s % 2 == 0) overwritten.insert(b);
  for (int op = 0; op < operations; ++op) {
    const uint64_t b = next_block();
    if (s % 10 > 6) {
      overwritten.insert(b);
    } else {
      trail.feed(std::string(8, overwritten.count(b) ? '\x33' : '\x5A'));
    }
  }
  return trail.hex();
}

// A clock that steps 1/4 s at every reading gives each 2 s window seven
// operations (the window reads it at its start and before each operation;
// a queue-depth window as each transfer finishes), whichever form keeps
// the queue.
TEST(MeasureDisk, RandomHashForAFixedNumberOfOperations) {
  FixtureRoot root;
  for (platform::QueueOpener form : kQueueForms) {
    DiskConfig config = small_disk_config();
    config.random_file_bytes = 16 * 4096;  // few blocks: the mix reads back some of its own writes
    config.random_window = std::chrono::duration<double>(2.0);
    config.open_queue = form;
    for (uint64_t seed_value : {uint64_t{1}, uint64_t{0x0123456789abcdef}}) {
      config.clock = hv::testing::stepping_clock(0.25);
      Captured c = run_section(root.path(), config, seed_value);
      ASSERT_TRUE(c.result) << c.all_lines();
      EXPECT_EQ(c.result->random_hash, random_hash_model(seed_value, config, 7)) << seed_value;
    }
  }
}

TEST(MeasureDisk, NoUsableFolderEndsTheSection) {
  FixtureRoot root;
  DiskConfig config = small_disk_config();
  config.min_free_bytes = ~0ull;  // no volume has this much room
  Captured c = run_section(root.path(), config);
  EXPECT_FALSE(c.result);
  EXPECT_EQ(c.all_lines(), "[disk] no scratch directory with 8 GiB free and O_DIRECT support\n");
  EXPECT_EQ(c.event_text(),
            "S4 F4[no writable temp folder] F5[no writable temp folder] F6[no writable temp folder]");
}

// Files and links planted under every predictable name are neither
// truncated nor followed, and the run goes on.
TEST(MeasureDisk, PlantedNamesAreLeftUntouched) {
  FixtureRoot root;
  FixtureRoot elsewhere;
  elsewhere.write("victim", "keep me");
  root.write(burst_file_name(), "planted");
  fs::create_symlink(elsewhere.path() / "victim", root.path() / random_file_name());
  fs::create_symlink(elsewhere.path() / "not-there", root.path() / sequential_file_name());
  fs::create_symlink(elsewhere.path() / "victim", root.path() / write_probe_name());

  Captured c = run_section(root.path(), small_disk_config());
  ASSERT_TRUE(c.result) << c.all_lines();
  EXPECT_EQ(c.result->dir, root.path().string());
  EXPECT_EQ(c.all_lines(), "");

  EXPECT_EQ(contents(root.path() / burst_file_name()), "planted");
  EXPECT_EQ(contents(elsewhere.path() / "victim"), "keep me");
  EXPECT_EQ(fs::read_symlink(root.path() / random_file_name()), elsewhere.path() / "victim");
  EXPECT_EQ(fs::read_symlink(root.path() / write_probe_name()), elsewhere.path() / "victim");
  EXPECT_FALSE(fs::exists(elsewhere.path() / "not-there"));
  EXPECT_EQ(folder_entries(root.path()).size(), 4u);
  EXPECT_EQ(folder_entries(elsewhere.path()), std::vector<std::string>{"victim"});
}

struct SustainedFailure {
  uint64_t bytes = 0;
  std::string dir;
  std::string error;
};

std::optional<SustainedFailure> sustained_failure(const std::vector<std::string>& lines) {
  static const std::regex kLine(R"(\[disk\] sustained write failed after (\d+) bytes in (.*): (.*))");
  std::smatch m;
  if (lines.size() != 1 || !std::regex_match(lines[0], m, kLine)) return std::nullopt;
  return SustainedFailure{std::stoull(m[1]), m[2], m[3]};
}

// A volume that fills up during the sustained write: a small tmpfs (which
// takes cache-bypassing I/O on current kernels) gives a real ENOSPC.
TEST(MeasureDisk, FullVolumeKeepsThePartialSustainedResult) {
  FixtureRoot root;
  ScopedMount volume(root.path() / "small", "tmpfs", "size=4m,mode=0700");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << volume.error();
  DiskConfig config = small_disk_config();
  config.sustained_total_bytes = 64 << 20;
  ASSERT_TRUE(probe_scratch_dir(volume.path())) << "tmpfs refuses cache-bypassing I/O on this kernel";

  Captured c = run_section(volume.path(), config);
  ASSERT_TRUE(c.result) << c.all_lines();
  auto failure = sustained_failure(c.lines);
  ASSERT_TRUE(failure) << c.all_lines();
  EXPECT_EQ(failure->dir, volume.path().string());
  EXPECT_EQ(failure->error, "No space left on device");
  EXPECT_GT(failure->bytes, 0u);
  EXPECT_LE(failure->bytes, 4u << 20);
  EXPECT_EQ(failure->bytes % config.sustained_transfer_bytes, 0u);

  // The result covers what was written before the failing transfer.
  EXPECT_GT(c.result->sequential_write_mbs, 0);
  EXPECT_FALSE(c.result->sequential_curve.empty());
  EXPECT_EQ(c.result->sequential_hash, sequential_hash_for(failure->bytes, config.sustained_transfer_bytes));
  ASSERT_FALSE(c.events.empty());
  EXPECT_TRUE(std::regex_match(c.events.back().detail, std::regex(R"(\d+ MB/s, 0\.0 GiB written)")));

  // Nothing left: no name, and the space is back.
  EXPECT_TRUE(folder_entries(volume.path()).empty());
  struct statvfs s {};
  ASSERT_EQ(::statvfs(volume.path().c_str(), &s), 0);
  EXPECT_EQ(s.f_bfree, s.f_blocks);
}

class ScopedLimit {
 public:
  ScopedLimit(int resource, rlim_t soft) : resource_(resource) {
    ::getrlimit(resource_, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(resource_, &lowered) == 0;
  }
  ~ScopedLimit() { ::setrlimit(resource_, &saved_); }
  ScopedLimit(const ScopedLimit&) = delete;
  ScopedLimit& operator=(const ScopedLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  int resource_;
  rlimit saved_{};
  bool ok_ = false;
};

// The file-size limit stops the sustained write at an exact size without
// any privilege; the write fails with EFBIG instead of killing the process.
TEST(MeasureDisk, FileSizeLimitStopsTheSustainedWrite) {
  FixtureRoot root;
  DiskConfig config = small_disk_config();
  config.sustained_total_bytes = 8 << 20;
  Captured c;
  {
    ScopedLimit limit(RLIMIT_FSIZE, 3 << 20);
    ASSERT_TRUE(limit.ok());
    c = run_section(root.path(), config);
  }
  ASSERT_TRUE(c.result) << c.all_lines();
  EXPECT_EQ(c.all_lines(), "[disk] sustained write failed after 3145728 bytes in " + root.path().string() +
                               ": File too large\n");
  EXPECT_EQ(c.result->sequential_hash, sequential_hash_for(3 << 20, config.sustained_transfer_bytes));
  EXPECT_GT(c.result->sequential_write_mbs, 0);
  EXPECT_TRUE(folder_entries(root.path()).empty());
}

// A descriptor limit that leaves exactly `spare` numbers free for new ones.
rlim_t limit_leaving(int spare) {
  std::set<int> open;
  // The listing holds a descriptor of its own while it runs; it is left out.
  DIR* listing = ::opendir("/proc/self/fd");
  if (!listing) return 0;
  while (const dirent* e = ::readdir(listing)) {
    if (e->d_name[0] != '.') open.insert(std::atoi(e->d_name));
  }
  open.erase(::dirfd(listing));
  ::closedir(listing);
  int fd = 0;
  for (int free_found = 0;; ++fd) {
    if (!open.count(fd) && ++free_found == spare) break;
  }
  return static_cast<rlim_t>(fd + 1);
}

// With only one descriptor to spare beside the file's, the system's queue
// takes it for its ring, and the worker threads cannot all have handles of
// their own: those without one share the file's. Either way the figures stand.
TEST(MeasureDisk, QueueDepthTestsWithOneDescriptorToSpare) {
#ifdef HV_SANITIZE
  // The undefined-behaviour checks of dynamic types test whether memory is
  // readable by writing it into a pipe of their own, which this limit leaves
  // no descriptors for: the check itself would fail, not the code under test.
  GTEST_SKIP() << "needs free file descriptors that the sanitizer's own checks use";
#endif
  for (platform::QueueOpener form : kQueueForms) {
    FixtureRoot root;
    DiskConfig config = small_disk_config();
    config.open_queue = form;
    Captured c;
    {
      // Two to spare: the file and one more, which each section step needs.
      ScopedLimit limit(RLIMIT_NOFILE, limit_leaving(2));
      ASSERT_TRUE(limit.ok());
      c = run_section(root.path(), config);
    }
    ASSERT_TRUE(c.result) << c.all_lines();
    EXPECT_EQ(c.all_lines(), "");
    EXPECT_GT(c.result->read_q32_iops, 0);
    EXPECT_GT(c.result->write_q32_iops, 0);
    EXPECT_TRUE(folder_entries(root.path()).empty());
  }
}

// What a queue-depth window makes of failures: a queue that keeps its
// transfers on worker threads, then fails some of them or refuses to start
// them, or stands in for a refused system queue.
enum class Fault { system_refused, every_other_fails, writes_fail, all_fail, all_refused };

class FaultyQueue final : public platform::TransferQueue {
 public:
  FaultyQueue(Fault fault, platform::TransferKind kind, std::unique_ptr<TransferQueue> inner)
      : fault_(fault), kind_(kind), inner_(std::move(inner)) {}
  unsigned depth() const override { return inner_->depth(); }
  unsigned in_flight() const override { return inner_->in_flight(); }
  std::span<std::byte> block(unsigned slot) override { return inner_->block(slot); }
  std::expected<void, platform::FileError> start(unsigned slot, uint64_t offset) override {
    if (fault_ == Fault::all_refused) return std::unexpected(platform::FileError("Resource temporarily unavailable"));
    return inner_->start(slot, offset);
  }
  std::expected<platform::FinishedTransfer, platform::FileError> next_finished() override {
    auto done = inner_->next_finished();
    const bool fail = fault_ == Fault::all_fail || (fault_ == Fault::every_other_fails && ++finished_ % 2 == 0) ||
                      (fault_ == Fault::writes_fail && kind_ == platform::TransferKind::write);
    if (done && fail) done->bytes = std::unexpected(platform::FileError("Input/output error"));
    return done;
  }

 private:
  Fault fault_;
  platform::TransferKind kind_;
  std::unique_ptr<TransferQueue> inner_;
  unsigned finished_ = 0;
};

template <Fault F>
std::expected<platform::OpenedQueue, platform::FileError> faulty_queue(const platform::ScratchFile& file,
                                                                       platform::TransferKind kind, unsigned depth) {
  auto opened = platform::open_thread_queue(file, kind, depth);
  if (!opened) return opened;
  opened->queue = std::make_unique<FaultyQueue>(F, kind, std::move(opened->queue));
  if (F == Fault::system_refused) opened->fallback_reason = "io_uring: Operation not permitted";
  return opened;
}

TEST(MeasureDisk, QueueDepthFailures) {
  struct Case {
    const char* name;
    platform::QueueOpener opener;
    std::string line;       // "{}" is the folder
    bool result;
    std::string last_event;  // the random task's when the section ends there
  };
  const std::string refused =
      "[disk] QD32 system queue refused in {}: io_uring: Operation not permitted (worker threads keep the transfers in "
      "flight)\n";
  const Case cases[] = {
      {"refused system queue", faulty_queue<Fault::system_refused>, refused + refused, true, ""},
      {"some transfers fail", faulty_queue<Fault::every_other_fails>, "", true, ""},
      {"every write fails", faulty_queue<Fault::writes_fail>, "[disk] QD32 writes failed in {}: Input/output error\n",
       false, "F5[failed: queue depth 32 writes: Input/output error]"},
      {"every transfer fails", faulty_queue<Fault::all_fail>, "[disk] QD32 reads failed in {}: Input/output error\n",
       false, "F5[failed: queue depth 32 reads: Input/output error]"},
      {"every start refused", faulty_queue<Fault::all_refused>,
       "[disk] QD32 reads failed in {}: Resource temporarily unavailable\n", false,
       "F5[failed: queue depth 32 reads: Resource temporarily unavailable]"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FixtureRoot root;
    DiskConfig config = small_disk_config();
    config.open_queue = k.opener;
    Captured c = run_section(root.path(), config);
    std::string expected_lines = k.line;
    for (size_t at; (at = expected_lines.find("{}")) != std::string::npos;) {
      expected_lines.replace(at, 2, root.path().string());
    }
    EXPECT_EQ(c.all_lines(), expected_lines);
    ASSERT_EQ(c.result.has_value(), k.result);
    if (k.result) {
      EXPECT_GT(c.result->read_q32_iops, 0);
      EXPECT_GT(c.result->write_q32_iops, 0);
    } else {
      ASSERT_FALSE(c.events.empty());
      const std::string text = c.event_text();
      EXPECT_TRUE(text.ends_with(k.last_event)) << text;
    }
    EXPECT_TRUE(folder_entries(root.path()).empty());
  }
}

bool holds_file_in(pid_t pid, const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string().starts_with(dir.string() + "/")) return true;
  }
  return false;
}

// A run killed at any moment leaves no scratch file: the child runs the
// section and is killed with SIGKILL during each task, with its file open.
TEST(MeasureDisk, KilledRunLeavesNothingBehind) {
  struct KillPoint {
    TaskId task;
    std::chrono::milliseconds after;
  };
  const KillPoint points[] = {{TaskId::DiskBurst, 5ms}, {TaskId::DiskRandom, 30ms}, {TaskId::DiskSustained, 10ms}};
  for (const KillPoint& kp : points) {
    FixtureRoot root;
    DiskConfig config = small_disk_config();
    config.burst_transfer_bytes = 1 << 20;
    config.burst_file_bytes = 32 << 20;
    config.random_window = kp.task == TaskId::DiskRandom ? 100ms : 10ms;
    config.sustained_transfer_bytes = 1 << 20;
    config.sustained_total_bytes = 1ull << 30;
    ScopedEnv env("HV_SCRATCH_DIR", root.path().string());

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipe_fds[0]);
      ScopedDiagnosticSink quiet([](std::string_view) {});
      ProgressReporter reporter([&](const ProgressEvent& e) {
        if (e.kind != ProgressEvent::Kind::Started) return;
        const auto b = static_cast<unsigned char>(task_index(e.task));
        (void)!::write(pipe_fds[1], &b, 1);
      });
      (void)measure_disk(reporter, 1, config);
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    unsigned char task = 0;
    bool reached = false;
    while (::read(pipe_fds[0], &task, 1) == 1) {
      if (task == task_index(kp.task)) {
        reached = true;
        break;
      }
    }
    // Kill only once the child is seen holding a scratch file, then a little later.
    bool file_open = false;
    for (auto give_up = std::chrono::steady_clock::now() + 5s; !file_open && std::chrono::steady_clock::now() < give_up;) {
      file_open = holds_file_in(pid, root.path());
      if (!file_open) std::this_thread::sleep_for(200us);
    }
    std::this_thread::sleep_for(kp.after);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipe_fds[0]);

    const std::string label = "task " + std::to_string(task_index(kp.task));
    ASSERT_TRUE(reached) << label;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << label;
    EXPECT_TRUE(file_open) << label << ": no scratch file was seen open";
    EXPECT_TRUE(folder_entries(root.path()).empty()) << label;
  }
}

}  // namespace
}  // namespace hv
