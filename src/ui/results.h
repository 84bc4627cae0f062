#pragma once
// The results block of a finished run, as a list of items from top to bottom.
// The drawing code walks the list; every text, row and tile is decided here.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compare/comparison.h"
#include "core/run_report.h"
#include "core/palette.h"

namespace hv {

namespace result_item {
// Vertical space in points, on top of the usual spacing between items.
struct Space {
  float points = 0;
  friend bool operator==(const Space&, const Space&) = default;
};
// Caption in the section-heading style with a rule under it.
struct Heading {
  std::string text;
  friend bool operator==(const Heading&, const Heading&) = default;
};
// Label in a fixed-width cell, then the value, then its change against the
// previous run when there is one.
struct Row {
  std::string label;
  std::string value;
  std::string delta;
  Role delta_role = Role::Muted;
  friend bool operator==(const Row&, const Row&) = default;
};
struct Tile {
  std::string caption;
  std::string value;
  Role value_role = Role::Text;
  std::string delta;  // a third line, as in Row
  Role delta_role = Role::Muted;
  friend bool operator==(const Tile&, const Tile&) = default;
};
// Tiles side by side, wrapping onto further lines when the window is narrow.
struct Tiles {
  std::vector<Tile> tiles;
  friend bool operator==(const Tiles&, const Tiles&) = default;
};
// A 15-point line in the text colour.
struct Line {
  std::string text;
  friend bool operator==(const Line&, const Line&) = default;
};
// A 13.5-point muted note, wrapped to the width.
struct Note {
  std::string text;
  friend bool operator==(const Note&, const Note&) = default;
};
}  // namespace result_item

using ResultItem = std::variant<result_item::Space, result_item::Heading, result_item::Row, result_item::Tiles,
                                result_item::Line, result_item::Note>;

// `system_temp_dir` decides whether the disk note is shown. With
// `against_previous`, the comparison of this run with the previous kept run,
// rows and tiles carry their figure's change: coloured when better or worse,
// muted when within noise, none when not comparable.
// `no_vulkan`: no Vulkan device answered (core/no_vulkan.h); the sections
// that needed one say so once each.
std::vector<ResultItem> results_block(const RunReport& report, std::string_view system_temp_dir,
                                      const Comparison* against_previous = nullptr, bool no_vulkan = false);

// The delta text and colour of one compared figure; empty when not comparable.
struct DeltaText {
  std::string text;
  Role role = Role::Muted;
};
// "+2.5% better", "-0.3% within noise (±24 %)".
DeltaText delta_text(const ComparedFigure& f);

// A noise band beside its verdict: "±24 %", "±2.5 %".
std::string band_text(double band_percent);

}  // namespace hv
