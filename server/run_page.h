#pragma once
// The public page of one stored run: one self-contained HTML document (its
// style and charts inline, nothing fetched from elsewhere) that groups the
// figures as the window does and adds what the window leaves out.

#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.h"
#include "server/store.h"

namespace hv::server {

// Another run of the same machine, as the run page links to it.
struct OtherRun {
  std::string id;
  std::string received_at;
  bool older = false;  // received before the page's run: the old side of the pair
};

struct RunPage {
  std::string id;
  std::string received_at;  // as the receipt gave it
  const JsonNode& document;  // the stored upload
  std::vector<Standing> standings;
  // The other runs of the same machine, newest first, and whether the test
  // set has other machines whose median this one can be set against.
  std::vector<OtherRun> machine_runs = {};
  bool median_link = false;
  // Why the run is held back from the rankings; empty for a ranked run.
  std::string unverified_reason = {};
  // The run's processor and GPU models as the results pages name them;
  // empty when there is none.
  std::string cpu_model = {};
  std::string gpu_model = {};
};

std::string render_run_page(const RunPage& page);

// The style sheet of the results pages, in the window's palette.
const std::string& results_page_style();

// A page with a title and one sentence, for a missing or unreadable run.
std::string render_message_page(std::string_view title, std::string_view text);

// Standings count machines, each by its ranked run, the page's run standing
// for its own: "ahead of 73% of 119 other machines". Ties count half, so a
// run equal to every other sits at 50%.
// Up to this many other machines a standing counts them; past it, a percentage.
inline constexpr uint64_t kCountedStandings = 20;

// "the only machine of test set 4 so far", "ahead of 3 of 4 other machines",
// "ahead of 85% of 1203 other machines".
std::string standing_text(const Standing& s, std::string_view test_version);

}  // namespace hv::server
