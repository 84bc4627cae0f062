#pragma once
// The pages and documents to browse the stored runs by: pure functions of
// what the store read, so that each is tested against its text. Everything
// that came from a client or a run is escaped where it is written.

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "server/browse_store.h"
#include "server/html.h"

namespace hv::server {

struct FrontPage {
  std::vector<browse::RunRow> runs;  // newest first
  std::optional<std::string> older;  // the id to list older runs before, when there are more
};
std::string render_front_page(const FrontPage& page);

struct SearchPage {
  std::string query;  // as typed, bounded
  std::vector<browse::ModelRow> models;
  size_t page = 1;  // 1-based
  bool more = false;
};
std::string render_search_page(const SearchPage& page);

struct ModelView {
  browse::ModelPage model;
  std::vector<browse::RunRow> latest;
  // The run the page was opened from, and its figures, for the marks.
  std::optional<std::string> viewer_run;
  std::vector<std::pair<std::string, double>> viewer_scores;
};
std::string render_model_page(const ModelView& view);

struct TopPage {
  const ModelFigure* figure = nullptr;
  std::vector<browse::LeaderRow> rows;
  size_t page = 1;
  bool more = false;
  size_t first_rank = 1;
};
std::string render_top_page(const TopPage& page);

// Equal-width bars over the bucket counts (a fixed share of a doubling
// each), at most `max_bars`, the bar holding `marked` marked.
std::vector<HistogramBar> histogram_bars(const std::vector<browse::BucketCount>& buckets, std::optional<double> marked,
                                         size_t max_bars = 24);

// The JSON documents of the same.
Json runs_json(const FrontPage& page);
Json model_json(const browse::ModelPage& model, const std::vector<browse::RunRow>& latest);
Json top_json(const TopPage& page);

}  // namespace hv::server
