/*
 * Turns the words after `runs` into one checked request, opens the store it names, and lists,
 * hides or deletes runs there. parse() settles what can be judged without a database, so a
 * malformed line ends with status 2 before open_store() is called. After that a failure is either
 * an error text from the store or NoSuchRun for an unknown id; both go to stderr and end with
 * status 1.
 */
#include "server/runs_command.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>

#include "server/service.h"
#include "server/store.h"

namespace hv::server {

const char* const kRunsHelp =
    "Usage:\n"
    "  zembrik-results runs list --database URL\n"
    "  zembrik-results runs hide ID --database URL\n"
    "  zembrik-results runs delete ID --database URL\n"
    "\n"
    "list     every stored run, oldest first: id, time received, test set, machine id,\n"
    "         and \"hidden\" for a hidden run\n"
    "hide     takes the run out of the rankings; its page and document answer 410\n"
    "delete   removes the run, its ranked figures and its seed for good\n"
    "\n"
    "--database URL is the server's own: sqlite:PATH or postgresql://USER@HOST/DB.\n"
    "Exit status 0 when done, 1 when there is no such run or the database fails,\n"
    "2 for a malformed command line.\n";

namespace {

// `id` stays empty for `list`; for `hide` and `delete` it has passed is_run_id().
struct RunsCommand {
  std::string action;
  std::string id;
  std::string database;
};

// Options and words may be mixed: `--database URL hide ID` reads the same as `hide ID --database
// URL`. Words are judged after the loop, so a bad option is reported ahead of a bad action.
std::expected<RunsCommand, std::string> parse(const std::vector<std::string>& args) {
  RunsCommand c;
  std::vector<std::string> words;
  std::optional<std::string> database;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--database") {
      if (database) return std::unexpected("--database is given twice");
      if (i + 1 == args.size()) return std::unexpected("--database needs a value");
      // Takes the next argument as it is, even one that starts with '-', and moves past it so that
      // it is not read again as a word.
      database = args[++i];
    } else if (args[i].starts_with("-")) {
      return std::unexpected(fmt::format("unknown option {}", args[i]));
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.empty()) return std::unexpected("runs needs an action: list, hide ID or delete ID");
  c.action = words[0];
  const bool takes_id = c.action == "hide" || c.action == "delete";
  if (!takes_id && c.action != "list") return std::unexpected(fmt::format("unknown action `{}`", c.action));
  // The action itself counts as a word: `hide ID` makes two, `list` makes one.
  if (words.size() != (takes_id ? 2u : 1u)) {
    return std::unexpected(takes_id ? fmt::format("runs {} takes one run id", c.action)
                                    : std::string("runs list takes no run id"));
  }
  if (takes_id) {
    c.id = words[1];
    // Caught here, a malformed id gives status 2; a well-formed id that is not stored gives 1
    // later.
    if (!is_run_id(c.id)) return std::unexpected(fmt::format("`{}` is not a run id", c.id));
  }
  if (!database) return std::unexpected("--database is required");
  c.database = *database;
  return c;
}

}  // namespace

int run_runs_command(const std::vector<std::string>& args) {
  // Looked for ahead of parse(), so help is printed with status 0 even when the rest of the line
  // is malformed.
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
      fmt::print("{}  {}  test {}  machine {}{}\n", r.id, utc_text(r.received_at), r.test_version, r.machine_id,
                 r.hidden ? "  hidden" : "");
    }
    return 0;
  }
  const bool hide = command->action == "hide";
  // parse() let through three actions and `list` has returned, so what is not `hide` is `delete`.
  auto changed = hide ? (*store)->hide_run(command->id) : (*store)->delete_run(command->id);
  if (!changed) {
    fmt::print(stderr, "zembrik-results runs: {}\n", changed.error());
    return 1;
  }
  // The database worked but had no such run, which the store reports as a value and not as an
  // error.
  if (*changed == RunChange::NoSuchRun) {
    fmt::print(stderr, "zembrik-results runs: no stored run has the id {}\n", command->id);
    return 1;
  }
  fmt::print("run {} {}\n", command->id, hide ? "hidden" : "deleted");
  return 0;
}

}  // namespace hv::server
