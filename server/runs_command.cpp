#include "server/runs_command.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>

#include "server/browse_store.h"
#include "server/service.h"
#include "server/store.h"

namespace hv::server {

const char* const kRunsHelp =
    "Usage:\n"
    "  zembrik-results runs list [--unverified] --database URL\n"
    "  zembrik-results runs hide ID --database URL\n"
    "  zembrik-results runs approve ID --database URL\n"
    "  zembrik-results runs delete ID --database URL\n"
    "  zembrik-results runs hide-key NAME --database URL\n"
    "\n"
    "list     every stored run, oldest first: id, time received, test set, machine id,\n"
    "         the key that signed it, \"hidden\" for a hidden run and \"unverified:\" with\n"
    "         the reason for a run held back from the rankings; --unverified lists those only\n"
    "hide     takes the run out of the rankings; its page and document answer 410\n"
    "approve  ranks an unverified run as any other (when it is its machine's latest)\n"
    "delete   removes the run, its ranked figures and its seed for good\n"
    "hide-key hides every visible run signed with the key of that name\n"
    "\n"
    "--database URL is the server's own: sqlite:PATH or postgresql://USER@HOST/DB.\n"
    "Exit status 0 when done, 1 when there is no such run or the database fails,\n"
    "2 for a malformed command line.\n";

namespace {

struct RunsCommand {
  std::string action;
  std::string id;  // or the key name of hide-key
  std::string database;
  bool unverified_only = false;
};

std::expected<RunsCommand, std::string> parse(const std::vector<std::string>& args) {
  RunsCommand c;
  std::vector<std::string> words;
  std::optional<std::string> database;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--database") {
      if (database) return std::unexpected("--database is given twice");
      if (i + 1 == args.size()) return std::unexpected("--database needs a value");
      database = args[++i];
    } else if (args[i] == "--unverified") {
      c.unverified_only = true;
    } else if (args[i].starts_with("-")) {
      return std::unexpected(fmt::format("unknown option {}", args[i]));
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.empty()) return std::unexpected("runs needs an action: list, hide ID, approve ID, delete ID or hide-key NAME");
  c.action = words[0];
  const bool takes_id = c.action == "hide" || c.action == "delete" || c.action == "approve" || c.action == "hide-key";
  if (!takes_id && c.action != "list") return std::unexpected(fmt::format("unknown action `{}`", c.action));
  if (words.size() != (takes_id ? 2u : 1u)) {
    return std::unexpected(takes_id ? fmt::format("runs {} takes one {}", c.action,
                                                  c.action == "hide-key" ? "key name" : "run id")
                                    : std::string("runs list takes no run id"));
  }
  if (c.unverified_only && c.action != "list") return std::unexpected("--unverified goes with runs list only");
  if (takes_id) {
    c.id = words[1];
    // Key names have the form of run ids, so the one check serves both.
    if (!is_run_id(c.id)) {
      return std::unexpected(fmt::format("`{}` is not a {}", c.id, c.action == "hide-key" ? "key name" : "run id"));
    }
  }
  if (!database) return std::unexpected("--database is required");
  c.database = *database;
  return c;
}

// The actions that are rules of the rankings rather than of one store.
int change_by_rules(Store& store, const RunsCommand& command) {
  const bool approve = command.action == "approve";
  RunChange changed = RunChange::Done;
  uint64_t hidden = 0;
  auto done = store.write_with([&](Sql& sql) -> std::expected<void, std::string> {
    if (approve) {
      auto c = browse::approve(sql, command.id);
      if (!c) return std::unexpected(c.error());
      changed = *c;
    } else {
      auto n = browse::hide_signed_with(sql, command.id);
      if (!n) return std::unexpected(n.error());
      hidden = *n;
    }
    return {};
  });
  if (!done) {
    fmt::print(stderr, "zembrik-results runs: {}\n", done.error());
    return 1;
  }
  if (changed == RunChange::NoSuchRun) {
    fmt::print(stderr, "zembrik-results runs: no stored run has the id {}\n", command.id);
    return 1;
  }
  if (approve) fmt::print("run {} approved\n", command.id);
  else fmt::print("{} run{} signed with the key {} hidden\n", hidden, hidden == 1 ? "" : "s", command.id);
  return 0;
}

}  // namespace

int run_runs_command(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "-h" || a == "--help") {
      fmt::print("{}", kRunsHelp);
      return 0;
    }
  }
  auto command = parse(args);
  if (!command) {
    fmt::print(stderr, "zembrik-results runs: {}\n", command.error());
    return 2;
  }
  auto store = open_store(command->database);
  if (!store) {
    fmt::print(stderr, "zembrik-results runs: {}\n", store.error());
    return 1;
  }
  if (command->action == "list") {
    auto runs = (*store)->list_runs();
    if (!runs) {
      fmt::print(stderr, "zembrik-results runs: {}\n", runs.error());
      return 1;
    }
    for (const RunListing& r : *runs) {
      if (command->unverified_only && !r.unverified) continue;
      fmt::print("{}  {}  test {}  machine {}{}{}{}\n", r.id, utc_text(r.received_at), r.test_version, r.machine_id,
                 r.key_name.empty() ? "" : "  key " + r.key_name, r.hidden ? "  hidden" : "",
                 r.unverified ? fmt::format("  unverified: {}", r.unverified_reason) : "");
    }
    return 0;
  }
  if (command->action == "approve" || command->action == "hide-key") return change_by_rules(**store, *command);
  const bool hide = command->action == "hide";
  auto changed = hide ? (*store)->hide_run(command->id) : (*store)->delete_run(command->id);
  if (!changed) {
    fmt::print(stderr, "zembrik-results runs: {}\n", changed.error());
    return 1;
  }
  if (*changed == RunChange::NoSuchRun) {
    fmt::print(stderr, "zembrik-results runs: no stored run has the id {}\n", command->id);
    return 1;
  }
  fmt::print("run {} {}\n", command->id, hide ? "hidden" : "deleted");
  return 0;
}

}  // namespace hv::server
