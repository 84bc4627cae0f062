#include "compare/run_archive.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "core/utf8.h"
#include "platform/kept_files.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

std::string name_with_suffix(std::string_view base, int n) {
  return n == 1 ? fmt::format("{}.json", base) : fmt::format("{}-{}.json", base, n);
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "20261215T154700.123Z"
std::string kept_stamp(std::chrono::system_clock::time_point end) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(end);
  const auto seconds = std::chrono::floor<std::chrono::seconds>(ms);
  const long long millis = (ms - seconds).count();
  // In UTC whatever the process's time zone: the formatter reads a time
  // point in local time.
  const std::tm utc = fmt::gmtime(std::chrono::system_clock::to_time_t(seconds));
  return fmt::format("{:%Y%m%dT%H%M%S}.{:03}Z", utc, millis);
}

// The name without its ".json".
std::string kept_run_stem(std::chrono::system_clock::time_point end, std::string_view test_version) {
  return fmt::format("{}-v{}", kept_stamp(end), test_version);
}

}  // namespace

std::string kept_run_name(std::chrono::system_clock::time_point end, std::string_view test_version) {
  return kept_run_stem(end, test_version) + ".json";
}

std::optional<std::string> kept_run_version(std::string_view name) {
  // 20261215T154700.123Z-v4.json or ...-v4-2.json
  constexpr size_t kStamp = 20;  // "20261215T154700.123Z"
  // The shortest name that passes is the 20-character stamp, "-v", one digit and ".json", 28
  // characters, so the fixed positions read below are in range.
  if (name.size() < kStamp + 8 || !name.ends_with(".json") || name.substr(kStamp - 1, 3) != "Z-v") {
    return std::nullopt;
  }
  if (!all_digits(name.substr(0, 8)) || name[8] != 'T' || !all_digits(name.substr(9, 6)) || name[15] != '.' ||
      !all_digits(name.substr(16, 3))) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(kStamp + 2);
  rest.remove_suffix(5);
  // For "4-2" the version is "4" and the rest must be digits; for "4" there is no dash and substr
  // takes the whole text.
  const size_t dash = rest.find('-');
  const std::string_view version = rest.substr(0, dash);
  if (!all_digits(version)) return std::nullopt;
  if (dash != std::string_view::npos && !all_digits(rest.substr(dash + 1))) return std::nullopt;
  return std::string(version);
}

std::optional<std::chrono::system_clock::time_point> run_file_time(const fs::path& path) {
  const std::string name = utf8_from_path(path.filename());
  if (kept_run_version(name)) {
    // kept_run_version has checked the digits of "20261215T154700.123Z".
    auto digits = [&](size_t at, size_t n) { return std::stoi(name.substr(at, n)); };
    const std::chrono::year_month_day day{std::chrono::year(digits(0, 4)), std::chrono::month(digits(4, 2)),
                                          std::chrono::day(digits(6, 2))};
    if (day.ok()) {
      return std::chrono::sys_days(day) + std::chrono::hours(digits(9, 2)) + std::chrono::minutes(digits(11, 2)) +
             std::chrono::seconds(digits(13, 2)) + std::chrono::milliseconds(digits(16, 3));
    }
  }
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written));
}

namespace {

// `what` names the document in the messages ("this run").
std::expected<fs::path, std::string> keep_under(const fs::path& folder, const std::string& base, std::string_view what,
                                                std::string_view document, const std::function<void()>& before_naming) {
  if (folder.empty()) {
    return std::unexpected(fmt::format(
        "{} was not kept: no folder for kept runs (set HV_RUNS_DIR, or HOME or the user's data folder)", what));
  }
  // A bounded number of tries: more runs ending in one millisecond than this
  // is not a real case.
  for (int n = 1; n <= 100; ++n) {
    const std::string name = name_with_suffix(base, n);
    auto kept = platform::keep_file(folder, name, document, before_naming);
    if (kept) return folder / path_from_utf8(name);
    if (kept.error().kind != platform::KeepError::exists) {
      return std::unexpected(
          fmt::format("{} was not kept: cannot write to {}: {}", what, utf8_from_path(folder), kept.error().message));
    }
  }
  return std::unexpected(fmt::format("{} was not kept: too many runs named {} in {}", what, base,
                                     utf8_from_path(folder)));
}

}  // namespace

std::expected<fs::path, std::string> keep_run(const fs::path& folder, std::chrono::system_clock::time_point end,
                                              std::string_view test_version, std::string_view document,
                                              const std::function<void()>& before_naming) {
  return keep_under(folder, kept_run_stem(end, test_version), "this run", document, before_naming);
}

std::expected<fs::path, std::string> keep_stability_test(const fs::path& folder,
                                                         std::chrono::system_clock::time_point end,
                                                         std::string_view document,
                                                         const std::function<void()>& before_naming) {
  const std::string base = fmt::format("{}{}", kStabilityTestPrefix, kept_stamp(end));
  return keep_under(folder, base, "this stability test", document, before_naming);
}

std::expected<RunFigures, std::string> read_run_file(const fs::path& path) {
  const std::string shown = utf8_from_path(path);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return std::unexpected(fmt::format("{}: no such file", shown));
  if (status.type() == fs::file_type::directory) {
    return std::unexpected(fmt::format("{}: a folder, not a run document", shown));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const std::string why = ec ? ec.message() : std::string("permission denied or not a regular file");
    return std::unexpected(fmt::format("{}: cannot be read ({})", shown, why));
  }
  std::string text(kRunDocumentByteLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::unexpected(fmt::format("{}: cannot be read", shown));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kRunDocumentByteLimit) {
    return std::unexpected(fmt::format("{}: not a run document: larger than {} MiB", shown, kRunDocumentByteLimit >> 20));
  }
  auto figures = read_run_figures(text);
  if (!figures) {
    const std::string& e = figures.error();
    return std::unexpected(e.starts_with("not a run document") ? fmt::format("{}: {}", shown, e)
                                                                : fmt::format("{}: not a run document: {}", shown, e));
  }
  return figures;
}

KeptRuns list_kept_runs(const fs::path& folder) {
  KeptRuns out;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = utf8_from_path(it->path().filename());
    if (name.starts_with(".") || name.starts_with(kStabilityTestPrefix)) continue;
    files.push_back(it->path());
  }
  if (ec && ec != std::errc::no_such_file_or_directory) {
    out.messages.push_back(fmt::format("kept runs in {} cannot be listed: {}", utf8_from_path(folder), ec.message()));
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    const std::string name = utf8_from_path(path.filename());
    std::error_code type_ec;
    if (!fs::is_regular_file(path, type_ec)) {
      out.messages.push_back(fmt::format("skipped {}: not a file", name));
      continue;
    }
    auto figures = read_run_file(path);
    if (!figures) {
      out.messages.push_back("skipped " + figures.error());
      continue;
    }
    out.runs.push_back({path, name, kept_run_version(name), std::move(*figures)});
  }
  return out;
}

const KeptRun* previous_run(const KeptRuns& kept, const MachineLabel& current, std::string_view test_version,
                            const fs::path& except) {
  for (auto it = kept.runs.rbegin(); it != kept.runs.rend(); ++it) {
    // Paths compare by their text, so `except` must be spelled with the same folder as the
    // listing.
    if (!except.empty() && it->path == except) continue;
    // A file whose name carries no version holds nullopt here, which equals no given version, so
    // it is listed but not chosen.
    if (it->test_version != std::optional<std::string>(test_version)) continue;
    // The pointer leads into `kept.runs` and lasts only as long as that vector is left unchanged.
    if (it->figures.machine.same_machine(current)) return &*it;
  }
  return nullptr;
}

}  // namespace hv
