#include "ui/widgets.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "ui/layout.h"

namespace hv {
namespace {

// GetColorU32 also applies the style's global alpha, so shapes put straight on the draw list fade
// together with ordinary widgets.
ImU32 u32(Rgb c) { return ImGui::GetColorU32(to_imgui(c)); }

ImVec2 add(ImVec2 a, float x, float y) { return ImVec2(a.x + x, a.y + y); }

// Blends from a to b, with t between 0 and 1 so that the result fits a byte. Adding 0.5 rounds to
// nearest: a channel of 100 moved 0.15 towards 255 gives 123.75, stored as 123. The subtraction is
// done in int, so moving towards a darker value works too.
Rgb mix(Rgb a, Rgb b, float t) {
  auto m = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(x + (y - x) * t + 0.5f); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

class FontScope {
 public:
  FontScope(const WindowFonts& fonts, TextStyle style) { ImGui::PushFont(fonts.font(style)); }
  ~FontScope() { ImGui::PopFont(); }
};

}  // namespace

// Measures with the named style's font, whichever font is pushed at the time. FontSize was scaled
// when the font was loaded, so px() must not be applied to it again.
float Painter::text_width(TextStyle style, std::string_view text) const {
  ImFont* font = fonts.font(style);
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, -1.0f, text.data(), text.data() + text.size()).x;
}

float Painter::line_height(TextStyle style) const { return fonts.font(style)->FontSize; }

void Painter::text(TextStyle style, Role role, std::string_view text) const {
  FontScope font(fonts, style);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(colour(role)));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void Painter::text_pair(TextStyle first_style, Role first_role, std::string_view first, TextStyle second_style,
                        Role second_role, std::string_view second) const {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float h1 = line_height(first_style), h2 = line_height(second_style);
  const float height = std::max(h1, h2);
  ImGui::SetCursorScreenPos(add(origin, 0, (height - h1) / 2));
  text(first_style, first_role, first);
  const float x2 = text_width(first_style, first) + ImGui::GetStyle().ItemSpacing.x;
  ImGui::SetCursorScreenPos(add(origin, x2, (height - h2) / 2));
  text(second_style, second_role, second);
  // The two texts have each moved the cursor by their own height. Going back and reserving the
  // common height keeps the next item clear of the taller text, whichever side it is on.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(x2 + text_width(second_style, second), height));
}

void Painter::space(float points) const { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px(points)); }

void Painter::section_heading(std::string_view caption, float width_px) const {
  text(TextStyle::SectionHeading, Role::Accent, caption);
  // A strip 4 points high with a one-point rule across its middle.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(add(at, 0, px(2)), add(at, width_px, px(2)), u32(colour(Role::Border)), px(1));
  // Draw list lines do not move the cursor, so the strip has to be reserved separately.
  ImGui::Dummy(ImVec2(width_px, px(4)));
  space(2);
}

void Painter::result_row(std::string_view label, std::string_view value, std::string_view delta, Role delta_role,
                         float label_cell_px) const {
  // The label is centred in a cell of fixed width, so consecutive values line up.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float cell_w = label_cell_px > 0 ? label_cell_px : px(kResultLabelCell), cell_h = px(22);
  const float label_w = text_width(TextStyle::RowLabel, label);
  const float label_h = line_height(TextStyle::RowLabel), value_h = line_height(TextStyle::RowValue);
  const float height = std::max(cell_h, value_h);
  ImGui::SetCursorScreenPos(add(origin, (cell_w - label_w) / 2, (height - label_h) / 2));
  text(TextStyle::RowLabel, Role::Muted, label);
  const float value_x = cell_w + ImGui::GetStyle().ItemSpacing.x;
  ImGui::SetCursorScreenPos(add(origin, value_x, (height - value_h) / 2));
  text(TextStyle::RowValue, Role::Text, value);
  ImVec2 value_end = ImGui::GetItemRectMax();
  if (!delta.empty()) {
    const float delta_h = line_height(TextStyle::TileCaption);
    ImGui::SetCursorScreenPos(ImVec2(value_end.x + px(12), origin.y + (height - delta_h) / 2));
    text(TextStyle::TileCaption, delta_role, delta);
    value_end = ImVec2(ImGui::GetItemRectMax().x, std::max(value_end.y, ImGui::GetItemRectMax().y));
  }
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(value_end.x - origin.x, std::max(height, value_end.y - origin.y)));
}

void Painter::tile_row(const std::vector<result_item::Tile>& tiles, float width_px) const {
  const ImGuiStyle& style = ImGui::GetStyle();
  std::vector<Size> sizes;
  for (const result_item::Tile& t : tiles) {
    // One pixel more than the text, so the toolkit never wraps it.
    const float content_w = std::max({text_width(TextStyle::TileCaption, t.caption),
                                      text_width(TextStyle::TileValue, t.value),
                                      text_width(TextStyle::TileCaption, t.delta)}) +
                            1;
    // Adds up what the card will hold, since placing comes before drawing. At scale 1 that is 12.5
    // + 8 + 17 = 37.5, or 58 with a delta line, plus 16 for the padding. A line added to the tile
    // below must be counted here as well.
    float content_h = line_height(TextStyle::TileCaption) + style.ItemSpacing.y + line_height(TextStyle::TileValue);
    if (!t.delta.empty()) content_h += style.ItemSpacing.y + line_height(TextStyle::TileCaption);
    sizes.push_back({content_w + px(kTileCard.left + kTileCard.right), content_h + px(kTileCard.top + kTileCard.bottom)});
  }
  const std::vector<Position> placed = wrap_row(sizes, width_px, style.ItemSpacing.x, style.ItemSpacing.y);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  for (size_t i = 0; i < tiles.size(); ++i) {
    ImGui::SetCursorScreenPos(add(origin, placed[i].x, placed[i].y));
    // The card's destructor draws the frame at the end of each pass, so the texts must stay inside
    // the loop body.
    Card card(*this, kTileCard, sizes[i].width);
    text(TextStyle::TileCaption, Role::Muted, tiles[i].caption);
    text(TextStyle::TileValue, tiles[i].value_role, tiles[i].value);
    if (!tiles[i].delta.empty()) text(TextStyle::TileCaption, tiles[i].delta_role, tiles[i].delta);
  }
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width_px, wrapped_height(sizes, placed)));
}

void Painter::wrapping_pair(std::string_view label, std::string_view value, float width_px) const {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float gap = px(5);
  const float label_w = text_width(TextStyle::DisclosureKey, label);
  const float line_h = std::max(line_height(TextStyle::DisclosureKey), line_height(TextStyle::DisclosureValue));
  const MeasureText measure = [this](std::string_view t) { return text_width(TextStyle::DisclosureValue, t); };
  // The first width is what remains beside the label, the second the full row. With a row of 400,
  // a label of 80 and a gap of 5, they are 315 and 400.
  const std::vector<std::string_view> lines = break_lines(value, width_px - label_w - gap, width_px, measure);
  ImGui::PushTextWrapPos(-1.0f);  // the lines are already broken
  text(TextStyle::DisclosureKey, Role::Muted, label);
  float y = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    ImGui::SetCursorScreenPos(add(origin, i == 0 ? label_w + gap : 0, y));
    text(TextStyle::DisclosureValue, Role::Text, lines[i]);
    y += line_h + px(2);
  }
  ImGui::PopTextWrapPos();
  ImGui::SetCursorScreenPos(origin);
  // Takes off the gap added after the last line: three lines of 13.5 at scale 1 give 3 * 15.5 - 2
  // = 44.5.
  ImGui::Dummy(ImVec2(width_px, y - px(2)));
}

bool Painter::action_button(std::string_view label, bool enabled, bool primary) const {
  const Rgb accent = colour(Role::Accent);
  Rgb fill = colour(Role::CardFill), hovered = kHoveredFill, active = kActiveFill;
  Rgb border = colour(Role::Border), ink = enabled ? colour(Role::Text) : colour(Role::Muted);
  if (enabled && primary) {
    fill = accent;
    hovered = mix(accent, Rgb{255, 255, 255}, 0.15f);
    active = mix(accent, Rgb{0, 0, 0}, 0.15f);
    border = accent;
    ink = colour(Role::OnAccent);
  } else if (!enabled) {
    // ImGui still reacts to the pointer over a disabled button, so equal fills hide the response
    // and the return value below drops the click.
    hovered = active = fill;
  }
  FontScope font(fonts, TextStyle::Strong);
  const float min_w = px(primary ? 178 : 142);
  const float width = std::max(min_w, text_width(TextStyle::Strong, label) + 2 * ImGui::GetStyle().FramePadding.x);
  ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui(hovered));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui(active));
  ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(border));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(ink));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(9));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, px(1));
  // ImGui needs a terminated string, which a string_view does not promise. The label also serves
  // as the button's ID, so two buttons in one ID scope need different labels.
  const std::string id(label);
  const bool clicked = ImGui::Button(id.c_str(), ImVec2(width, px(38)));
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(5);
  return clicked && enabled;
}

Card::Card(const Painter& painter, const CardStyle& style, float width_px)
    : painter_(painter),
      style_(style),
      width_(width_px),
      inner_width_(width_px - painter.px(style.left + style.right)),
      start_(ImGui::GetCursorScreenPos()),
      draw_list_(ImGui::GetWindowDrawList()) {
  // Content on the upper channel; the frame goes below it once its height is known.
  splitter_.Split(draw_list_, 2);
  splitter_.SetCurrentChannel(draw_list_, 1);
  ImGui::SetCursorScreenPos(add(start_, painter.px(style.left), painter.px(style.top)));
  // The group takes the current cursor as its left edge, so the padding has to be applied first
  // for later lines to align with it.
  ImGui::BeginGroup();
  // Wrap positions are in window coordinates, unlike start_, hence GetCursorPosX rather than the
  // screen position.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner_width_);
}

// EndGroup makes the content the last item, and only then does GetItemRectMax give its bottom
// edge. The frame goes to channel 0, which Merge puts beneath the content. The closing Dummy
// covers the padding too, which the group alone leaves out.
Card::~Card() {
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const ImVec2 end(start_.x + width_, ImGui::GetItemRectMax().y + painter_.px(style_.bottom));
  splitter_.SetCurrentChannel(draw_list_, 0);
  const float radius = painter_.px(style_.radius);
  draw_list_->AddRectFilled(start_, end, u32(colour(style_.fill)), radius);
  draw_list_->AddRect(start_, end, u32(colour(Role::Border)), radius, 0, painter_.px(1));
  splitter_.Merge(draw_list_);
  ImGui::SetCursorScreenPos(start_);
  ImGui::Dummy(ImVec2(width_, end.y - start_.y));
}

}  // namespace hv
