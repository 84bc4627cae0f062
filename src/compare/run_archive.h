#pragma once
// The kept runs: one run document per finished run in a folder of the user's
// (platform/kept_files.h), named by the run's UTC end time and the test
// version, "20261215T154700.123Z-v4.json", so that names sort in time order.
// Other files in the folder are passed over with a message and never changed.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/comparison.h"
#include "compare/run_figures.h"

namespace hv {

// Larger files are not run documents and are not read whole.
inline constexpr size_t kRunDocumentByteLimit = 16u << 20;

std::string kept_run_name(std::chrono::system_clock::time_point end, std::string_view test_version);

// When a run ended: the UTC time a kept run's name carries, else the file's
// modification time; nothing when neither can be read.
std::optional<std::chrono::system_clock::time_point> run_file_time(const std::filesystem::path& path);

// The test version a kept run's name carries; nothing for any other name.
std::optional<std::string> kept_run_version(std::string_view file_name);

// Writes the document under its name; a taken name (two runs ending in the
// same millisecond) gets "-2", "-3", ... before ".json". Returns the path, or
// one line saying why the run could not be kept.
std::expected<std::filesystem::path, std::string> keep_run(
    const std::filesystem::path& folder, std::chrono::system_clock::time_point end, std::string_view test_version,
    std::string_view document, const std::function<void()>& before_naming = {});

// Stability tests are kept in the same folder as
// "stability-20261215T154700.123Z.json"; the run readers pass over them.
inline constexpr std::string_view kStabilityTestPrefix = "stability-";

// The same for a stability test's document.
std::expected<std::filesystem::path, std::string> keep_stability_test(
    const std::filesystem::path& folder, std::chrono::system_clock::time_point end, std::string_view document,
    const std::function<void()>& before_naming = {});

struct KeptRun {
  std::filesystem::path path;
  std::string name;  // the file name
  std::optional<std::string> test_version;
  RunFigures figures;

  ComparedRun as_compared() const { return {figures, name, test_version}; }
};

struct KeptRuns {
  std::vector<KeptRun> runs;          // oldest first
  std::vector<std::string> messages;  // one per file passed over
};

// Every run document of the folder (a missing folder holds none). Hidden
// files, among them a writer's temporary names, and stability tests are
// passed over silently.
KeptRuns list_kept_runs(const std::filesystem::path& folder);

// Reads a file given by the user: at most kRunDocumentByteLimit bytes, then
// the run document. The message names the file.
std::expected<RunFigures, std::string> read_run_file(const std::filesystem::path& path);

// The newest kept run of the same machine and test version as `current`,
// other than the file `except` (the run just kept); nullptr when none.
const KeptRun* previous_run(const KeptRuns& kept, const MachineLabel& current, std::string_view test_version,
                            const std::filesystem::path& except = {});

}  // namespace hv
