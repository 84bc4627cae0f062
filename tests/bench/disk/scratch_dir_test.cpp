// Choosing the scratch folder: the candidate list, the free-space rule on the
// candidate's own volume and the write probes.

#include "bench/disk/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "bench/disk/disk_config.h"
#include "bench/disk/disk_fixtures.h"
#include "support/fixture_root.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using hv::testing::FixtureRoot;
using hv::testing::folder_entries;
using hv::testing::ScopedMount;

// The returned function owns its copy of the map, so it stays valid after the caller's table entry
// is gone. A variable that is not listed gives nullopt, which differs from one set to an empty
// string; the empty override case depends on that difference.
platform::EnvironmentSource fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ScratchCandidates, OrderAndConditions) {
  // The temporary folder comes from the process environment, not from the fake one, so the
  // expected value is asked from the same call instead of being written into the table.
  const fs::path temp = fs::temp_directory_path();
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<fs::path> leading;  // the candidates before the program's and working folders
  };
  // Blanks only decide whether an override counts: " /data/scratch " keeps its spaces, while one
  // made of blanks alone is dropped. XDG_CACHE_HOME is used as it stands, but HOME gets "/.cache"
  // appended and serves only when the first is missing or relative.
  const Case cases[] = {
      {"override first, unchanged",
       {{"HV_SCRATCH_DIR", " /data/scratch "}, {"XDG_CACHE_HOME", "/c"}},
       {" /data/scratch ", temp, "/var/tmp", "/c"}},
      {"blank override ignored", {{"HV_SCRATCH_DIR", "  \t "}, {"HOME", "/home/u"}}, {temp, "/var/tmp", "/home/u/.cache"}},
      {"empty override ignored", {{"HV_SCRATCH_DIR", ""}}, {temp, "/var/tmp"}},
      {"override that is not UTF-8 ignored", {{"HV_SCRATCH_DIR", "/data/\xff"}}, {temp, "/var/tmp"}},
      {"cache folder from HOME", {{"HOME", "/home/u"}}, {temp, "/var/tmp", "/home/u/.cache"}},
      {"relative XDG_CACHE_HOME ignored", {{"XDG_CACHE_HOME", "cache"}, {"HOME", "/h"}}, {temp, "/var/tmp", "/h/.cache"}},
      {"no cache folder without either", {}, {temp, "/var/tmp"}},
      {"cache folder that is not UTF-8 ignored", {{"XDG_CACHE_HOME", "/c\xff"}}, {temp, "/var/tmp"}},
  };
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  for (const Case& c : cases) {
    std::vector<fs::path> got = scratch_candidates(fake_env(c.env));
    std::vector<fs::path> expected = c.leading;
    // These two close the list in every case, in this order. Both are expected even when the test
    // is started from its own folder, so equal entries must not be merged.
    expected.push_back(exe_dir);
    expected.push_back(fs::current_path());
    EXPECT_EQ(got, expected) << c.name;
  }
}

TEST(ScratchCandidates, TemporaryFolderThatIsNotUtf8IsLeftOut) {
  FixtureRoot parent;
  const fs::path odd = parent.path() / "t\xe9mp";  // Latin-1, not UTF-8
  // The folder has to exist, because temp_directory_path() reports an error for a path that is not
  // a directory. The candidate is then left out for its name alone.
  fs::create_directories(odd);
  hv::testing::ScopedEnv tmpdir("TMPDIR", odd.string());
  // Makes sure that the changed TMPDIR took effect; otherwise the checks below would pass without
  // testing anything.
  ASSERT_EQ(fs::temp_directory_path(), odd);
  const std::vector<fs::path> got = scratch_candidates(fake_env({}));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "/var/tmp");
  EXPECT_EQ(std::count(got.begin(), got.end(), odd), 0);
}

// The second check accepts every folder, so the free-space figure alone decides the choice.
ScratchChecks checks_with_space(std::function<std::optional<uint64_t>(const fs::path&)> space) {
  return {std::move(space), [](const fs::path&) { return true; }};
}

TEST(SelectScratchDir, FreeSpaceRuleBoundary) {
  constexpr uint64_t kNineGiB = 9'663'676'416;
  FixtureRoot a, b;
  // The second folder is given exactly 9 GiB in every case, so it is the one chosen whenever the
  // first is passed over.
  const std::vector<fs::path> candidates = {a.path(), b.path()};
  struct Case {
    const char* name;
    std::optional<uint64_t> first_volume;
    fs::path chosen;
  };
  const Case cases[] = {
      {"exactly 9 GiB qualifies", kNineGiB, a.path()},
      {"one byte less is skipped", kNineGiB - 1, b.path()},
      {"no volume found is skipped", std::nullopt, b.path()},
  };
  for (const Case& c : cases) {
    auto checks = checks_with_space([&](const fs::path& p) -> std::optional<uint64_t> {
      return p == a.path() ? c.first_volume : std::optional<uint64_t>(kNineGiB);
    });
    EXPECT_EQ(select_scratch_dir(candidates, kNineGiB, checks), c.chosen) << c.name;
  }
  // The standard rule is the default of the configuration.
  EXPECT_EQ(DiskConfig{}.min_free_bytes, kNineGiB);
}

TEST(SelectScratchDir, NoCandidateQualifies) {
  FixtureRoot a;
  const std::vector<fs::path> candidates = {a.path() / "missing", a.path()};
  // Every folder reports 10 bytes, even the missing one, and the rule below asks for 11. An empty
  // list gives no folder either, even with a minimum of 0.
  auto none = checks_with_space([](const fs::path&) { return std::optional<uint64_t>(10); });
  EXPECT_FALSE(select_scratch_dir(candidates, 11, none));
  EXPECT_FALSE(select_scratch_dir({}, 0, none));
}

// Each case makes one unusable folder; the real checks must pass over it to
// the good folder after it, and leave nothing behind in either.
TEST(SelectScratchDir, UnusableCandidatesAreSkipped) {
  FixtureRoot root;
  const fs::path good = root.path() / "good";
  fs::create_directories(good);
  // Decides how the read-only case is built and whether the cases that need a mount can run at
  // all.
  const bool root_user = ::geteuid() == 0;

  struct Case {
    const char* name;
    // Returns the bad folder, or an empty path with the reason to skip in `why`.
    std::function<fs::path(std::string& why)> make;
  };
  // Declared after root and therefore destroyed before it: the file systems are detached before
  // the fixture folder they sit in goes away. Keeping them here also leaves each one mounted while
  // its case is checked.
  std::vector<std::unique_ptr<ScopedMount>> mounts;
  auto mount = [&](const char* dir, const char* type, const char* options, unsigned long flags,
                   std::string& why) -> fs::path {
    if (!root_user) {
      why = "mounting needs root";
      return {};
    }
    // If mounting fails, m goes out of scope at the return below with nothing to detach.
    auto m = std::make_unique<ScopedMount>(root.path() / dir, type, options, flags);
    if (!m->mounted()) {
      why = std::string("cannot mount ") + type + ": " + m->error();
      return {};
    }
    // Copied before the move, since m is null afterwards.
    fs::path p = m->path();
    mounts.push_back(std::move(m));
    return p;
  };
  const Case cases[] = {
      {"missing", [&](std::string&) { return root.path() / "missing"; }},
      {"a file",
       [&](std::string&) {
         root.write("plain-file", "x");
         return root.path() / "plain-file";
       }},
      {"read-only",
       [&](std::string& why) -> fs::path {
         if (!root_user) {
           // Permission bits stop an ordinary user; root needs a read-only mount.
           fs::create_directories(root.path() / "ro");
           ::chmod((root.path() / "ro").c_str(), 0555);
           return root.path() / "ro";
         }
         // The 4 MiB size is above the 1 MiB minimum used below, so lack of room is not what rules
         // this folder out.
         return mount("ro-mount", "tmpfs", "size=4m", MS_RDONLY, why);
       }},
      {"volume without room",
       [&](std::string& why) { return mount("small-volume", "tmpfs", "size=512k", 0, why); }},
      {"refuses cache-bypassing I/O", [&](std::string& why) { return mount("ramfs", "ramfs", "", 0, why); }},
  };
  for (const Case& c : cases) {
    std::string why;
    fs::path bad = c.make(why);
    // Skips one case only and says so in the output. GTEST_SKIP would end the whole test and lose
    // the cases after it.
    if (bad.empty()) {
      std::cout << "[ SKIPPED  ] case " << c.name << ": " << why << "\n";
      continue;
    }
    const std::vector<fs::path> candidates = {bad, good};
    // The minimum is 1 MiB, which the 512 KiB volume cannot meet. The good folder comes second, so
    // it is the answer only if the bad one was really turned down.
    EXPECT_EQ(select_scratch_dir(candidates, 1 << 20, system_scratch_checks()), good) << c.name;
    // The missing folder and the plain file cannot be listed; directory_iterator would throw on
    // them.
    if (fs::is_directory(bad)) {
      EXPECT_TRUE(folder_entries(bad).empty()) << c.name;
    }
  }
  // Checked once after the loop, which also covers files left by any earlier case.
  EXPECT_TRUE(folder_entries(good).empty());
}

TEST(ProbeScratchDir, ReportsTheReason) {
  FixtureRoot root;
  EXPECT_TRUE(probe_scratch_dir(root.path()));
  // A successful probe must clean up after itself as well.
  EXPECT_TRUE(folder_entries(root.path()).empty());
  auto missing = probe_scratch_dir(root.path() / "missing");
  // Stops here if the probe succeeded, because error() may only be read from a failed result.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// Each file of a run has a name of its own: on Windows a name can outlive
// its handle for a while (a scanner still holding the file), and a second
// file under it is refused.
TEST(ScratchNames, CarryTheProcessIdAndNeverRepeat) {
  const std::string pid = std::to_string(::getpid());
  const std::pair<std::string, std::string> names[] = {
      {write_probe_name(), ".hv-write-probe-" + pid},
      {direct_probe_name(), ".hv-direct-probe-" + pid},
      {burst_file_name(), "zembrik-holvane-" + pid + ".bin"},
      {random_file_name(), "zembrik-holvane-random-" + pid + ".bin"},
      {sequential_file_name(), "zembrik-holvane-seq-" + pid + ".bin"},
  };
  std::set<std::string> seen;
  for (const auto& [name, expected] : names) {
    EXPECT_EQ(name, expected);
    // insert() reports false for a name already in the set, so two kinds of file sharing one name
    // would fail here even if both matched the table.
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

}  // namespace
}  // namespace hv
