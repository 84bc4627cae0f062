// The browsing pages and documents of the results service: each reads its
// query parameters within their bounds, reads the store in one snapshot and
// hands the records to a pure page or document function.

#include <fmt/format.h>

#include <charconv>

#include "core/diagnostics.h"
#include "core/json.h"
#include "core/utf8.h"
#include "server/browse_pages.h"
#include "server/browse_store.h"
#include "server/model_names.h"
#include "server/run_page.h"
#include "server/service.h"

namespace hv::server {
namespace {

constexpr size_t kRunsPerPage = 20;
constexpr size_t kModelsPerPage = 20;
constexpr size_t kLeadersPerPage = 50;
constexpr size_t kSearchBytes = 100;
constexpr size_t kSearchWords = 8;
// Deep pages of a search or leaderboard are read by offset; this bounds
// the rows skipped.
constexpr size_t kLastPage = 200;

enum class Form { Html, Json };

Reply failure(Form form, int status, std::string_view title, std::string_view text) {
  if (form == Form::Json) {
    return {status, "application/json", to_compact_json(Json::object().add("error", Json::string(text)))};
  }
  return {status, "text/html; charset=utf-8", render_message_page(title, text)};
}

// A store that failed, told apart as the other pages tell it: busy, full
// or unavailable.
Reply unavailable(Form form, std::string_view error) {
  diagnostic(fmt::format("[results] browse: {}", error));
  const StoreFault fault = store_fault(error);
  Reply reply = fault == StoreFault::Full ? failure(form, 507, "Try again later", "The results store is full.")
                : fault == StoreFault::Busy
                    ? failure(form, 503, "Try again in a minute", "The results store is busy.")
                    : failure(form, 503, "Try again in a minute", "The results store is not available.");
  reply.store_fault = fault == StoreFault::Full ? "full" : fault == StoreFault::Busy ? "busy" : "unavailable";
  return reply;
}

Reply bad_request(Form form, std::string_view text) { return failure(form, 400, "Bad request", text); }

std::optional<std::string_view> param(const ResultsService::Query& query, std::string_view name) {
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return std::nullopt;
}

// A positive whole number no larger than `most`; nothing for a missing one
// gives `fallback`.
std::expected<size_t, std::string> number_param(const ResultsService::Query& query, std::string_view name,
                                                size_t fallback, size_t most) {
  const auto text = param(query, name);
  if (!text) return fallback;
  size_t v = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || end != text->data() + text->size() || v < 1 || v > most) {
    return std::unexpected(fmt::format("`{}` must be a whole number from 1 to {}", name, most));
  }
  return v;
}

std::expected<std::optional<std::string>, std::string> run_param(const ResultsService::Query& query,
                                                                 std::string_view name) {
  const auto text = param(query, name);
  if (!text) return std::nullopt;
  if (!is_run_id(*text)) return std::unexpected(fmt::format("`{}` must be the id of a run", name));
  return std::string(*text);
}

// A text a person typed: bounded, UTF-8, no control characters.
bool is_typed_text(std::string_view text, size_t most) {
  if (text.size() > most || !is_valid_utf8(text)) return false;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// The model a page is about: the name in the address in its normal form.
std::expected<std::pair<ModelKind, std::string>, std::string> model_of(std::string_view kind, std::string_view name) {
  const std::optional<ModelKind> k = kind_of_path(kind);
  if (!k) return std::unexpected("there is nothing at this address");
  if (!is_typed_text(name, 2 * kModelNameBytes)) return std::unexpected("that is not the name of a model");
  std::string normal = normalise_model_name(name);
  if (normal.empty()) return std::unexpected("that is not the name of a model");
  return std::pair(*k, std::move(normal));
}

Reply html(std::string body) { return {200, "text/html; charset=utf-8", std::move(body)}; }
Reply json(const Json& body) { return {200, "application/json", to_compact_json(body)}; }

}  // namespace

Reply ResultsService::front_page(const Query& query) { return front(query, false); }

Reply ResultsService::runs_document(const Query& query) { return front(query, true); }

Reply ResultsService::front(const Query& query, bool as_json) {
  const Form form = as_json ? Form::Json : Form::Html;
  auto before = run_param(query, "before");
  if (!before) return bad_request(form, before.error());
  auto limit =
      as_json ? number_param(query, "limit", kRunsPerPage, 100) : std::expected<size_t, std::string>(kRunsPerPage);
  if (!limit) return bad_request(form, limit.error());
  browse::RunQuery q{.before = *before, .model = std::nullopt, .limit = *limit + 1};
  for (ModelKind kind : {ModelKind::Cpu, ModelKind::Gpu}) {
    const auto name = as_json ? param(query, kind_path(kind)) : std::nullopt;
    if (!name) continue;
    auto model = model_of(kind_path(kind), *name);
    if (!model) return bad_request(form, model.error());
    q.model = *model;
  }
  FrontPage page;
  auto read = store_.read_with([&](Sql& sql) -> std::expected<void, std::string> {
    auto rows = browse::runs(sql, q);
    if (!rows) return std::unexpected(rows.error());
    page.runs = std::move(*rows);
    return {};
  });
  if (!read) return unavailable(form, read.error());
  if (page.runs.size() > *limit) {
    page.runs.resize(*limit);
    page.older = page.runs.back().id;
  }
  return as_json ? json(runs_json(page)) : html(render_front_page(page));
}

Reply ResultsService::search_page(const Query& query) {
  const std::string_view text = param(query, "q").value_or("");
  if (!is_typed_text(text, kSearchBytes)) {
    return bad_request(Form::Html, fmt::format("A search is at most {} characters of text.", kSearchBytes));
  }
  auto page_number = number_param(query, "page", 1, kLastPage);
  if (!page_number) return bad_request(Form::Html, page_number.error());
  SearchPage page{.query = std::string(text), .models = {}, .page = *page_number, .more = false};
  const std::vector<std::string> words = search_words(text, kSearchWords);
  auto read = store_.read_with([&](Sql& sql) -> std::expected<void, std::string> {
    auto models = browse::search(sql, words, (page.page - 1) * kModelsPerPage, kModelsPerPage + 1);
    if (!models) return std::unexpected(models.error());
    page.models = std::move(*models);
    return {};
  });
  if (!read) return unavailable(Form::Html, read.error());
  if (page.models.size() > kModelsPerPage) {
    page.models.resize(kModelsPerPage);
    page.more = true;
  }
  return html(render_search_page(page));
}

Reply ResultsService::model_page(std::string_view kind, std::string_view name, const Query& query) {
  return model(kind, name, query, false);
}

Reply ResultsService::model_document(std::string_view kind, std::string_view name) {
  return model(kind, name, {}, true);
}

Reply ResultsService::model(std::string_view kind, std::string_view name, const Query& query, bool as_json) {
  const Form form = as_json ? Form::Json : Form::Html;
  auto which = model_of(kind, name);
  if (!which) return failure(form, 404, "Not found", which.error());
  auto viewer = run_param(query, "run");
  if (!viewer) return bad_request(form, viewer.error());
  std::optional<browse::ModelPage> found;
  ModelView view;
  view.viewer_run = *viewer;
  auto read = store_.read_with([&](Sql& sql) -> std::expected<void, std::string> {
    auto m = browse::model_page(sql, which->first, which->second);
    if (!m) return std::unexpected(m.error());
    found = std::move(*m);
    if (!found) return {};
    auto latest = browse::runs(sql, {.before = std::nullopt, .model = *which, .limit = kRunsPerPage});
    if (!latest) return std::unexpected(latest.error());
    view.latest = std::move(*latest);
    for (const browse::Distribution& d : found->figures) {
      if (!view.viewer_run) break;
      auto mine = browse::run_score(sql, *view.viewer_run, d.score);
      if (!mine) return std::unexpected(mine.error());
      if (*mine) view.viewer_scores.emplace_back(d.score, **mine);
    }
    return {};
  });
  if (!read) return unavailable(form, read.error());
  if (!found) {
    return failure(form, 404, "Model not found",
                   fmt::format("No ranked machine has the {} {}.", kind_word(which->first), which->second));
  }
  if (as_json) return json(model_json(*found, view.latest));
  view.model = std::move(*found);
  return html(render_model_page(view));
}

Reply ResultsService::top_page(std::string_view figure, const Query& query) { return top(figure, query, false); }

Reply ResultsService::top_document(std::string_view figure, const Query& query) { return top(figure, query, true); }

Reply ResultsService::top(std::string_view figure, const Query& query, bool as_json) {
  const Form form = as_json ? Form::Json : Form::Html;
  const ModelFigure* f = find_model_figure(figure);
  if (!f) {
    std::string known;
    for (const ModelFigure& m : model_figures()) known += fmt::format("{}{}", known.empty() ? "" : ", ", m.score);
    return failure(form, 404, "No such leaderboard", fmt::format("There is a leaderboard for each of {}.", known));
  }
  auto page_number = number_param(query, "page", 1, kLastPage);
  if (!page_number) return bad_request(form, page_number.error());
  TopPage page{.figure = f,
               .rows = {},
               .page = *page_number,
               .more = false,
               .first_rank = (*page_number - 1) * kLeadersPerPage + 1};
  auto read = store_.read_with([&](Sql& sql) -> std::expected<void, std::string> {
    auto rows = browse::leaderboard(sql, f->score, page.first_rank - 1, kLeadersPerPage + 1);
    if (!rows) return std::unexpected(rows.error());
    page.rows = std::move(*rows);
    return {};
  });
  if (!read) return unavailable(form, read.error());
  if (page.rows.size() > kLeadersPerPage) {
    page.rows.resize(kLeadersPerPage);
    page.more = true;
  }
  return as_json ? json(top_json(page)) : html(render_top_page(page));
}

}  // namespace hv::server
