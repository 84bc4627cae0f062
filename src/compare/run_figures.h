#pragma once
// A run document read back as the figures a comparison looks at: every
// headline figure of the report and every figure of the extended results,
// each with the direction that counts as better, the kind of measurement it
// comes from and the spread of its own passes where the document carries one.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

enum class Better { higher, lower };

// The kinds of figure that share a noise floor (see noise_floor_percent).
enum class FigureKind { cpu, memory, latency, disk, gpu, fps, model };

struct Figure {
  std::string group;  // report block, such as "CPU" or "Rendered FPS"
  std::string key;    // stable name across runs, such as "cpu.single_rate"
  std::string label;  // such as "CPU single"
  std::string unit;   // such as "Mwork/s"
  Better better = Better::higher;
  FigureKind kind = FigureKind::cpu;
  // Absent when the run could not measure it; `unavailable` then says why.
  std::optional<double> value;
  std::string unavailable;
  // Spread of the figure's passes in this run, in percent; 0 when the
  // document carries none for it.
  double spread_percent = 0;
  // Other programs' share of the processor while this figure's section
  // measured, when the run says it passed the threshold.
  std::optional<double> shared_percent;
  // The run-to-run spread of the figure over the rounds of a sitting
  // (--rounds), in percent, when at least two rounds measured it.
  std::optional<double> round_spread_percent;
};

// The figure whose rounds moved the most, when any figure has a
// run-to-run spread.
const Figure* widest_round_spread(const std::vector<Figure>& figures);

// What tells two machines apart in a comparison, and its one-line form.
struct MachineLabel {
  std::string chip;
  std::string board;
  std::string gpu_name;
  std::string os;
  std::string os_version;
  unsigned long long ram_gb = 0;
  unsigned long long total_cores = 0;

  bool same_machine(const MachineLabel& other) const;
  std::string summary() const;  // "chip / os version / N GB / gpu"
};

struct RunFigures {
  MachineLabel machine;
  std::vector<Figure> figures;
  // The sections a stop cut short: a figure the run lacks there was stopped.
  std::vector<std::string> stopped_sections;
};

// The section of the run that measures a figure, by the name the command
// line and the run document give it ("cpu", "extended", ...).
std::string_view figure_section(const Figure& f);

// Reads a run document as the program writes it. Anything else (a truncated
// text, another JSON document, a member of the wrong type) is refused with a
// message naming what is wrong and where.
std::expected<RunFigures, std::string> read_run_figures(std::string_view text);

// The JSON reader's complaint about `text` as one sentence for the person who
// gave the file: "the file ends in the middle of a text at line 3, column
// 17", "more follows the end of the document at line 1, column 9".
std::string syntax_sentence(std::string_view text, std::string_view parser_message);

}  // namespace hv
