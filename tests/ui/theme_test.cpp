#include "ui/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <set>
#include <string>
#include <vector>

#include "core/diagnostics.h"

namespace hv {
namespace {

// A toolkit context of its own for each test; no window is needed to build fonts.
struct ToolkitContext {
  ToolkitContext() { ImGui::CreateContext(); }
  ~ToolkitContext() { ImGui::DestroyContext(); }
};

TEST(WindowFonts, OneAtlasEntryPerSizeAndWeight) {
  ToolkitContext toolkit;
  std::vector<std::string> lines;
  ScopedDiagnosticSink sink([&](std::string_view l) { lines.emplace_back(l); });
  WindowFonts fonts(2.0f);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_TRUE(atlas->Build());
  EXPECT_TRUE(lines.empty());
  std::set<std::pair<float, int>> keys;
  for (int i = 0; i < static_cast<int>(TextStyle::Count); ++i) {
    const FontKey key = font_key(static_cast<TextStyle>(i));
    keys.insert({key.points, static_cast<int>(key.face)});
    ImFont* font = fonts.font(static_cast<TextStyle>(i));
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(font->FontSize, key.points * 2.0f);
  }
  EXPECT_EQ(atlas->Fonts.Size, static_cast<int>(keys.size()));
  // Body text is the toolkit's default font.
  EXPECT_EQ(atlas->Fonts[0], fonts.font(TextStyle::Body));
  // The middle dot of the subtitle and the replacement character are in the atlas.
  EXPECT_NE(fonts.font(TextStyle::Subtitle)->FindGlyphNoFallback(0x00B7), nullptr);
  EXPECT_NE(fonts.font(TextStyle::Body)->FindGlyphNoFallback(0xFFFD), nullptr);
  EXPECT_NE(fonts.font(TextStyle::Body)->FindGlyphNoFallback(0x2192), nullptr);  // a comparison's arrow
}

TEST(WindowFonts, MissingFilesFallBackToTheBuiltInFontAndSaySoOnce) {
  ToolkitContext toolkit;
  std::vector<std::string> lines;
  ScopedDiagnosticSink sink([&](std::string_view l) { lines.emplace_back(l); });
  WindowFonts fonts(1.0f, [](Face face) { return font_in_folder("/nonexistent-fonts-of-hv/", face); });
  ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
  for (int i = 0; i < static_cast<int>(TextStyle::Count); ++i) {
    EXPECT_NE(fonts.font(static_cast<TextStyle>(i)), nullptr);
  }
  EXPECT_EQ(lines, std::vector<std::string>{
                       "window font /nonexistent-fonts-of-hv/DejaVuSans.ttf could not be read; using the built-in font"});
}

}  // namespace
}  // namespace hv
