#include "ui/theme.h"

#include <fmt/format.h>
#include <imgui.h>

#include <fstream>
#include <iterator>
#include <map>

#include "core/diagnostics.h"

namespace hv {
namespace {

// Latin-1, dashes and quotes, the arrows a comparison puts between its old
// and new figures, the trade mark sign that processor names carry, and the
// replacement character that stands in for unreadable bytes.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2122, 0x2122, 0x2190, 0x2193, 0xFFFD, 0xFFFD, 0};

// A font file is a few hundred KiB; a larger one is not ours.
constexpr std::streamsize kMaxFontBytes = 16 << 20;

}  // namespace

const char* font_file_name(Face face) {
  switch (face) {
    case Face::Regular: return "DejaVuSans.ttf";
    case Face::Bold: return "DejaVuSans-Bold.ttf";
    case Face::Mono: return "DejaVuSansMono.ttf";
  }
  return "DejaVuSans.ttf";
}

// The path stays in origin even when reading fails, so the caller can name the file it looked for.
FontFile font_in_folder(const std::string& folder, Face face) {
  FontFile file{folder + font_file_name(face), {}};
  std::ifstream in(file.origin, std::ios::binary);
  if (!in) return file;
  file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The header that opens a TrueType file takes 12 bytes, so anything shorter cannot be a font.
  // Clearing the bytes makes a file of the wrong size look the same to the caller as a missing
  // one.
  if (file.bytes.size() < 12 || static_cast<std::streamsize>(file.bytes.size()) > kMaxFontBytes) file.bytes.clear();
  return file;
}

// Styles with equal keys share one font: RowValue and TileValue both give 17 points bold, and the
// 18 styles need only 11 fonts.
FontKey font_key(TextStyle style) {
  switch (style) {
    case TextStyle::Title: return {26, Face::Bold};
    case TextStyle::Subtitle: return {15.5f, Face::Regular};
    case TextStyle::SectionHeading: return {12.5f, Face::Bold};
    case TextStyle::RowLabel: return {13.5f, Face::Regular};
    case TextStyle::RowValue: return {17, Face::Bold};
    case TextStyle::TileCaption: return {12.5f, Face::Regular};
    case TextStyle::TileValue: return {17, Face::Bold};
    case TextStyle::FactsLabel: return {13.5f, Face::Regular};
    case TextStyle::FactsValue: return {15, Face::Regular};
    case TextStyle::Counter: return {16, Face::Bold};
    case TextStyle::StateWord: return {13.5f, Face::Regular};
    case TextStyle::Marker: return {13.5f, Face::Mono};
    case TextStyle::TaskText: return {13.5f, Face::Regular};
    case TextStyle::Note: return {13.5f, Face::Regular};
    case TextStyle::Body: return {15, Face::Regular};
    case TextStyle::Strong: return {15, Face::Bold};
    case TextStyle::DisclosureKey: return {13.5f, Face::Bold};
    case TextStyle::DisclosureValue: return {13.5f, Face::Regular};
    case TextStyle::Count: break;
  }
  return {15, Face::Regular};
}

WindowFonts::WindowFonts(float scale, const std::function<FontFile(Face)>& source) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  std::map<Face, size_t> file_of_face;
  std::vector<std::pair<FontKey, ImFont*>> loaded;
  bool fallback_said = false;
  auto font_for = [&](FontKey key) {
    for (const auto& [k, f] : loaded) {
      if (k == key) return f;
    }
    auto file = file_of_face.find(key.face);
    if (file == file_of_face.end()) {
      FontFile read = source(key.face);
      if (read.bytes.empty() && !fallback_said) {
        diagnostic(fmt::format("window font {} could not be read; using the built-in font", read.origin));
        fallback_said = true;
      }
      // An empty result is stored too, so a face that failed is not requested again for its next
      // size. Growing files_ moves the inner vectors but not their heap buffers, so pointers
      // already given to the atlas stay valid.
      files_.push_back(std::move(read.bytes));
      file = file_of_face.emplace(key.face, files_.size() - 1).first;
    }
    std::vector<char>& data = files_[file->second];
    ImFontConfig config;
    // The vector frees the bytes, and several sizes of one face share them, so the atlas must not
    // free them itself.
    config.FontDataOwnedByAtlas = false;
    // The built-in font takes its size only from here. At scale 1.5 the 15-point Body style
    // becomes 22.5 pixels.
    config.SizePixels = key.points * scale;
    ImFont* font = nullptr;
    if (!data.empty()) {
      font = atlas->AddFontFromMemoryTTF(data.data(), static_cast<int>(data.size()), key.points * scale, &config,
                                         kGlyphRanges);
    } else {
      font = atlas->AddFontDefault(&config);
    }
    loaded.emplace_back(key, font);
    return font;
  };
  // The first font added is the toolkit's default.
  font_for(font_key(TextStyle::Body));
  for (size_t i = 0; i < by_style_.size(); ++i) by_style_[i] = font_for(font_key(static_cast<TextStyle>(i)));
}

ImVec4 to_imgui(Rgb c, float alpha) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha); }

void apply_theme(float scale) {
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.ItemSpacing = ImVec2(9, 8);
  style.FramePadding = ImVec2(15, 8);
  style.FrameRounding = 9;
  style.ChildRounding = 10;
  style.GrabRounding = 9;
  style.ScrollbarRounding = 9;
  style.WindowRounding = 0;
  style.WindowBorderSize = 0;
  style.ChildBorderSize = 1;
  style.FrameBorderSize = 1;
  // Scaling comes after the assignments, which are in points. ImGui rounds the results down, so a
  // spacing of 9 at scale 1.5 becomes 13. Sizes not set above are multiplied from their present
  // values, so a second call on the same style would scale those again.
  style.ScaleAllSizes(scale);

  const Rgb extreme = colour(Role::LogFill), panel = kPanelFill, widget = colour(Role::CardFill);
  const Rgb hovered = kHoveredFill, active = kActiveFill;
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = to_imgui(colour(Role::Text));
  c[ImGuiCol_TextDisabled] = to_imgui(colour(Role::Muted));
  c[ImGuiCol_WindowBg] = to_imgui(panel);
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = to_imgui(panel);
  c[ImGuiCol_Border] = to_imgui(colour(Role::Border));
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = to_imgui(extreme);
  c[ImGuiCol_FrameBgHovered] = to_imgui(hovered);
  c[ImGuiCol_FrameBgActive] = to_imgui(active);
  c[ImGuiCol_ScrollbarBg] = to_imgui(panel);
  c[ImGuiCol_ScrollbarGrab] = to_imgui(hovered);
  c[ImGuiCol_ScrollbarGrabHovered] = to_imgui(active);
  c[ImGuiCol_ScrollbarGrabActive] = to_imgui(colour(Role::Border));
  c[ImGuiCol_Button] = to_imgui(widget);
  c[ImGuiCol_ButtonHovered] = to_imgui(hovered);
  c[ImGuiCol_ButtonActive] = to_imgui(active);
  c[ImGuiCol_Separator] = to_imgui(colour(Role::Border));
  c[ImGuiCol_CheckMark] = to_imgui(colour(Role::Accent));
  c[ImGuiCol_TextSelectedBg] = to_imgui(Rgb{41, 61, 89}, 89 / 255.0f);
  c[ImGuiCol_NavHighlight] = to_imgui(colour(Role::Accent));
}

}  // namespace hv
