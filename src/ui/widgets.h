#pragma once
// The window's drawing pieces on top of the toolkit: styled texts, framed
// cards, section headings, result rows, metric tiles in wrapping rows and
// buttons. Sizes are in points; `Painter` turns them into pixels. Texts wrap
// at the toolkit's current wrap position: the panel's edge, or a card's.

#include <imgui.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/palette.h"
#include "ui/results.h"
#include "ui/theme.h"

namespace hv {

struct Painter {
  const WindowFonts& fonts;
  float scale = 1;

  float px(float points) const { return points * scale; }

  // Text width and height in pixels, without wrapping.
  float text_width(TextStyle style, std::string_view text) const;
  float line_height(TextStyle style) const;

  void text(TextStyle style, Role role, std::string_view text) const;
  // Two texts side by side, centred on each other's height.
  void text_pair(TextStyle first_style, Role first_role, std::string_view first, TextStyle second_style,
                 Role second_role, std::string_view second) const;
  // Vertical space on top of the usual spacing between items.
  void space(float points) const;

  void section_heading(std::string_view text, float width_px) const;
  // The delta, when not empty, follows the value in its own colour. The
  // label is centred in a cell of the results block's width, or of
  // `label_cell_px` when given (for lists whose labels are longer).
  void result_row(std::string_view label, std::string_view value, std::string_view delta = {},
                  Role delta_role = Role::Muted, float label_cell_px = 0) const;
  // A label cell wide enough for each of `labels`, and never narrower than
  // the results block's.
  template <typename Labels>
  float label_cell_for(const Labels& labels) const {
    float widest = 0;
    for (std::string_view l : labels) widest = std::max(widest, text_width(TextStyle::RowLabel, l));
    return std::max(px(kResultLabelCell), widest + px(8));
  }
  static constexpr float kResultLabelCell = 156;
  void tile_row(const std::vector<result_item::Tile>& tiles, float width_px) const;
  // A row of label and value that wraps onto further lines, the value
  // flowing on from the end of the label.
  void wrapping_pair(std::string_view label, std::string_view value, float width_px) const;
  // Returns true when clicked while enabled.
  bool action_button(std::string_view text, bool enabled, bool primary) const;
};

struct CardStyle {
  Role fill = Role::CardFill;
  float radius = 10;
  float left = 16, right = 16, top = 12, bottom = 12;
};

inline constexpr CardStyle kFactsCard{Role::CardFill, 10, 16, 16, 12, 12};
inline constexpr CardStyle kTaskLogCard{Role::LogFill, 10, 14, 14, 11, 11};
inline constexpr CardStyle kDisclosureCard{Role::CardFill, 10, 16, 16, 13, 13};
inline constexpr CardStyle kTileCard{Role::CardFill, 8, 13, 13, 8, 8};

// A framed area as wide as `width_px`, as tall as what is drawn between
// construction and destruction. The frame is drawn behind the content once
// its height is known.
class Card {
 public:
  Card(const Painter& painter, const CardStyle& style, float width_px);
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  float inner_width() const { return inner_width_; }

 private:
  const Painter& painter_;
  CardStyle style_;
  float width_;
  float inner_width_;
  ImVec2 start_;
  ImDrawList* draw_list_;
  ImDrawListSplitter splitter_;
};

}  // namespace hv
